/*
 * Adds an affine point to a projective one and doubles projective points without any inversion,
 * then turns a result back into affine form with one inversion of Z. The unchecked AddAffine runs
 * the same field operations whatever the inputs. AddAffineChecked first tests for infinity and for
 * an equal x, and falls back to Double or to infinity. Every method reads the field, the curve's
 * coefficient A and sqrt(b), all taken from the curve at construction.
 */
#include "signlib/dstu/LopezDahab.h"

namespace korvel::signlib {

TProjectivePoint TProjectivePoint::From(const TCurvePoint& AP)
{
    // Infinity becomes the all-zero point, so Z = 0 and IsInfinity holds.
    if (AP.Infinity)
        return {};
    // With Z = 1, X/Z and Y/Z^2 are x and y themselves.
    return {AP.X, AP.Y, TBinaryField::One()};
}

TLopezDahab::TLopezDahab(const TDstuCurve& ACurve) : FField(ACurve.Field()), FA(ACurve.A()), FSqrtB(ACurve.SqrtB())
{
}

TProjectivePoint TLopezDahab::AddAffine(const TProjectivePoint& AP, const TAffineEntry& AQ) const
{
    const TFieldElement z2 = FField.Square(AP.Z);
    // B = x2 Z1 + X1 is zero exactly when Q has the same affine x as AP, a case this overload does
    // not test.
    return AddAffine(AP, AQ, z2, FField.Add(FField.Multiply(AQ.X, AP.Z), AP.X));
}

// The general formula with Z1^2 and B = x2 Z1 + X1 given.
TProjectivePoint TLopezDahab::AddAffine(const TProjectivePoint& AP, const TAffineEntry& AQ, const TFieldElement& AZ2,
                                        const TFieldElement& AB) const
{
    const auto& f = FField;
    // In characteristic 2 addition is subtraction, so a is the difference of the two y values,
    // scaled by Z1^2.
    const TFieldElement a = f.Add(f.Multiply(AQ.Y, AZ2), AP.Y);
    const TFieldElement c = f.Multiply(AP.Z, AB);
    // A is 0 or 1, a property of the curve, not of the values.
    const TFieldElement d = f.Multiply(f.Square(AB), FA != 0 ? f.Add(c, AZ2) : c);
    TProjectivePoint sum;
    // Z3 = (Z1 B)^2; it is zero, which is infinity, when B is zero.
    sum.Z = f.Square(c);
    const TFieldElement e = f.Multiply(a, c);
    sum.X = f.Add(f.Add(f.Square(a), d), e);
    const TFieldElement g = f.Add(sum.X, f.Multiply(AQ.X, sum.Z));
    const TFieldElement h = f.Multiply(f.Add(AQ.X, AQ.Y), f.Square(sum.Z));
    sum.Y = f.Add(f.Multiply(f.Add(e, sum.Z), g), h);
    return sum;
}

TProjectivePoint TLopezDahab::AddAffineChecked(const TProjectivePoint& AP, const TAffineEntry& AQ) const
{
    const auto& f = FField;
    if (AP.IsInfinity())
        return {AQ.X, AQ.Y, TBinaryField::One()};
    const TFieldElement z2 = f.Square(AP.Z);
    const TFieldElement b = f.Add(f.Multiply(AQ.X, AP.Z), AP.X);
    // A nonzero b means the x values differ, so the general formula is correct.
    if (!TBinaryField::IsZero(b))
        return AddAffine(AP, AQ, z2, b);
    // Same x: the same point (doubling) or its negation (infinity).
    if (TBinaryField::IsZero(f.Add(f.Multiply(AQ.Y, z2), AP.Y)))
        return Double({AQ.X, AQ.Y, TBinaryField::One()});
    // Same x with a different y means Q = -P, and the sum is infinity.
    return {};
}

TProjectivePoint TLopezDahab::Double(const TProjectivePoint& AP) const
{
    const auto& f = FField;
    const TFieldElement x2 = f.Square(AP.X);
    const TFieldElement z2 = f.Square(AP.Z);
    // b Z^4 = (sqrt(b) Z^2)^2 and X^4 + b Z^4 = (X^2 + sqrt(b) Z^2)^2.
    const TFieldElement t = f.Multiply(FSqrtB, z2);
    const TFieldElement bz4 = f.Square(t);
    TProjectivePoint twice;
    // Z3 = X1^2 Z1^2, which is zero when X1 = 0, the point of order 2, or when Z1 = 0, so both
    // double to infinity.
    twice.Z = f.Multiply(x2, z2);
    twice.X = f.Square(f.Add(x2, t));
    TFieldElement inner = f.Add(f.Square(AP.Y), bz4);
    if (FA != 0)
        inner = f.Add(inner, twice.Z);
    // Y3 = b Z1^4 Z3 + X3 (Y1^2 + b Z1^4), with a Z3 added inside the bracket only on curves where
    // A is 1.
    twice.Y = f.Add(f.Multiply(bz4, twice.Z), f.Multiply(twice.X, inner));
    return twice;
}

TCurvePoint TLopezDahab::ToAffine(const TProjectivePoint& AP) const
{
    if (AP.IsInfinity())
        return {};
    const auto& f = FField;
    const TFieldElement inverse = f.Invert(AP.Z);
    // One inversion serves both coordinates: x = X Z^-1 and y = Y (Z^-1)^2.
    return TCurvePoint::At(f.Multiply(AP.X, inverse), f.Multiply(AP.Y, f.Square(inverse)));
}

std::optional<TFieldElement> TLopezDahab::AffineX(const TProjectivePoint& AP) const
{
    if (AP.IsInfinity())
        return std::nullopt;
    // Leaves out the squaring of the inverse and the y product.
    return FField.Multiply(AP.X, FField.Invert(AP.Z));
}

}  // namespace korvel::signlib
