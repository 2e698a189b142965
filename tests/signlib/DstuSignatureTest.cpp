#include "signlib/dstu/DstuSignature.h"
#include "signlib/dstu/CarrylessMultiply.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel::signlib {
namespace {

std::vector<std::uint8_t> FromHex(std::string AHex)
{
    if (AHex.size() % 2 != 0)
        AHex.insert(0, "0");
    std::vector<std::uint8_t> bytes(AHex.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(std::stoul(AHex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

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
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// The worked example of the standard: m = 163 with its own base point.
TDstuDomain ExampleDomain()
{
    TDstuCurve curve(TBinaryField(163, {7, 6, 3}), 1, Scalar("5FF6108462A2DC8210AB403925E638A19C1455D21"));
    const TCurvePoint base = TCurvePoint::At(Scalar("72D867F93A93AC27DF9FF01AFFE74885C8C540420"),
                                             Scalar("0224A9C3947852B97C5599D5F4AB81122ADC3FD9B"));
    auto domain = MakeDstuDomain(std::move(curve), base, Scalar("400000000000000000002BEC12BE2262D39BCF14D"));
    EXPECT_TRUE(domain);
    return *domain;
}

TEST(DstuSignature, StandardExampleGivesItsSignature)
{
    const TDstuDomain domain = ExampleDomain();
    const TScalar d = Scalar("183F60FDF7951FF47D67193F8D073790C1C9B5A3E");
    const auto hash = HashBytes("09C9C44277910C9AAEE486883A2EB95B7180166DDF73532EEB76EDAEF52247FF");

    const auto signature = DstuSignWithNonce(domain, d, hash, Scalar("1025E40BD97DB012B7A1D79DE8E12932D247F61C6"));

    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->R, Scalar("274EA2C0CAA014A0D80A424F59ADE7A93068D08A7"));
    EXPECT_EQ(signature->S, Scalar("2100D86957331832B8E8C230F5BD6A332B3615ACA"));
    EXPECT_TRUE(DstuVerify(domain, DstuPublicKey(domain, d), hash, *signature));
}

TEST(DstuSignature, FieldInverseAndSquareRootUndoTheirOperations)
{
    const TBinaryField field(431, {5, 3, 1});
    const TFieldElement a = field.Truncate(Scalar("1A62BA79D98133A16BBAE7ED9A8E03C32E0824D57AEF72F88986874E5AAE49C27"
                                                  "BED49A2A95058068426C2171E99FD3B43C5947C857D"));
    EXPECT_EQ(field.Multiply(a, field.Invert(a)), TBinaryField::One());
    EXPECT_EQ(field.Square(field.SquareRoot(a)), a);
    EXPECT_EQ(field.Multiply(a, a), field.Square(a));
}

TEST(DstuSignature, WordProductsAgreeWithThePortableMultiplication)
{
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    auto next = [&] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
    for (std::size_t words = 2; words <= FieldWords; ++words) {
        std::vector<std::uint64_t> a(words), b(words), fast(2 * words), slow(2 * words, 0);
        for (std::size_t i = 0; i < words; ++i) {
            a[i] = next();
            b[i] = next();
        }
        MultiplyWords(a.data(), b.data(), words, fast.data());
        for (std::size_t i = 0; i < words; ++i)
            for (std::size_t j = 0; j < words; ++j) {
                const TWordProduct p = CarrylessMultiplyPortable(a[i], b[j]);
                slow[i + j] ^= p.Low;
                slow[i + j + 1] ^= p.High;
            }
        EXPECT_EQ(fast, slow) << words << " words";
    }
}

class DstuNamedDomains : public testing::TestWithParam<unsigned> {};

TEST_P(DstuNamedDomains, BasePointHasTheOrderAndSignaturesVerify)
{
    const auto named = DstuNamedDomain(GetParam());
    ASSERT_TRUE(named);
    const auto checked = MakeDstuDomain(named->Curve, named->Base, named->Order);
    ASSERT_TRUE(checked) << "base point off the curve or of another order";

    TScalar key = named->Order;
    key[0] -= 2;
    key[1] ^= 0x5A5A5A5A;
    const TCurvePoint pub = DstuPublicKey(*named, key);
    const auto hash = HashBytes("09C9C44277910C9AAEE486883A2EB95B7180166DDF73532EEB76EDAEF52247FF");
    const TDstuSignature signature = DstuSign(*named, key, hash);
    EXPECT_TRUE(DstuVerify(*named, pub, hash, signature));

    auto otherHash = hash;
    otherHash[0] ^= 1;
    EXPECT_FALSE(DstuVerify(*named, pub, otherHash, signature));
    TDstuSignature altered = signature;
    altered.S[0] ^= 4;
    EXPECT_FALSE(DstuVerify(*named, pub, hash, altered));

    TCurvePoint unpacked;
    ASSERT_TRUE(named->Curve.Decompress(named->Curve.Compress(pub), unpacked));
    EXPECT_EQ(unpacked, pub);
    ASSERT_TRUE(named->Curve.Decompress(named->Curve.Compress(named->Base), unpacked));
    EXPECT_EQ(unpacked, named->Base);
}

INSTANTIATE_TEST_SUITE_P(Standard, DstuNamedDomains, testing::Range(0u, DstuNamedDomainCount));

TEST(DstuSignature, EncodingPutsSBeforeRAndReversesForLittleEndian)
{
    const TDstuDomain domain = ExampleDomain();
    const TDstuSignature signature{Scalar("274EA2C0CAA014A0D80A424F59ADE7A93068D08A7"),
                                   Scalar("2100D86957331832B8E8C230F5BD6A332B3615ACA")};

    const auto big = EncodeDstuSignature(domain, signature, false);
    const auto little = EncodeDstuSignature(domain, signature, true);

    ASSERT_EQ(big.size(), 42u);
    EXPECT_EQ(big.front(), 0x02);
    EXPECT_EQ(big[21], 0x02);
    EXPECT_EQ(big.back(), 0xA7);
    EXPECT_EQ(little.front(), 0xA7);
    for (const bool le : {false, true}) {
        const auto decoded = DecodeDstuSignature(le ? little : big, le);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->R, signature.R);
        EXPECT_EQ(decoded->S, signature.S);
    }
    EXPECT_FALSE(DecodeDstuSignature(std::span(big).first(41), false));
}

TEST(DstuSignature, OutOfRangeValuesAreRefused)
{
    const TDstuDomain domain = ExampleDomain();
    const TScalar d = Scalar("183F60FDF7951FF47D67193F8D073790C1C9B5A3E");
    const auto hash = HashBytes("01");
    const TDstuSignature good = DstuSign(domain, d, hash);
    const TCurvePoint pub = DstuPublicKey(domain, d);

    EXPECT_FALSE(DstuPrivateKeyValid(domain, TScalar{}));
    EXPECT_FALSE(DstuPrivateKeyValid(domain, domain.Order));
    EXPECT_FALSE(DstuVerify(domain, pub, hash, {good.R, TScalar{}}));
    EXPECT_FALSE(DstuVerify(domain, pub, hash, {domain.Order, good.S}));
    EXPECT_FALSE(DstuVerify(domain, TCurvePoint{}, hash, good));
    EXPECT_FALSE(DstuVerify(domain, TCurvePoint::At(pub.X, pub.X), hash, good));
}

}  // namespace
}  // namespace korvel::signlib
