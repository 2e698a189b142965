#pragma once

// Scalars of the signature (the private key, nonces, r and s): unsigned integers below 2^448 in
// fixed words, least significant first. The operations a secret passes through take the same
// time whatever its value.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace korvel::signlib {

constexpr std::size_t ScalarWords = 7;
using TScalar = std::array<std::uint64_t, ScalarWords>;

// Big-endian bytes; false when the value does not fit.
bool ScalarFromBytes(std::span<const std::uint8_t> ABytes, TScalar& AOut);
std::vector<std::uint8_t> ScalarToBytes(const TScalar& AValue, std::size_t ALength);
unsigned ScalarBitLength(const TScalar& AValue);
unsigned ScalarBit(const TScalar& AValue, unsigned AIndex);
bool ScalarIsZero(const TScalar& AValue);
// AA < AB, in constant time.
bool ScalarLess(const TScalar& AA, const TScalar& AB);
TScalar ScalarAdd(const TScalar& AA, const TScalar& AB);

// k + n or k + 2n, whichever has exactly ABits + 1 bits (ABits is the order's bit length), so
// that a ladder runs the same number of steps for every k below n.
TScalar ScalarWithFixedLength(const TScalar& AK, const TScalar& AOrder, unsigned ABits);

}  // namespace korvel::signlib
