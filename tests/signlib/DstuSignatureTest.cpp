/*
 * Checks the binary-field signature code from field arithmetic up to signatures. It tests field
 * inversion, square root and squaring, and compares the word multiplier with a portable carry-less
 * product and the CPU field kernels with a bit-by-bit reference product. It signs and verifies on
 * the standard's worked example and on every named domain, checks both byte orders of the
 * signature encoding, and checks that out-of-range keys and signatures are refused. Hex helpers
 * turn written numbers into scalars and hash bytes. Seeded linear congruential steps make the
 * random operands the same on every run.
 */
#include "signlib/dstu/DstuSignature.h"
#include "signlib/dstu/CarrylessMultiply.h"
#include "signlib/dstu/FieldKernels.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel::signlib {
namespace {

// Turns hex text into bytes, most significant pair first. An odd length gets a leading zero, so
// "ABC" becomes {0x0A, 0xBC}. A character that is not hex makes std::stoul throw.
std::vector<std::uint8_t> FromHex(std::string AHex)
{
    if (AHex.size() % 2 != 0)
        AHex = std::string("0") + AHex;
    std::vector<std::uint8_t> bytes(AHex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(std::stoul(AHex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

// Builds a scalar through ScalarFromBytes, which receives the bytes most significant first. If the
// value is refused the test fails, but it goes on with whatever value then holds.
TScalar Scalar(const std::string& AHex)
{
    TScalar value{};
    EXPECT_TRUE(ScalarFromBytes(FromHex(AHex), value));
    return value;
}

// A hash value written as a number, in the byte order the hash function gives.
std::vector<std::uint8_t> HashBytes(const std::string& AHex)
{
    auto bytes = FromHex(AHex);
    // Reversing puts the number's least significant byte first, so "0102" gives {0x02, 0x01}.
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// The worked example of the standard: m = 163 with its own base point.
TDstuDomain ExampleDomain()
{
    // The field is m = 163, reduced by x^163 + x^7 + x^6 + x^3 + 1, which is the shape
    // BitwiseProduct below assumes for Degree and Middle.
    TDstuCurve curve(TBinaryField(163, {7, 6, 3}), 1, Scalar("5FF6108462A2DC8210AB403925E638A19C1455D21"));
    const TCurvePoint base = TCurvePoint::At(Scalar("72D867F93A93AC27DF9FF01AFFE74885C8C540420"),
                                             Scalar("0224A9C3947852B97C5599D5F4AB81122ADC3FD9B"));
    // MakeDstuDomain checks the base point against the curve and the order before it hands back a
    // domain. If it refuses, the test fails here.
    auto domain = MakeDstuDomain(std::move(curve), base, Scalar("400000000000000000002BEC12BE2262D39BCF14D"));
    EXPECT_TRUE(domain);
    return *domain;
}

TEST(DstuSignature, StandardExampleGivesItsSignature)
{
    const TDstuDomain domain = ExampleDomain();
    const TScalar d = Scalar("183F60FDF7951FF47D67193F8D073790C1C9B5A3E");
    const auto hash = HashBytes("09C9C44277910C9AAEE486883A2EB95B7180166DDF73532EEB76EDAEF52247FF");

    // With the nonce fixed the signature is deterministic, so R and S can be compared with the
    // worked example's values. Verification then uses the public key derived from d.
    const auto signature = DstuSignWithNonce(domain, d, hash, Scalar("1025E40BD97DB012B7A1D79DE8E12932D247F61C6"));

    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->R, Scalar("274EA2C0CAA014A0D80A424F59ADE7A93068D08A7"));
    EXPECT_EQ(signature->S, Scalar("2100D86957331832B8E8C230F5BD6A332B3615ACA"));
    EXPECT_TRUE(DstuVerify(domain, DstuPublicKey(domain, d), hash, *signature));
}

TEST(DstuSignature, FieldInverseAndSquareRootUndoTheirOperations)
{
    // A larger field, m = 431 with middle terms 5, 3 and 1, so an element spans seven 64-bit
    // words.
    const TBinaryField field(431, {5, 3, 1});
    const TFieldElement a = field.Truncate(Scalar("1A62BA79D98133A16BBAE7ED9A8E03C32E0824D57AEF72F88986874E5AAE49C27"
                                                  "BED49A2A95058068426C2171E99FD3B43C5947C857D"));
    // Each check pairs an operation with its inverse: a times its inverse is one, and the square
    // of the square root is a. Square must also agree with Multiply of a by itself.
    EXPECT_EQ(field.Multiply(a, field.Invert(a)), TBinaryField::One());
    EXPECT_EQ(field.Square(field.SquareRoot(a)), a);
    EXPECT_EQ(field.Multiply(a, a), field.Square(a));
}

TEST(DstuSignature, WordProductsAgreeWithThePortableMultiplication)
{
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    // A linear congruential step from a fixed seed, so the operands look random yet are the same
    // on every run.
    auto next = [&] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
    // Every operand width from two words up to FieldWords is tried. fast and slow each hold the 2
    // * words words of the full product.
    for (std::size_t words = 2; words <= FieldWords; ++words) {
        std::vector<std::uint64_t> a(words), b(words), fast(2 * words), slow(2 * words, 0);
        for (std::size_t i = 0; i < words; ++i) {
            a[i] = next();
            b[i] = next();
        }
        MultiplyWords(a.data(), b.data(), words, fast.data());
        // Schoolbook reference: each pair of words gives a 128-bit carry-less product. Its halves
        // are XORed in at words i + j and i + j + 1, since XOR is addition without carries. For
        // words = 2 the last pair, i = j = 1, lands in slow[2] and slow[3].
        for (std::size_t i = 0; i < words; ++i)
            for (std::size_t j = 0; j < words; ++j) {
                const TWordProduct p = CarrylessMultiplyPortable(a[i], b[j]);
                slow[i + j] ^= p.Low;
                slow[i + j + 1] ^= p.High;
            }
        EXPECT_EQ(fast, slow) << words << " words";
    }
}

// a * b modulo the field's polynomial one bit at a time, the way the definition reads.
std::vector<std::uint64_t> BitwiseProduct(const TBinaryField& AField, const std::vector<std::uint64_t>& AA,
                                          const std::vector<std::uint64_t>& AB)
{
    const unsigned m = AField.Degree();
    // The unreduced product has degree at most 2m - 2, which fits in 2 * FieldWords + 1 words.
    std::vector<std::uint64_t> product(2 * FieldWords + 1, 0);
    // Every pair of set bits, i in AA and j in AB, toggles bit i + j. Only the bits below m of
    // each operand are read.
    for (unsigned i = 0; i < m; ++i)
        for (unsigned j = 0; j < m; ++j)
            if (((AA[i / 64] >> (i % 64)) & (AB[j / 64] >> (j % 64)) & 1) != 0)
                product[(i + j) / 64] ^= std::uint64_t{1} << ((i + j) % 64);
    const auto flip = [&](unsigned ABit) { product[ABit / 64] ^= std::uint64_t{1} << (ABit % 64); };
    // Reduction runs from the top bit down. A set bit x^bit is cleared and replaced by x^(bit - m)
    // times 1 plus each middle term. For m = 163 and bit 324 this flips bits 161, 164, 167 and
    // 168. Bit 168 is still at least m, so it is reduced when the loop reaches it, which is why
    // the loop counts downward.
    for (unsigned bit = 2 * m - 2; bit >= m; --bit)
        if (((product[bit / 64] >> (bit % 64)) & 1) != 0) {
            flip(bit);
            flip(bit - m);
            for (const unsigned k : AField.Middle())
                flip(bit - m + k);
        }
    // After reduction no bit at or above m is set, so the words the field uses hold the whole
    // result: 3 words for m = 163.
    product.resize((m + 63) / 64);
    return product;
}

// The parameter is the index of a named domain, from 0 up to DstuNamedDomainCount.
class DstuNamedDomains : public testing::TestWithParam<unsigned> {};

TEST_P(DstuNamedDomains, FieldKernelsAgreeWithTheBitwiseProduct)
{
    const auto named = DstuNamedDomain(GetParam());
    ASSERT_TRUE(named);
    const TBinaryField& field = named->Curve.Field();
    // FieldKernelsFor picks multiply and square routines for this degree and these middle terms.
    // It comes back empty when the CPU lacks carry-less multiplication, and the test then skips
    // instead of failing.
    const TFieldKernels kernels = FieldKernelsFor(field.Degree(), field.Middle());
    if (!kernels)
        GTEST_SKIP() << "no carry-less multiplication on this CPU";
    const std::size_t words = (field.Degree() + 63) / 64;
    // The seed differs per domain, so each field sees its own operands.
    std::uint64_t seed = 0x2545F4914F6CDD1DULL + GetParam();
    auto next = [&] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
    // Random elements, and the all-ones one whose product folds every word.
    for (int round = 0; round < 4; ++round) {
        TFieldElement a{}, b{};
        for (std::size_t i = 0; i < words; ++i) {
            // Round 0 sets every bit of every used word; rounds 1 to 3 take random words.
            a[i] = round == 0 ? ~std::uint64_t{0} : next();
            b[i] = round == 0 ? ~std::uint64_t{0} : next();
        }
        // Both operands pass through the field's Truncate before they reach the kernels or the
        // reference.
        a = field.Truncate(a);
        b = field.Truncate(b);
        const std::vector<std::uint64_t> va(a.begin(), a.begin() + words), vb(b.begin(), b.begin() + words);
        // The kernels write every word of an element, those above the field's zero.
        std::vector<std::uint64_t> product(FieldWords, 1), square(FieldWords, 1);
        kernels.Multiply(a.data(), b.data(), product.data());
        kernels.Square(a.data(), square.data());
        // The output buffers start filled with 1, so zeros above words show that the kernels
        // cleared those words.
        EXPECT_EQ(std::count(product.begin() + words, product.end(), 0), FieldWords - words);
        EXPECT_EQ(std::count(square.begin() + words, square.end(), 0), FieldWords - words);
        product.resize(words);
        square.resize(words);
        EXPECT_EQ(BitwiseProduct(field, va, vb), product) << "m = " << field.Degree() << ", round " << round;
        EXPECT_EQ(BitwiseProduct(field, va, va), square) << "m = " << field.Degree() << ", round " << round;
        std::vector<std::uint64_t> eighthPower(FieldWords), expected = va;
        // SquareTimes with 3 squares three times, giving a^8. The reference squares three times
        // through BitwiseProduct to match.
        kernels.SquareTimes(a.data(), 3, eighthPower.data());
        eighthPower.resize(words);
        for (int i = 0; i < 3; ++i)
            expected = BitwiseProduct(field, expected, expected);
        EXPECT_EQ(expected, eighthPower) << "m = " << field.Degree() << ", round " << round;
    }
}

TEST_P(DstuNamedDomains, BasePointHasTheOrderAndSignaturesVerify)
{
    const auto named = DstuNamedDomain(GetParam());
    ASSERT_TRUE(named);
    // Building the domain again through MakeDstuDomain rechecks the named base point and order.
    const auto checked = MakeDstuDomain(named->Curve, named->Base, named->Order);
    ASSERT_TRUE(checked) << "base point off the curve or of another order";

    // The private key is made from the order's words, with word 0 lowered by 2 and word 1
    // scrambled. It thus has as many words as the order while differing from it.
    TScalar key = named->Order;
    key[0] -= 2;
    key[1] ^= 0x5A5A5A5A;
    const TCurvePoint pub = DstuPublicKey(*named, key);
    const auto hash = HashBytes("09C9C44277910C9AAEE486883A2EB95B7180166DDF73532EEB76EDAEF52247FF");
    // DstuSign picks its own nonce, so unlike the worked example only verification can be checked.
    const TDstuSignature signature = DstuSign(*named, key, hash);
    EXPECT_TRUE(DstuVerify(*named, pub, hash, signature));

    auto otherHash = hash;
    // Flipping one bit of the hash, and separately one bit of S, must each make verification fail.
    otherHash[0] ^= 1;
    EXPECT_FALSE(DstuVerify(*named, pub, otherHash, signature));
    TDstuSignature altered = signature;
    altered.S[0] ^= 4;
    EXPECT_FALSE(DstuVerify(*named, pub, hash, altered));

    TCurvePoint unpacked;
    // Compression round trip: decompressing the compressed form gives back the same point, for
    // both the public key and the base point.
    ASSERT_TRUE(named->Curve.Decompress(named->Curve.Compress(pub), unpacked));
    EXPECT_EQ(unpacked, pub);
    ASSERT_TRUE(named->Curve.Decompress(named->Curve.Compress(named->Base), unpacked));
    EXPECT_EQ(unpacked, named->Base);
}

// One test instance for each named domain index.
INSTANTIATE_TEST_SUITE_P(Standard, DstuNamedDomains, testing::Range(0u, DstuNamedDomainCount));

TEST(DstuSignature, EncodingPutsSBeforeRAndReversesForLittleEndian)
{
    const TDstuDomain domain = ExampleDomain();
    const TDstuSignature signature{Scalar("274EA2C0CAA014A0D80A424F59ADE7A93068D08A7"),
                                   Scalar("2100D86957331832B8E8C230F5BD6A332B3615ACA")};

    // Here each of R and S takes 21 bytes, since each has 41 hex digits, so the encoding is 42
    // bytes long.
    const auto big = EncodeDstuSignature(domain, signature, false);
    const auto little = EncodeDstuSignature(domain, signature, true);

    ASSERT_EQ(big.size(), 42u);
    // Both values start with byte 0x02, so the first and twenty-second bytes cannot tell them
    // apart. The last byte, 0xA7, is R's lowest byte (S ends in 0xCA), which shows that R comes
    // second in big-endian order.
    EXPECT_EQ(big.front(), 0x02);
    EXPECT_EQ(big[21], 0x02);
    EXPECT_EQ(big.back(), 0xA7);
    // In the little-endian form R's lowest byte comes first.
    EXPECT_EQ(little.front(), 0xA7);
    for (const bool le : {false, true}) {
        const auto decoded = DecodeDstuSignature(le ? little : big, le);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->R, signature.R);
        EXPECT_EQ(decoded->S, signature.S);
    }
    // Input one byte short of 42 is refused.
    EXPECT_FALSE(DecodeDstuSignature(std::span(big).first(41), false));
}

TEST(DstuSignature, OutOfRangeValuesAreRefused)
{
    const TDstuDomain domain = ExampleDomain();
    const TScalar d = Scalar("183F60FDF7951FF47D67193F8D073790C1C9B5A3E");
    // A one-byte hash is enough to produce a signature to tamper with.
    const auto hash = HashBytes("01");
    const TDstuSignature good = DstuSign(domain, d, hash);
    const TCurvePoint pub = DstuPublicKey(domain, d);

    // Zero and the order itself are both out of range for a private key.
    EXPECT_FALSE(DstuPrivateKeyValid(domain, TScalar{}));
    EXPECT_FALSE(DstuPrivateKeyValid(domain, domain.Order));
    // A signature with S of zero or with R equal to the order is refused. So are a default-built
    // public key and a point whose Y equals its X.
    EXPECT_FALSE(DstuVerify(domain, pub, hash, {good.R, TScalar{}}));
    EXPECT_FALSE(DstuVerify(domain, pub, hash, {domain.Order, good.S}));
    EXPECT_FALSE(DstuVerify(domain, TCurvePoint{}, hash, good));
    EXPECT_FALSE(DstuVerify(domain, TCurvePoint::At(pub.X, pub.X), hash, good));
}

}  // namespace
}  // namespace korvel::signlib
