// DSTU 4145 keys in their DER forms, and signatures checked against an independent
// implementation (the Bouncy Castle helper) in both directions.

#include "fixtures/ChildProcess.h"
#include "fixtures/DstuHelper.h"
#include "fixtures/TempDir.h"
#include "signlib/dstu/DstuCms.h"
#include "signlib/dstu/DstuKeyDecoder.h"
#include "signlib/dstu/DstuSignature.h"
#include "signlib/dstu/GostHash.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace korvel::signlib {
namespace {

using TBytes = std::vector<std::uint8_t>;

// Reads the whole file as bytes. A file that cannot be opened yields no bytes.
TBytes ReadAll(const std::filesystem::path& AFile)
{
    std::ifstream in(AFile, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::filesystem::path& AFile, const TBytes& ABytes)
{
    // Writes the bytes exactly, with no text translation.
    std::ofstream(AFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(ABytes.data()), static_cast<std::streamsize>(ABytes.size()));
}

// A DER element of a short or long length.
TBytes Der(std::uint8_t ATag, const TBytes& AValue)
{
    // A length below 0x80 takes one byte. Longer values use 0x82 and two length bytes, so this
    // builds values only up to 0xFFFF bytes.
    TBytes out{ATag};
    if (AValue.size() < 0x80) {
        out.push_back(static_cast<std::uint8_t>(AValue.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(AValue.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(AValue.size()));
    }
    out.insert(out.end(), AValue.begin(), AValue.end());
    return out;
}

TBytes Join(std::initializer_list<TBytes> AParts)
{
    TBytes out;
    for (const auto& part : AParts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Turns a big-endian byte string into the little-endian form, and back.
TBytes Reversed(TBytes ABytes)
{
    std::reverse(ABytes.begin(), ABytes.end());
    return ABytes;
}

TBytes Integer(const TBytes& AMagnitude)
{
    TBytes value = AMagnitude;
    // A leading zero keeps a high-bit magnitude positive as a DER INTEGER. An empty magnitude
    // becomes the single byte 0.
    if (value.empty() || (value[0] & 0x80) != 0)
        value.insert(value.begin(), 0);
    return Der(0x02, value);
}

TBytes SmallInt(unsigned AValue)
{
    // Values from 0x80 to 0xFF get a leading zero byte, so 200 becomes {0x00, 0xC8}. 257 becomes
    // {0x01, 0x01}. The function covers values only up to 0xFFFF.
    return AValue < 0x80 ? Der(0x02, {static_cast<std::uint8_t>(AValue)})
                         : Der(0x02, {static_cast<std::uint8_t>(AValue >> 8), static_cast<std::uint8_t>(AValue)});
}

// The named domain m = 257 written out in full, little-endian, with a cipher table of its own.
TBytes ExplicitLittleEndianParameters(const TGostSbox& ASbox)
{
    // The values come from the named domain whose field degree is 257.
    const TDstuDomain domain = *DstuNamedDomain(6);
    const auto& field = domain.Curve.Field();
    // The curve SEQUENCE holds the field SEQUENCE (257 and 12), A, B as reversed octets, the order
    // as an INTEGER, and the compressed base point as reversed octets.
    const TBytes ecBinary = Der(0x30, Join({Der(0x30, Join({SmallInt(257), SmallInt(12)})), SmallInt(domain.Curve.A()),
                                            Der(0x04, Reversed(field.ToBytes(domain.Curve.B()))),
                                            Integer(ScalarToBytes(domain.Order, domain.OrderBytes())),
                                            Der(0x04, Reversed(domain.Curve.Compress(domain.Base)))}));
    // The packed cipher table follows the curve parameters as an OCTET STRING.
    const auto packed = ASbox.Packed();
    return Der(0x30, Join({ecBinary, Der(0x04, TBytes(packed.begin(), packed.end()))}));
}

TEST(DstuKey, ExplicitLittleEndianParametersWithTheirTableDecode)
{
    TGostSbox::TRows rows = TGostSbox::DstuDefault().Rows();
    // Swapping two rows makes the table differ from the default, so the decoder must take it from
    // the bytes.
    std::swap(rows[0], rows[7]);
    const TGostSbox sbox(rows);

    // Decoded with the flag set to true. The result must report the little-endian form.
    const auto parameters = DecodeDstuParameters(ExplicitLittleEndianParameters(sbox), true);

    ASSERT_TRUE(parameters);
    const TDstuDomain named = *DstuNamedDomain(6);
    EXPECT_EQ(parameters->Domain.Base, named.Base);
    EXPECT_EQ(parameters->Domain.Order, named.Order);
    EXPECT_EQ(parameters->Domain.Curve.B(), named.Curve.B());
    EXPECT_EQ(parameters->Sbox, sbox);
    EXPECT_TRUE(parameters->LittleEndian);
}

TEST(DstuKey, PrivateKeyInfoForms)
{
    // The key bytes are stored in this order for the INTEGER and SEC 1 forms and reversed for the
    // little-endian form. All three forms must decode to the same scalar.
    const TBytes d = {0x01, 0x23, 0x45, 0x67, 0x89};
    // The curve OID is the little-endian OID with two extra arcs appended.
    const TBytes named = Der(0x06, Join({DstuLittleEndianOid, {0x02, 0x06}}));
    // In the little-endian algorithm the curve OID is wrapped in an extra SEQUENCE. In the
    // big-endian one it stands bare.
    const TBytes leAlgorithm = Der(0x30, Join({Der(0x06, DstuLittleEndianOid), Der(0x30, named)}));
    const TBytes beAlgorithm = Der(0x30, Join({Der(0x06, DstuBigEndianOid), named}));
    // Builds a PrivateKeyInfo from version 0, the algorithm and an OCTET STRING holding the key.
    auto info = [](const TBytes& AAlgorithm, const TBytes& AInner) {
        return Der(0x30, Join({SmallInt(0), AAlgorithm, Der(0x04, AInner)}));
    };
    TScalar expected{};
    ScalarFromBytes(d, expected);

    const struct {
        const char* Name;
        TBytes Der;
    } cases[] = {
        {"integer", info(beAlgorithm, Integer(d))},
        {"SEC 1 structure", info(beAlgorithm, Der(0x30, Join({SmallInt(1), Der(0x04, d)})))},
        {"little-endian octets", info(leAlgorithm, Der(0x04, Reversed(d)))},
    };
    for (const auto& c : cases) {
        const auto key = DecodeDstuPrivateKeyInfo(c.Der);
        ASSERT_TRUE(key) << c.Name;
        EXPECT_EQ(key->Key, expected) << c.Name;
        // Every form names the same curve, whose field degree is 257.
        EXPECT_EQ(key->Parameters.Domain.Curve.Field().Degree(), 257u) << c.Name;
    }
}

TEST(DstuKey, BrokenOrForeignBytesAreRefused)
{
    const TBytes named = Der(0x06, Join({DstuLittleEndianOid, {0x02, 0x06}}));
    const TBytes algorithm = Der(0x30, Join({Der(0x06, DstuBigEndianOid), named}));
    // The valid baseline, a key of 5. Each refused case alters one part of it.
    const TBytes good = Der(0x30, Join({SmallInt(0), algorithm, Der(0x04, Integer({0x05}))}));
    ASSERT_TRUE(DecodeDstuPrivateKeyInfo(good));

    // Each case must decode to nothing. A zero key and a key equal to the order are outside 1 … n
    // − 1. The unknown curve differs only in its last OID arc. The other algorithm uses the hash
    // OID. DER forbids indefinite length.
    const struct {
        const char* Name;
        TBytes Der;
    } cases[] = {
        {"empty", {}},
        {"cut", TBytes(good.begin(), good.end() - 1)},
        {"trailing byte", Join({good, {0x00}})},
        {"zero key", Der(0x30, Join({SmallInt(0), algorithm, Der(0x04, Integer({0x00}))}))},
        {"key of the order",
         Der(0x30, Join({SmallInt(0), algorithm, Der(0x04, Integer(ScalarToBytes(DstuNamedDomain(6)->Order, 32)))}))},
        {"unknown curve",
         Der(0x30,
             Join({SmallInt(0),
                   Der(0x30, Join({Der(0x06, DstuBigEndianOid), Der(0x06, Join({DstuLittleEndianOid, {0x02, 0x0A}}))})),
                   Der(0x04, Integer({0x05}))}))},
        {"another algorithm",
         Der(0x30, Join({SmallInt(0), Der(0x30, Join({Der(0x06, Gost34311Oid), named})), Der(0x04, Integer({5}))}))},
        {"indefinite length", {0x30, 0x80, 0x00, 0x00}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(DecodeDstuPrivateKeyInfo(c.Der)) << c.Name;
    // Two OIDs back to back leave trailing bytes after the first, which must be refused.
    EXPECT_FALSE(DecodeDstuParameters(Join({named, named}), false));
}

#if defined(KORVEL_JAVA)

// Keys made by the helper, signatures made on each side and checked on the other.
class DstuInterop : public testing::TestWithParam<unsigned> {
protected:
    // Gives each parameter run its own directory for the helper's files.
    test::TempDir FDir;
};

TEST_P(DstuInterop, KeysLoadAndSignaturesVerifyBothWays)
{
    const auto dir = FDir.Path();
    // The helper writes key.pk8, public.der and cert.der for the named domain GetParam.
    ASSERT_EQ(test::RunDstuHelper({"make-key", std::to_string(GetParam()), dir.string()}).ExitCode, 0);
    const auto key = DecodeDstuPrivateKeyInfo(ReadAll(dir / "key.pk8"));
    const auto pub = DecodeDstuPublicKeyInfo(ReadAll(dir / "public.der"));
    ASSERT_TRUE(key);
    ASSERT_TRUE(pub);
    const TDstuDomain& domain = key->Parameters.Domain;
    // The public key computed from the decoded private key must match the one the helper wrote.
    EXPECT_EQ(DstuPublicKey(domain, key->Key), pub->Point) << "the key and its public key pair";

    const TBytes data = {'K', 'o', 'r', 'v', 'e', 'l', 0x00, 0xFF};
    WriteAll(dir / "data", data);
    // The data is hashed with the key's own cipher table, as the parameters give it.
    const auto hash = TGostHash::Of(data, key->Parameters.Sbox);

    // Ours, as a DER OCTET STRING of the little-endian form.
    WriteAll(dir / "ours.sig", Der(0x04, EncodeDstuSignature(domain, DstuSign(domain, key->Key, hash), true)));
    // The helper must accept the signature made here.
    EXPECT_EQ(
        test::RunDstuHelper({"verify", dir.string(), (dir / "data").string(), (dir / "ours.sig").string()}).ExitCode,
        0);

    // The helper signs the same data into theirs.sig.
    ASSERT_EQ(
        test::RunDstuHelper({"sign", dir.string(), (dir / "data").string(), (dir / "theirs.sig").string()}).ExitCode,
        0);
    const TBytes theirs = ReadAll(dir / "theirs.sig");
    ASSERT_GT(theirs.size(), 2u);
    // Skips the two bytes of the OCTET STRING tag and short length that wrap the signature,
    // matching how ours.sig is written. The size check above keeps the subspan in range.
    const auto signature = DecodeDstuSignature(std::span(theirs).subspan(2), true);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(DstuVerify(domain, pub->Point, hash, *signature));
}

// Three named domains are checked: 0, 6 and 9.
INSTANTIATE_TEST_SUITE_P(NamedDomains, DstuInterop, testing::Values(0u, 6u, 9u));

// CAdES-BES SignedData of data inside and beside it, of a hash value, with and without the
// certificate: the helper checks digest, signing certificate and signature with its own code.
TEST(DstuCmsInterop, SignedDataVerifiesIndependently)
{
    test::TempDir work;
    const auto dir = work.Path();
    ASSERT_EQ(test::RunDstuHelper({"make-key", "6", dir.string()}).ExitCode, 0);
    const auto key = DecodeDstuPrivateKeyInfo(ReadAll(dir / "key.pk8"));
    ASSERT_TRUE(key);
    const TBytes certificate = ReadAll(dir / "cert.der");
    const TBytes data = {'T', 'E', 'S', 'T'};
    WriteAll(dir / "data", data);

    const struct {
        const char* Name;
        bool Embedded;
        bool Certificate;
    } cases[] = {{"embedded with certificate", true, true}, {"detached without certificate", false, false}};
    for (const auto& c : cases) {
        // Each case builds a new signer from the decoded key and the helper's certificate.
        TDstuCms cms(*key, certificate);
        // A hash value signs as its data would: the digest is all the signer sees.
        cms.Sign(cms.Hash(data));
        // The embedded case puts the data inside. The detached case passes std::nullopt. The
        // second argument decides whether the certificate is included.
        WriteAll(
            dir / "signature.p7s",
            cms.Encode(c.Embedded ? std::optional<std::span<const std::uint8_t>>(data) : std::nullopt, c.Certificate));
        // A detached signature needs the data file as an extra argument.
        std::vector<std::string> args = {"verify-cms", (dir / "cert.der").string(), (dir / "signature.p7s").string()};
        if (!c.Embedded)
            args.push_back((dir / "data").string());
        const auto result = test::RunDstuHelper(args);
        EXPECT_EQ(result.ExitCode, 0) << c.Name << ": " << result.Err;
    }

    // After the loop, signature.p7s holds the detached case, so checking it against different data
    // must fail.
    WriteAll(dir / "other", {'T', 'E', 'S', 'X'});
    EXPECT_NE(test::RunDstuHelper({"verify-cms", (dir / "cert.der").string(), (dir / "signature.p7s").string(),
                                   (dir / "other").string()})
                  .ExitCode,
              0)
        << "other data must not verify";
}

#endif

}  // namespace
}  // namespace korvel::signlib
