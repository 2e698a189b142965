#pragma once

// DSTU 4145-2002 signatures: the public key Q = -dG; a signature (r, s) of a hash value h with
// nonce e: r = the integer of h * x(eG) cut to one bit less than the order, s = e + d r mod n.
// Hash values are the bytes the hash function gives (least significant first).

#include "signlib/dstu/DstuDomain.h"

#include <optional>
#include <span>
#include <vector>

namespace korvel::signlib {

struct TDstuSignature {
    TScalar R{};
    TScalar S{};
};

// The standard's field element of a hash value: its bits below m, or 1 when they are all zero.
TFieldElement DstuHashElement(const TBinaryField& AField, std::span<const std::uint8_t> AHash);

// False when the private key is not between 1 and n - 1.
bool DstuPrivateKeyValid(const TDstuDomain& ADomain, const TScalar& AKey);
TCurvePoint DstuPublicKey(const TDstuDomain& ADomain, const TScalar& AKey);

// One attempt with the nonce AE (1 <= e < n); empty when it gives r = 0 or s = 0.
std::optional<TDstuSignature> DstuSignWithNonce(const TDstuDomain& ADomain, const TScalar& AKey,
                                                std::span<const std::uint8_t> AHash, const TScalar& AE);
// Nonces from the system's random source. Fails (std::runtime_error) when it cannot read it.
TDstuSignature DstuSign(const TDstuDomain& ADomain, const TScalar& AKey, std::span<const std::uint8_t> AHash);
bool DstuVerify(const TDstuDomain& ADomain, const TCurvePoint& APublic, std::span<const std::uint8_t> AHash,
                const TDstuSignature& ASignature);

// The signature as bytes: s then r, each big-endian in the order's byte length; the
// little-endian form is the same bytes reversed. Decoding takes any even length whose halves fit.
std::vector<std::uint8_t> EncodeDstuSignature(const TDstuDomain& ADomain, const TDstuSignature& ASignature,
                                              bool ALittleEndian);
std::optional<TDstuSignature> DecodeDstuSignature(std::span<const std::uint8_t> ABytes, bool ALittleEndian);

}  // namespace korvel::signlib
