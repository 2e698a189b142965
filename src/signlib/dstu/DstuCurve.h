#pragma once

// A DSTU 4145 curve y^2 + xy = x^3 + A x^2 + B over GF(2^m) (A is 0 or 1), its points in affine
// form, and the multiplication of a point by a scalar. Multiplication is a Montgomery ladder on
// x and z only, the same steps for every scalar of a given length, with y recovered at the end.

#include "signlib/dstu/BinaryField.h"
#include "signlib/dstu/DstuScalar.h"

#include <utility>

namespace korvel::signlib {

struct TCurvePoint {
    TFieldElement X{};
    TFieldElement Y{};
    bool Infinity = true;

    static TCurvePoint At(const TFieldElement& AX, const TFieldElement& AY) { return {AX, AY, false}; }
    bool operator==(const TCurvePoint&) const = default;
};

class TDstuCurve {
public:
    TDstuCurve(TBinaryField AField, unsigned AA, const TFieldElement& AB);

    const TBinaryField& Field() const { return FField; }
    unsigned A() const { return FA; }
    const TFieldElement& B() const { return FB; }
    const TFieldElement& SqrtB() const { return FSqrtB; }

    bool Contains(const TCurvePoint& APoint) const;
    TCurvePoint Negate(const TCurvePoint& APoint) const;
    // For public values only: the time depends on the points.
    TCurvePoint Add(const TCurvePoint& AP, const TCurvePoint& AQ) const;
    TCurvePoint Double(const TCurvePoint& AP) const;
    // AK * AP for AK below 2^ABits with bit ABits - 1 set (see ScalarWithFixedLength); the steps
    // depend on ABits only.
    TCurvePoint Multiply(const TCurvePoint& AP, const TScalar& AK, unsigned ABits) const;

    // The standard's compressed form: x with its lowest bit replaced by the trace of y/x
    // (big-endian bytes of the field's length); empty point fails.
    std::vector<std::uint8_t> Compress(const TCurvePoint& AP) const;
    // False when the bytes name no point of the curve.
    bool Decompress(std::span<const std::uint8_t> ABytes, TCurvePoint& AOut) const;

private:
    struct TLadderPoint {
        TFieldElement X;
        TFieldElement Z;
    };

    // (kP, (k+1)P) in x and z only.
    std::pair<TLadderPoint, TLadderPoint> Ladder(const TCurvePoint& AP, const TScalar& AK, unsigned ABits) const;
    void LadderAdd(const TFieldElement& AX, TLadderPoint& AP, const TLadderPoint& AQ) const;
    void LadderDouble(TLadderPoint& AP) const;
    TCurvePoint Recover(const TCurvePoint& AP, const TLadderPoint& AK, const TLadderPoint& ANext) const;

    TBinaryField FField;
    unsigned FA;
    TFieldElement FB;
    TFieldElement FSqrtB;  // doubling needs b only as (sqrt(b) Z^2)^2
};

}  // namespace korvel::signlib
