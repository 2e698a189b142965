/*
 * Fixed-width multiword arithmetic on TScalar, built on 128-bit intermediates: conversion to and
 * from big-endian bytes, bit queries, and comparison, addition and selection that walk every word
 * without branching on values. ScalarWithFixedLength combines addition, a bit query and a masked
 * select to give a ladder a scalar of fixed length.
 */
#include "signlib/dstu/DstuScalar.h"

#include <bit>

namespace korvel::signlib {

namespace {
// A 128-bit unsigned type from a GCC and Clang extension; it holds a word's sum or difference
// together with its carry or borrow.
__extension__ typedef unsigned __int128 TWide;
}  // namespace

bool ScalarFromBytes(std::span<const std::uint8_t> ABytes, TScalar& AOut)
{
    TScalar value{};
    for (std::size_t i = 0; i < ABytes.size(); ++i) {
        const std::uint8_t byte = ABytes[ABytes.size() - 1 - i];
        // Bytes above the 56 a scalar holds are allowed only when they are zero; on refusal AOut
        // keeps its old value.
        if (i / 8 >= ScalarWords) {
            if (byte != 0)
                return false;
            continue;
        }
        value[i / 8] |= std::uint64_t{byte} << (8 * (i % 8));
    }
    AOut = value;
    return true;
}

std::vector<std::uint8_t> ScalarToBytes(const TScalar& AValue, std::size_t ALength)
{
    std::vector<std::uint8_t> bytes(ALength);
    // Only the low ALength bytes are written, big-endian; a length above 56 leaves leading zeros.
    for (std::size_t i = 0; i < ALength && i / 8 < ScalarWords; ++i)
        bytes[ALength - 1 - i] = static_cast<std::uint8_t>(AValue[i / 8] >> (8 * (i % 8)));
    return bytes;
}

unsigned ScalarBitLength(const TScalar& AValue)
{
    for (std::size_t i = ScalarWords; i-- > 0;)
        if (AValue[i] != 0)
            return static_cast<unsigned>(64 * i + std::bit_width(AValue[i]));
    return 0;
}

unsigned ScalarBit(const TScalar& AValue, unsigned AIndex)
{
    return static_cast<unsigned>((AValue[AIndex / 64] >> (AIndex % 64)) & 1);
}

bool ScalarIsZero(const TScalar& AValue)
{
    std::uint64_t bits = 0;
    for (const auto word : AValue)
        bits |= word;
    return bits == 0;
}

namespace {

// AA - AB and the final borrow.
TScalar Subtract(const TScalar& AA, const TScalar& AB, std::uint64_t& ABorrow)
{
    TScalar out{};
    TWide borrow = 0;
    for (std::size_t i = 0; i < ScalarWords; ++i) {
        const TWide d = static_cast<TWide>(AA[i]) - AB[i] - borrow;
        out[i] = static_cast<std::uint64_t>(d);
        // A wrapped difference sets every high bit, so bit 64 is the borrow.
        borrow = (d >> 64) & 1;
    }
    ABorrow = static_cast<std::uint64_t>(borrow);
    return out;
}

TScalar Select(std::uint64_t AMask, const TScalar& AIfSet, const TScalar& AIfClear)
{
    TScalar out{};
    for (std::size_t i = 0; i < ScalarWords; ++i)
        out[i] = (AIfSet[i] & AMask) | (AIfClear[i] & ~AMask);
    return out;
}

}  // namespace

bool ScalarLess(const TScalar& AA, const TScalar& AB)
{
    std::uint64_t borrow = 0;
    Subtract(AA, AB, borrow);
    return borrow != 0;
}

TScalar ScalarAdd(const TScalar& AA, const TScalar& AB)
{
    TScalar out{};
    TWide carry = 0;
    for (std::size_t i = 0; i < ScalarWords; ++i) {
        carry += static_cast<TWide>(AA[i]) + AB[i];
        out[i] = static_cast<std::uint64_t>(carry);
        carry >>= 64;
    }
    return out;
}

TScalar ScalarWithFixedLength(const TScalar& AK, const TScalar& AOrder, unsigned ABits)
{
    const TScalar once = ScalarAdd(AK, AOrder);
    const TScalar twice = ScalarAdd(once, AOrder);
    // mask is all ones when k + n already reaches bit ABits. With n = 13 and ABits = 4, k = 5
    // gives 18 = 10010b, which is kept, while k = 2 gives 15, so 28 = 11100b is taken.
    const std::uint64_t mask = 0 - static_cast<std::uint64_t>(ScalarBit(once, ABits));
    return Select(mask, once, twice);
}

}  // namespace korvel::signlib
