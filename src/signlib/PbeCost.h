#pragma once

// Limits on the work that password-based protection asks of whoever opens a key. A key file sets
// its own iteration count; an absurd one would keep the caller deriving keys for hours.

#include <openssl/x509.h>

#include <cstdint>

namespace korvel::signlib {

// Tools write 1 000 to 10 000 iterations, the strictest advice 600 000; each derivation at the cap
// takes a second or two.
inline constexpr std::uint64_t MaxPbeIterations = 5'000'000;
// scrypt: N x r x p at most this (N 2^20, r 8, p 16).
inline constexpr std::uint64_t MaxScryptCost = std::uint64_t{1} << 27;

// Throws EU_ERROR_BAD_KEY_FORMAT when a PBES2 (PBKDF2 or scrypt) or PKCS#5/PKCS#12 scheme asks for
// more; other algorithms pass (their decryption reports what it does not know).
void RequirePbeCostWithinCap(const X509_ALGOR* AAlgorithm);
// An iteration count as such (a PKCS#12 MAC's); a missing count is 1.
void RequireIterationsWithinCap(const ASN1_INTEGER* AIterations);

}  // namespace korvel::signlib
