/*
 * Checks the fixed-base table product for each named DSTU domain against the curve's own ladder
 * multiply, and the joint product s G + r Q against two ladders added together. Lower-level tests
 * cover the row selection, which must read every entry whatever the index, the equality mask it
 * relies on, and the width-NAF digits. EdgeScalars supplies the scalars shared by the product
 * tests. The remaining tests use a public key of order two, which the joint product must handle
 * and verification must refuse, and four threads signing at once on a domain whose table none of
 * them can find already made.
 */
#include "signlib/dstu/DstuBaseTable.h"
#include "signlib/dstu/DstuJointMultiply.h"
#include "signlib/dstu/DstuSignature.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace korvel::signlib {
namespace {

// A row that writes down which entries are read, in which order.
struct TRecordingRow {
    // Not owned: the row only reads the entries it points to.
    const std::vector<TAffineEntry>* Entries;
    // Not owned: each indexed read appends its index here, so the test sees the whole access
    // pattern.
    std::vector<std::size_t>* Reads;

    // Logs the index before returning the entry, so even a read whose result the selection then
    // masks away is counted.
    const TAffineEntry& operator[](std::size_t AIndex) const
    {
        Reads->push_back(AIndex);
        return (*Entries)[AIndex];
    }
};

TEST(DstuBaseTable, SelectionReadsEveryEntryInTheSameOrderWhateverTheIndex)
{
    // Each entry gets a distinct low word in X and a distinct top word in Y, so a wrong or blended
    // selection shows up in both coordinates.
    std::vector<TAffineEntry> entries(TDstuBaseTable::RowSize);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].X[0] = 0x100 + i;
        entries[i].Y[FieldWords - 1] = ~std::uint64_t{0} - i;
    }
    std::vector<std::size_t> everyEntry(entries.size());
    for (std::size_t i = 0; i < everyEntry.size(); ++i)
        everyEntry[i] = i;
    // For every index the read log must be exactly 0, 1, …, RowSize − 1. The selection must scan
    // the whole row in a fixed order and pick the entry without any read that depends on the
    // index.
    for (std::uint64_t index = 0; index < entries.size(); ++index) {
        std::vector<std::size_t> reads;
        const TAffineEntry chosen = SelectInConstantTime(TRecordingRow{&entries, &reads}, entries.size(), index);
        EXPECT_EQ(reads, everyEntry) << "index " << index;
        EXPECT_EQ(chosen.X, entries[index].X);
        EXPECT_EQ(chosen.Y, entries[index].Y);
    }
}

TEST(DstuBaseTable, EqualMaskIsAllOnesOnlyForEqualValues)
{
    // Neighbours such as 15 and 16, a lone top bit and all ones catch masks that leak through a
    // borrow or a sign bit. Each pair must give all ones when equal and zero otherwise.
    const std::uint64_t values[] = {0, 1, 15, 16, std::uint64_t{1} << 63, ~std::uint64_t{0}};
    for (const auto a : values)
        for (const auto b : values)
            EXPECT_EQ(EqualMask(a, b), a == b ? ~std::uint64_t{0} : 0) << a << " " << b;
}

// Only the lowest 64-bit word is set, so AValue is the whole scalar.
TScalar SmallScalar(std::uint64_t AValue)
{
    TScalar value{};
    value[0] = AValue;
    return value;
}

// Scalars where the windowed sum meets its edge cases: single digits, zero digits and runs of the
// largest digit, the bottom and the top of the range.
std::vector<TScalar> EdgeScalars(const TDstuDomain& ADomain)
{
    // 0x10001 puts two set bits far apart with zero digits between them. The all-ones word is a
    // long run of set bits.
    std::vector<TScalar> scalars{SmallScalar(1),  SmallScalar(2),       SmallScalar(15),
                                 SmallScalar(16), SmallScalar(0x10001), SmallScalar(0xFFFFFFFFFFFFFFFFULL)};
    // n − 1 and n − 2 are the top of the valid range and exercise the last window.
    TScalar nMinusOne = ADomain.Order;
    nMinusOne[0] -= 1;
    TScalar nMinusTwo = ADomain.Order;
    nMinusTwo[0] -= 2;
    TScalar sparse{};
    // A single bit just below the order's length. For OrderBits = 257 this is bit 255, which lands
    // in word 3 at bit 63.
    sparse[(ADomain.OrderBits - 2) / 64] = std::uint64_t{1} << ((ADomain.OrderBits - 2) % 64);
    // Keeps the order's upper words but clears word 1 and flips alternating nibbles of word 0,
    // mixing zero and dense digits.
    TScalar mixed = ADomain.Order;
    mixed[1] = 0;
    mixed[0] ^= 0xF0F0F0F00F0F0F0FULL;
    // sparse + 1 adds a low bit to the single high bit, so the digits are far apart at both ends.
    scalars.insert(scalars.end(), {nMinusOne, nMinusTwo, sparse, ScalarAdd(sparse, SmallScalar(1)), mixed});
    return scalars;
}

