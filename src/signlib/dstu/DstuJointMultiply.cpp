/*
 * Computes s G + r Q for verification by Horner's rule over two width-w NAF digit strings.
 * WidthNaf recodes each scalar. OddMultiples builds Q's odd multiples once in projective form and
 * makes them affine with a single inversion. The loop then runs from the top digit down, doubling
 * one running sum and adding the table's or Q's multiple for each non-zero digit. The two scalars
 * share that sum, so the longer digit string sets the number of doublings.
 */
#include "signlib/dstu/DstuJointMultiply.h"

#include <algorithm>
#include <array>
#include <bit>

namespace korvel::signlib {

namespace {

// Q's window: digits reach ±15, so each call builds eight odd multiples Q, 3Q, ..., 15Q.
constexpr unsigned PublicPointWidth = 5;

using TWideScalar = std::array<std::uint64_t, ScalarWords + 1>;

bool IsZero(const TWideScalar& AK)
{
    return std::all_of(AK.begin(), AK.end(), [](std::uint64_t AWord) { return AWord == 0; });
}

void AddSmall(TWideScalar& AK, std::uint64_t AValue)
{
    for (std::size_t i = 0; i < AK.size() && AValue != 0; ++i) {
        AK[i] += AValue;
        // A sum that wrapped is smaller than the value added, and that wrap is the carry into the
        // next word.
        AValue = AK[i] < AValue ? 1 : 0;
    }
}

void SubtractSmall(TWideScalar& AK, std::uint64_t AValue)
{
    for (std::size_t i = 0; i < AK.size() && AValue != 0; ++i) {
        const std::uint64_t before = AK[i];
        AK[i] -= AValue;
        AValue = before < AValue ? 1 : 0;
    }
}

// AK >> ABits for ABits between 1 and 63.
void ShiftRight(TWideScalar& AK, unsigned ABits)
{
    // Each word takes its high bits from the next one; an ABits of 0 would shift by 64, which is
    // undefined.
    for (std::size_t i = 0; i + 1 < AK.size(); ++i)
        AK[i] = AK[i] >> ABits | AK[i + 1] << (64 - ABits);
    AK.back() >>= ABits;
}

TAffineEntry Negated(const TBinaryField& AField, const TAffineEntry& AP)
{
    // On a binary curve -P = (x, x + y), and field addition is the XOR of the coordinates.
    return {AP.X, AField.Add(AP.X, AP.Y)};
}

// AQ, 3 AQ, 5 AQ, ... in affine form with one inversion for all; empty when one is infinity.
std::optional<std::vector<TAffineEntry>> OddMultiples(const TDstuCurve& ACurve, const TLopezDahab& ALd,
                                                      const TCurvePoint& AQ, std::size_t ACount)
{
    const auto& f = ACurve.Field();
    // (2k + 1) Q = 2 (kQ) + Q: a doubling and an addition of the affine Q each, cheaper than the
    // inversion that would make 2Q affine.
    const TAffineEntry q{AQ.X, AQ.Y};
    std::vector<TProjectivePoint> points{TProjectivePoint::From(AQ)};
    std::vector<TProjectivePoint> evens(ACount);  // 2kQ at k
    for (std::size_t k = 1; k < ACount; ++k) {
        // kQ: an odd multiple made before, or an even one doubled before.
        const TProjectivePoint kq = k % 2 == 1 ? points[k / 2] : evens[k / 2];
        evens[k] = ALd.Double(kq);
        points.push_back(ALd.AddAffineChecked(evens[k], q));
    }
    // Montgomery's trick: the inverse of the product of every Z, then each Z's inverse from it.
    std::vector<TFieldElement> prefix{points.front().Z};
    for (std::size_t i = 1; i < points.size(); ++i)
        prefix.push_back(f.Multiply(prefix.back(), points[i].Z));
    // A zero product means some Z is zero, a point at infinity, and the inversion could not be
    // done.
    if (TBinaryField::IsZero(prefix.back()))
        return std::nullopt;
    TFieldElement inverse = f.Invert(prefix.back());
    std::vector<TAffineEntry> multiples(points.size());
    for (std::size_t i = points.size(); i-- > 0;) {
        // inverse holds 1 / (Z0 ... Zi) here; times the prefix up to i - 1 it gives 1 / Zi, and
        // the next line, times Zi, steps it down to 1 / (Z0 ... Zi-1).
        const TFieldElement zInverse = i == 0 ? inverse : f.Multiply(inverse, prefix[i - 1]);
        inverse = f.Multiply(inverse, points[i].Z);
        // López–Dahab coordinates: x = X / Z and y = Y / Z^2.
        multiples[i] = {f.Multiply(points[i].X, zInverse), f.Multiply(points[i].Y, f.Square(zInverse))};
    }
    return multiples;
}

void AddDigit(const TBinaryField& AField, const TLopezDahab& ALd, const std::vector<TAffineEntry>& AMultiples,
              int ADigit, TProjectivePoint& ASum)
{
    // Digit d picks entry d / 2 (1 gives Q, 3 gives 3Q, 15 gives 15Q); a negative digit adds the
    // negated point.
    if (ADigit > 0)
        ASum = ALd.AddAffineChecked(ASum, AMultiples[static_cast<std::size_t>(ADigit / 2)]);
    else if (ADigit < 0)
        ASum = ALd.AddAffineChecked(ASum, Negated(AField, AMultiples[static_cast<std::size_t>(-ADigit / 2)]));
}

}  // namespace

std::vector<int> WidthNaf(const TScalar& AK, unsigned AWidth)
{
    TWideScalar k{};
    std::copy(AK.begin(), AK.end(), k.begin());
    const std::uint64_t window = std::uint64_t{1} << AWidth;
    std::vector<int> digits;
    while (!IsZero(k)) {
        if ((k[0] & 1) == 0) {
            // A run of zero digits at once.
            const unsigned zeros = k[0] == 0 ? 63 : static_cast<unsigned>(std::countr_zero(k[0]));
            digits.insert(digits.end(), zeros, 0);
            ShiftRight(k, zeros);
            continue;
        }
        const std::uint64_t low = k[0] & (window - 1);
        // Trace with AWidth 3 and k = 7: low 7 ≥ 4 gives digit -1 and k = 8, the shift gives 4,
        // two zero digits leave 1, then digit 1, so 7 = -1 + 8.
        if (low >= window / 2) {
            digits.push_back(-static_cast<int>(window - low));
            AddSmall(k, window - low);
        } else {
            digits.push_back(static_cast<int>(low));
            SubtractSmall(k, low);
        }
        // k is now a multiple of 2^AWidth; this shift drops the digit's own bit, and the zero
        // branch drops the next AWidth - 1 bits.
        ShiftRight(k, 1);
    }
    return digits;
}

std::optional<TProjectivePoint> JointMultiply(const TDstuCurve& ACurve, const TDstuBaseTable& ATable, const TScalar& AS,
                                              const TCurvePoint& AQ, const TScalar& AR)
{
    const TLopezDahab ld(ACurve);
    const auto qMultiples = OddMultiples(ACurve, ld, AQ, std::size_t{1} << (PublicPointWidth - 2));
    if (!qMultiples)
        return std::nullopt;
    const std::vector<int> sDigits = WidthNaf(AS, TDstuBaseTable::OddWidth);
    const std::vector<int> rDigits = WidthNaf(AR, PublicPointWidth);
    TProjectivePoint sum;
    // From the most significant position down: double, then add the digit of each scalar long
    // enough to reach this position.
    for (std::size_t i = std::max(sDigits.size(), rDigits.size()); i-- > 0;) {
        sum = ld.Double(sum);
        if (i < sDigits.size())
            AddDigit(ACurve.Field(), ld, ATable.OddMultiples(), sDigits[i], sum);
        if (i < rDigits.size())
            AddDigit(ACurve.Field(), ld, *qMultiples, rDigits[i], sum);
    }
    return sum;
}

}  // namespace korvel::signlib
