#pragma once

// Keys from passwords over the GOST 34.311-95 hash (the standard's default cipher table), as key
// files protect their keys: HMAC (RFC 2104, 32-byte blocks), PBKDF2 over that HMAC (RFC 8018)
// and the PKCS#12 derivation (RFC 7292, appendix B) for a container's integrity key.

#include "signlib/dstu/GostHash.h"

#include <cstdint>
#include <span>

namespace korvel::signlib {

TGostHash::TDigest HmacGost34311(std::span<const std::uint8_t> AKey, std::span<const std::uint8_t> AData);

void Pbkdf2Gost34311(std::span<const std::uint8_t> APassword, std::span<const std::uint8_t> ASalt,
                     std::uint64_t AIterations, std::span<std::uint8_t> AOut);

// APassword: the password as PKCS#12 takes it (UTF-16BE with a terminating zero); AId: 1 for an
// encryption key, 2 for an IV, 3 for an integrity key.
void Pkcs12KdfGost34311(std::span<const std::uint8_t> APassword, std::span<const std::uint8_t> ASalt,
                        std::uint64_t AIterations, std::uint8_t AId, std::span<std::uint8_t> AOut);

}  // namespace korvel::signlib
