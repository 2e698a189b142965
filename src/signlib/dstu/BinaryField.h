#pragma once

// GF(2^m) in polynomial basis, m up to 448, modulo a trinomial or pentanomial. Elements are
// fixed-size word arrays, least significant word first, bits above m zero. Every operation
// takes the same time whatever the values: secrets pass through them.

#include "signlib/dstu/FieldKernels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvel::signlib {

using TFieldElement = std::array<std::uint64_t, FieldWords>;

class TBinaryField {
public:
    // x^m + x^k(1) + ... + 1; AMiddle holds one exponent (trinomial) or three (pentanomial),
    // each between 0 and m exclusive. Fails (std::invalid_argument) otherwise.
    TBinaryField(unsigned AM, std::vector<unsigned> AMiddle);

    unsigned Degree() const { return FM; }
    const std::vector<unsigned>& Middle() const { return FMiddle; }
    std::size_t Bytes() const { return (FM + 7) / 8; }

    // Inline: the curve arithmetic calls these thousands of times per signature, and the call
    // around the field's own kernel cost as much as the kernel.
    TFieldElement Add(const TFieldElement& AA, const TFieldElement& AB) const
    {
        TFieldElement sum;
        for (std::size_t i = 0; i < FieldWords; ++i)
            sum[i] = AA[i] ^ AB[i];
        return sum;
    }
    TFieldElement Multiply(const TFieldElement& AA, const TFieldElement& AB) const
    {
        if (!FKernels)
            return MultiplyGeneral(AA, AB);
        TFieldElement out;
        FKernels.Multiply(AA.data(), AB.data(), out.data());
        return out;
    }
    TFieldElement Square(const TFieldElement& AA) const
    {
        if (!FKernels)
            return SquareGeneral(AA);
        TFieldElement out;
        FKernels.Square(AA.data(), out.data());
        return out;
    }
    // The inverse of a non-zero element; zero for zero.
    TFieldElement Invert(const TFieldElement& AA) const;
    TFieldElement SquareRoot(const TFieldElement& AA) const;
    unsigned Trace(const TFieldElement& AA) const;
    // A solution z of z^2 + z = AW (the other is z + 1); false when there is none. m is odd.
    bool SolveQuadratic(const TFieldElement& AW, TFieldElement& AZ) const;

    // Big-endian bytes of Bytes() length; FromBytes fails (false) when a bit at or above m is set
    // or the length differs.
    std::vector<std::uint8_t> ToBytes(const TFieldElement& AA) const;
    bool FromBytes(std::span<const std::uint8_t> ABytes, TFieldElement& AOut) const;
    // Keeps the bits below m.
    TFieldElement Truncate(const TFieldElement& AA) const;

    static TFieldElement One();
    static bool IsZero(const TFieldElement& AA);

private:
    using TProduct = std::array<std::uint64_t, 2 * FieldWords>;

    TFieldElement Reduce(TProduct& AProduct) const;
    TFieldElement MultiplyGeneral(const TFieldElement& AA, const TFieldElement& AB) const;
    TFieldElement SquareGeneral(const TFieldElement& AA) const;
    TFieldElement SquareTimes(TFieldElement AA, unsigned ACount) const;

    // How far a bit at or above m moves down for each term of the polynomial below x^m.
    struct TFold {
        std::size_t Words;
        unsigned Bits;
    };

    unsigned FM;
    std::vector<unsigned> FMiddle;
    std::size_t FWords;
    std::array<TFold, 4> FFolds{};
    std::size_t FFoldCount = 0;
    TFieldKernels FKernels;  // for the standard's fields; empty for the others
};

}  // namespace korvel::signlib
