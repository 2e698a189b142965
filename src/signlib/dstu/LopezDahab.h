#pragma once

// Points of a DSTU 4145 curve in Lopez-Dahab projective form, x = X/Z and y = Y/Z^2, so that sums
// and doublings need no inversion: one at the end turns the result back into affine form. Z = 0
// stands for the point at infinity.

#include "signlib/dstu/DstuCurve.h"

#include <optional>

namespace korvel::signlib {

struct TProjectivePoint {
    TFieldElement X{};
    TFieldElement Y{};
    TFieldElement Z{};

    static TProjectivePoint From(const TCurvePoint& AP);
    bool IsInfinity() const { return TBinaryField::IsZero(Z); }
};

struct TAffineEntry {
    TFieldElement X{};
    TFieldElement Y{};
};

class TLopezDahab {
public:
    // Keeps a reference to the curve's field: the curve outlives this object.
    explicit TLopezDahab(const TDstuCurve& ACurve);

    // AP + (AX, AY) by the general formula, the same operations for every value. Wrong when AP is
    // infinity or either of the two points is the other or its negation: callers rule these out or
    // throw the result away.
    TProjectivePoint AddAffine(const TProjectivePoint& AP, const TAffineEntry& AQ) const;
    // The same with those cases handled; for public values only.
    TProjectivePoint AddAffineChecked(const TProjectivePoint& AP, const TAffineEntry& AQ) const;
    // 2 AP; infinity for infinity and for the point of order 2.
    TProjectivePoint Double(const TProjectivePoint& AP) const;

    TCurvePoint ToAffine(const TProjectivePoint& AP) const;
    // x alone, one multiplication fewer; empty for infinity.
    std::optional<TFieldElement> AffineX(const TProjectivePoint& AP) const;

private:
    TProjectivePoint AddAffine(const TProjectivePoint& AP, const TAffineEntry& AQ, const TFieldElement& AZ2,
                               const TFieldElement& AB) const;

    const TBinaryField& FField;
    unsigned FA;
    const TFieldElement& FSqrtB;
};

}  // namespace korvel::signlib
