/*
 * Does point arithmetic on a binary-field curve in two ways. Add, Double and Negate work on affine
 * points, with one field inversion per step and branches on the points, so they suit public
 * values. Multiply runs a Montgomery ladder on x and z only, using a conditional swap each step
 * instead of a branch, and recovers y from kP and (k+1)P at the end. Compress and Decompress
 * convert between points and the one-coordinate byte form, and Decompress checks its result with
 * Contains.
 */
#include "signlib/dstu/DstuCurve.h"

namespace korvel::signlib {

namespace {

void ConditionalSwap(std::uint64_t AMask, TFieldElement& AA, TFieldElement& AB)
{
    // An all-ones mask swaps the words and a zero mask leaves them, with the same operations
    // either way.
    for (std::size_t i = 0; i < FieldWords; ++i) {
        const std::uint64_t t = (AA[i] ^ AB[i]) & AMask;
        AA[i] ^= t;
        AB[i] ^= t;
    }
}

}  // namespace

// FSqrtB is computed once here because every LadderDouble uses it.
TDstuCurve::TDstuCurve(TBinaryField AField, unsigned AA, const TFieldElement& AB)
    : FField(std::move(AField)), FA(AA), FB(AB), FSqrtB(FField.SquareRoot(AB))
{
}

bool TDstuCurve::Contains(const TCurvePoint& APoint) const
{
    if (APoint.Infinity)
        return true;
    const auto& f = FField;
    // Coordinates that Truncate would change are refused before the curve equation is checked.
    if (f.Truncate(APoint.X) != APoint.X || f.Truncate(APoint.Y) != APoint.Y)
        return false;
    const TFieldElement x2 = f.Square(APoint.X);
    const TFieldElement left = f.Add(f.Square(APoint.Y), f.Multiply(APoint.X, APoint.Y));
    TFieldElement right = f.Add(f.Multiply(x2, APoint.X), FB);
    // A is 0 or 1, so the A x^2 term is either absent or just x^2.
    if (FA != 0)
        right = f.Add(right, x2);
    return left == right;
}

TCurvePoint TDstuCurve::Negate(const TCurvePoint& APoint) const
{
    if (APoint.Infinity)
        return APoint;
    // On these curves -(x, y) is (x, x + y).
    return TCurvePoint::At(APoint.X, FField.Add(APoint.X, APoint.Y));
}

TCurvePoint TDstuCurve::Double(const TCurvePoint& AP) const
{
    const auto& f = FField;
    // A point with x = 0 equals its own negative, so its double is infinity; this also keeps
    // Invert away from zero.
    if (AP.Infinity || TBinaryField::IsZero(AP.X))
        return {};
    // lambda = x + y/x, then x' = lambda^2 + lambda + A and y' = x^2 + (lambda + 1) x'.
    const TFieldElement lambda = f.Add(AP.X, f.Multiply(AP.Y, f.Invert(AP.X)));
    TFieldElement x = f.Add(f.Square(lambda), lambda);
    if (FA != 0)
        x = f.Add(x, TBinaryField::One());
    const TFieldElement y = f.Add(f.Square(AP.X), f.Multiply(f.Add(lambda, TBinaryField::One()), x));
    return TCurvePoint::At(x, y);
}

TCurvePoint TDstuCurve::Add(const TCurvePoint& AP, const TCurvePoint& AQ) const
{
    const auto& f = FField;
    if (AP.Infinity)
        return AQ;
    if (AQ.Infinity)
        return AP;
    // The same x means Q is either P or -P: the first gives a doubling, the second gives infinity.
    if (AP.X == AQ.X)
        return AP.Y == AQ.Y ? Double(AP) : TCurvePoint{};
    const TFieldElement sumX = f.Add(AP.X, AQ.X);
    // The slope is (y1 + y2)/(x1 + x2); then x3 = lambda^2 + lambda + x1 + x2 + A and y3 = lambda
    // (x1 + x3) + x3 + y1.
    const TFieldElement lambda = f.Multiply(f.Add(AP.Y, AQ.Y), f.Invert(sumX));
    TFieldElement x = f.Add(f.Add(f.Square(lambda), lambda), sumX);
    if (FA != 0)
        x = f.Add(x, TBinaryField::One());
    const TFieldElement y = f.Add(f.Add(f.Multiply(lambda, f.Add(AP.X, x)), x), AP.Y);
    return TCurvePoint::At(x, y);
}

// (X1, Z1) becomes the sum of the two ladder points, whose difference has x = AX.
void TDstuCurve::LadderAdd(const TFieldElement& AX, TLadderPoint& AP, const TLadderPoint& AQ) const
{
    const auto& f = FField;
    // a and b are computed before AP is overwritten. Then Z = (a + b)^2 and X = x Z + a b, where X
    // uses the new Z.
    const TFieldElement a = f.Multiply(AP.X, AQ.Z);
    const TFieldElement b = f.Multiply(AQ.X, AP.Z);
    AP.Z = f.Square(f.Add(a, b));
    AP.X = f.Add(f.Multiply(AX, AP.Z), f.Multiply(a, b));
}

void TDstuCurve::LadderDouble(TLadderPoint& AP) const
{
    const auto& f = FField;
    // X' = X^4 + b Z^4 = (X^2 + sqrt(b) Z^2)^2: one squaring fewer.
    const TFieldElement x2 = f.Square(AP.X);
    const TFieldElement z2 = f.Square(AP.Z);
    AP.Z = f.Multiply(x2, z2);
    AP.X = f.Square(f.Add(x2, f.Multiply(FSqrtB, z2)));
}

std::pair<TDstuCurve::TLadderPoint, TDstuCurve::TLadderPoint>
TDstuCurve::Ladder(const TCurvePoint& AP, const TScalar& AK, unsigned ABits) const
{
    const auto& f = FField;
    TLadderPoint low{AP.X, TBinaryField::One()};
    // The ladder starts at (P, 2P), with x(2P) = (x^4 + b)/x^2, which assumes bit ABits - 1 is
    // set.
    TLadderPoint high{f.Add(f.Square(f.Square(AP.X)), FB), f.Square(AP.X)};
    // Bit set: low = low + high, high = 2 high; clear: the roles swapped. The points stay swapped
    // from one step to the next while the bits agree, so one swap per step does.
    std::uint64_t swapped = 0;
    // i runs from ABits - 2 down to 0, so with ABits = 1 the loop is empty and (P, 2P) is
    // returned.
    for (unsigned i = ABits - 1; i-- > 0;) {
        const std::uint64_t clear = 1 - static_cast<std::uint64_t>(ScalarBit(AK, i));
        // The points swap when this bit differs from the previous one. For k = 2 (ABits = 2), bit
        // 0 is clear: swap to (2P, P), the add gives 3P, the double gives 2P, and the final swap
        // returns (2P, 3P).
        const std::uint64_t swap = 0 - (clear ^ swapped);
        ConditionalSwap(swap, low.X, high.X);
        ConditionalSwap(swap, low.Z, high.Z);
        swapped = clear;
        LadderAdd(AP.X, low, high);
        LadderDouble(high);
    }
    // Undoes a swap still in force after the last bit.
    ConditionalSwap(0 - swapped, low.X, high.X);
    ConditionalSwap(0 - swapped, low.Z, high.Z);
    return {low, high};
}

TCurvePoint TDstuCurve::Multiply(const TCurvePoint& AP, const TScalar& AK, unsigned ABits) const
{
    if (AP.Infinity || ABits == 0)
        return {};
    const auto [low, high] = Ladder(AP, AK, ABits);
    return Recover(AP, low, high);
}

// y of kP from x of kP and (k+1)P (Lopez and Dahab).
TCurvePoint TDstuCurve::Recover(const TCurvePoint& AP, const TLadderPoint& AK, const TLadderPoint& ANext) const
{
    const auto& f = FField;
    // A zero AK.Z means kP is infinity; if (k+1)P is infinity instead, kP is -P.
    if (TBinaryField::IsZero(AK.Z))
        return {};
    if (TBinaryField::IsZero(ANext.Z))
        return Negate(AP);
    // A point with x = 0 has order 2 and lies in no signature group: no multiple to give.
    if (TBinaryField::IsZero(AP.X))
        return {};
    const TFieldElement zz = f.Multiply(AK.Z, ANext.Z);
    const TFieldElement x = f.Multiply(AK.X, f.Invert(AK.Z));
    const TFieldElement t1 = f.Add(AK.X, f.Multiply(AP.X, AK.Z));
    const TFieldElement t2 = f.Add(ANext.X, f.Multiply(AP.X, ANext.Z));
    const TFieldElement t3 = f.Multiply(f.Add(f.Square(AP.X), AP.Y), zz);
    const TFieldElement numerator = f.Multiply(f.Add(AP.X, x), f.Add(f.Multiply(t1, t2), t3));
    // y = (xP + x)(t1 t2 + t3) / (xP Z1 Z2) + yP, where x is the affine x of kP just computed.
    const TFieldElement y = f.Add(f.Multiply(numerator, f.Invert(f.Multiply(AP.X, zz))), AP.Y);
    return TCurvePoint::At(x, y);
}

std::vector<std::uint8_t> TDstuCurve::Compress(const TCurvePoint& AP) const
{
    const auto& f = FField;
    if (AP.Infinity)
        return {};
    TFieldElement x = AP.X;
    if (!TBinaryField::IsZero(x)) {
        // The trace of y/x is a single bit, and an x of zero is written unchanged.
        const unsigned bit = f.Trace(f.Multiply(AP.Y, f.Invert(x)));
        x[0] = (x[0] & ~std::uint64_t{1}) | bit;
    }
    return f.ToBytes(x);
}

bool TDstuCurve::Decompress(std::span<const std::uint8_t> ABytes, TCurvePoint& AOut) const
{
    const auto& f = FField;
    TFieldElement x;
    if (!f.FromBytes(ABytes, x))
        return false;
    // The stored trace bit is read before the lowest bit is corrected.
    const unsigned bit = static_cast<unsigned>(x[0] & 1);
    // Every x of the curve has the trace of A; the lowest bit is set back to make it so.
    if (f.Trace(x) != FA)
        x[0] ^= 1;
    TCurvePoint point;
    if (TBinaryField::IsZero(x)) {
        // With x = 0 the curve equation reduces to y^2 = b.
        point = TCurvePoint::At(x, f.SquareRoot(FB));
    } else {
        // Substituting y = z x turns the equation into z^2 + z = x + A + b/x^2.
        TFieldElement w = f.Add(x, f.Multiply(FB, f.Invert(f.Square(x))));
        if (FA != 0)
            w = f.Add(w, TBinaryField::One());
        TFieldElement z;
        if (!f.SolveQuadratic(w, z))
            return false;
        // z and z + 1 both solve it, and the one whose trace matches the stored bit is kept.
        if (f.Trace(z) != bit)
            z = f.Add(z, TBinaryField::One());
        point = TCurvePoint::At(x, f.Multiply(z, x));
    }
    // The final check refuses coordinates the curve does not hold.
    if (!Contains(point))
        return false;
    AOut = point;
    return true;
}

}  // namespace korvel::signlib