// The parameter is a named-domain index.
class DstuBaseTableDomains : public testing::TestWithParam<unsigned> {};

TEST_P(DstuBaseTableDomains, WindowedProductAgreesWithTheLadder)
{
    const auto domain = DstuNamedDomain(GetParam());
    ASSERT_TRUE(domain);
    const TLopezDahab curve(domain->Curve);
    const auto table = TDstuBaseTable::For(*domain);
    // Two separate lookups of the same named domain must return the same table object.
    EXPECT_EQ(table, TDstuBaseTable::For(*DstuNamedDomain(GetParam()))) << "made once per domain";
    for (const TScalar& k : EdgeScalars(*domain)) {
        // The reference multiply takes the scalar in the form ScalarWithFixedLength gives and runs
        // OrderBits + 1 ladder steps. The table product, once converted to affine, must equal it.
        const TScalar fixed = ScalarWithFixedLength(k, domain->Order, domain->OrderBits);
        const TCurvePoint expected = domain->Curve.Multiply(domain->Base, fixed, domain->OrderBits + 1);
        EXPECT_EQ(curve.ToAffine(table->Multiply(curve, k)), expected) << "m = " << domain->Curve.Field().Degree();
    }
    // A zero scalar must come out as the point at infinity.
    EXPECT_TRUE(curve.ToAffine(table->Multiply(curve, TScalar{})).Infinity);
}

TEST_P(DstuBaseTableDomains, JointProductAgreesWithTwoLadders)
{
    const auto domain = DstuNamedDomain(GetParam());
    ASSERT_TRUE(domain);
    const auto& curve = domain->Curve;
    const auto scalars = EdgeScalars(*domain);
    // Q is the public key of scalars[8], the sparse scalar.
    const TCurvePoint q = DstuPublicKey(*domain, scalars[8]);
    const auto ladder = [&](const TCurvePoint& APoint, const TScalar& AK) {
        return curve.Multiply(APoint, ScalarWithFixedLength(AK, domain->Order, domain->OrderBits),
                              domain->OrderBits + 1);
    };
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const TScalar& s = scalars[i];
        // r runs three places ahead of s and wraps around the list of 11 scalars, so each s is
        // paired with a different r.
        const TScalar& r = scalars[(i + 3) % scalars.size()];
        const auto joint = JointMultiply(curve, *TDstuBaseTable::For(*domain), s, q, r);
        ASSERT_TRUE(joint);
        // The expected value is the affine sum of two independent ladder products.
        EXPECT_EQ(TLopezDahab(curve).ToAffine(*joint), curve.Add(ladder(domain->Base, s), ladder(q, r)))
            << "m = " << curve.Field().Degree() << ", pair " << i;
    }
    // s G + r Q with Q = G and s + r = n: the sum is infinity, reached through a doubling.
    TScalar nMinusOne = domain->Order;
    nMinusOne[0] -= 1;
    // Here the scalar on the base is n − 1 and the scalar on the public key is 1, with G itself as
    // the public key. The total is n G.
    const auto cancelled = JointMultiply(curve, *TDstuBaseTable::For(*domain), nMinusOne, domain->Base, SmallScalar(1));
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->IsInfinity());
}

// Range excludes its end, so every index from 0 to DstuNamedDomainCount − 1 is tested.
INSTANTIATE_TEST_SUITE_P(Standard, DstuBaseTableDomains, testing::Range(0u, DstuNamedDomainCount));

TEST(DstuBaseTable, WidthNafDigitsAddUpToTheScalarAndAreSparse)
{
    const auto domain = DstuNamedDomain(6);
    for (const TScalar& k : EdgeScalars(*domain))
        for (const unsigned width : {4u, 5u, 6u}) {
            // Each scalar is checked at three window widths.
            const std::vector<int> digits = WidthNaf(k, width);
            TScalar sum{};
            TScalar power = SmallScalar(1);
            TScalar negative{};
            // Serves as a marker that no nonzero digit has been seen yet, so the first nonzero
            // digit skips the gap check.
            std::size_t lastNonZero = digits.size() + width;
            for (std::size_t i = 0; i < digits.size(); ++i) {
                const int d = digits[i];
                if (d != 0) {
                    // Every nonzero digit must be odd, smaller in magnitude than 2^(width−1), and
                    // at least width places after the previous nonzero digit.
                    EXPECT_EQ(d % 2 != 0, true);
                    EXPECT_LT(std::abs(d), 1 << (width - 1));
                    EXPECT_TRUE(lastNonZero == digits.size() + width || i - lastNonZero >= width);
                    lastNonZero = i;
                }
                // Positive digits add d copies of 2^i to sum and negative digits to negative, so k
                // + negative == sum proves k equals the digit sum without any subtraction. For
                // example, digits [−1, 0, 0, 0, 1] for 15 give sum 16 and negative 1, and 15 + 1 =
                // 16.
                for (int times = 0; times < std::abs(d); ++times)
                    (d > 0 ? sum : negative) = ScalarAdd(d > 0 ? sum : negative, power);
                // power holds 2^i for the digit at position i.
                power = ScalarAdd(power, power);
            }
            EXPECT_EQ(ScalarAdd(k, negative), sum) << "width " << width;
        }
}

// A point of order 2 as public key: its even multiples are infinity, its odd ones itself.
TEST(DstuBaseTable, JointProductHandlesAPublicKeyOfOrderTwoAndVerificationRefusesIt)
{
    const auto domain = DstuNamedDomain(6);
    TScalar key = domain->Order;
    key[0] -= 7;
    const std::vector<std::uint8_t> hash(32, 0x11);
    const TDstuSignature signature = DstuSign(*domain, key, hash);
    // With x = 0 the binary curve equation reduces to y² = B, so this point is its own negative
    // and has order two. Contains confirms it lies on the curve.
    const TCurvePoint orderTwo = TCurvePoint::At(TFieldElement{}, domain->Curve.Field().SquareRoot(domain->Curve.B()));
    ASSERT_TRUE(domain->Curve.Contains(orderTwo));
    const auto joint = JointMultiply(domain->Curve, *TDstuBaseTable::For(*domain), signature.S, orderTwo, signature.R);
    ASSERT_TRUE(joint);
    const auto& curve = domain->Curve;
    const TCurvePoint sG = curve.Multiply(
        domain->Base, ScalarWithFixedLength(signature.S, domain->Order, domain->OrderBits), domain->OrderBits + 1);
    // r · Q is Q when R is odd and infinity when it is even, so the joint result must be sG + Q or
    // sG alone.
    EXPECT_EQ(TLopezDahab(curve).ToAffine(*joint), ScalarBit(signature.R, 0) != 0 ? curve.Add(sG, orderTwo) : sG);
    // The same signature must fail against the order-two key and pass against the key that made
    // it.
    EXPECT_FALSE(DstuVerify(*domain, orderTwo, hash, signature));
    EXPECT_TRUE(DstuVerify(*domain, DstuPublicKey(*domain, key), hash, signature));
}

TEST(DstuBaseTable, ThreadsSigningAtOnceShareOneTable)
{
    // A base point of its own (4 G of a named domain), so that the threads find no table made before.
    const auto named = DstuNamedDomain(2);
    // 4 G of domain 2 with the same order, a base point for which no table can already exist.
    const auto domain =
        MakeDstuDomain(named->Curve, named->Curve.Double(named->Curve.Double(named->Base)), named->Order);
    ASSERT_TRUE(domain);
    TScalar key = domain->Order;
    key[0] -= 11;
    const TCurvePoint publicKey = DstuPublicKey(*domain, key);
    // Each thread counts its own successes in its own slot, so the counters are not shared between
    // threads.
    std::vector<int> verified(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < verified.size(); ++t)
        threads.emplace_back([&, t] {
            // Every thread signs a hash of its own.
            const std::vector<std::uint8_t> hash(32, static_cast<std::uint8_t>(t));
            for (int i = 0; i < 5; ++i)
                verified[t] += DstuVerify(*domain, publicKey, hash, DstuSign(*domain, key, hash)) ? 1 : 0;
        });
    for (auto& thread : threads)
        thread.join();
    // All 4 × 5 sign-and-verify rounds must succeed.
    EXPECT_EQ(verified, std::vector<int>(4, 5));
}

}  // namespace
}  // namespace korvel::signlib
