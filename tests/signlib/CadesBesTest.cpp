// CAdES-BES signatures of data and of hash values, with P-256 and RSA keys.

#include "SignatureChecks.h"

#include "fixtures/TempDir.h"
#include "signlib/SignLibrary.h"

#include <gtest/gtest.h>

#include <tuple>

namespace korvel::test {
namespace {

using namespace std::string_literals;
// The "s" suffix makes this a std::string literal with an explicit length, so the zero byte stays
// in the data. The zero, 0x01, 0xff and CRLF bytes make any signer that stops at a zero byte or
// rewrites line ends give a digest or content that the checks below reject.
const std::string BesData = "Korvel \x00\x01\xff signs bytes, not text\r\n"s;

// The parameters are key type, input kind, and whether the signer's certificate is put into the
// signature. The suite below gives 2 x 3 x 2 = 12 instances.
class CadesBesTest : public testing::TestWithParam<std::tuple<TestKeyType, Input, bool>> {
protected:
    void SetUp() override
    {
        // Runtime parameters belong to the thread and outlive a library. So each test sets
        // CAdES-BES without a content time-stamp itself, and then no time-stamp server is needed.
        SetSignType(EU_SIGN_TYPE_CADES_BES);
        SetContentTimeStamp(false);
    }

    InitializedLibrary FLibrary;

    static const TestSigningKeys& Keys() { return SharedSigningKeys(); }
    TestKeyType KeyType() const { return std::get<0>(GetParam()); }
    Input InputKind() const { return std::get<1>(GetParam()); }
    bool AppendCertificate() const { return std::get<2>(GetParam()); }

    // Every test signs the same BesData. That lets the checks compare against its SHA-256 and its
    // exact bytes.
    SignResult Sign(void* keyContext) const { return SignAs(InputKind(), keyContext, BesData, AppendCertificate()); }
    std::optional<std::string> DetachedContent() const
    {
        // Only EmbeddedData carries the content inside the signature. DetachedData and HashValue
        // both give a detached signature, so verifiers must be handed BesData separately.
        return InputKind() == Input::EmbeddedData ? std::nullopt : std::optional(BesData);
    }
    // What a verifier must be given when the signature does not carry the certificate.
    X509* CertificateForVerifier() const { return AppendCertificate() ? nullptr : Keys().Certificate(KeyType()); }

    // Scratch directory for the files the openssl tool reads.
    TempDir FWork;
};

TEST_P(CadesBesTest, VerifiesWithTheOpenSslTool)
{
    auto key = MakeKeyContext(Keys(), KeyType());
    const SignResult result = Sign(key.get());

    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    EXPECT_TRUE(
        OpenSslToolVerifies(FWork.Path(), result.Der, Keys().CaFile(), DetachedContent(), CertificateForVerifier()));
}

TEST_P(CadesBesTest, VerifiesWithTheApiAndFailsForOtherContent)
{
    auto key = MakeKeyContext(Keys(), KeyType());
    const SignResult result = Sign(key.get());

    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    EXPECT_TRUE(ApiVerifies(result.Der, Keys().CaCertificate(), DetachedContent(), CertificateForVerifier()));
    // The wrong-content check applies only to detached signatures. An embedded signature brings
    // its own content, so there is nothing outside it to swap.
    if (DetachedContent()) {
        EXPECT_FALSE(ApiVerifies(result.Der, Keys().CaCertificate(), BesData + "x", CertificateForVerifier()));
    }
}

TEST_P(CadesBesTest, CarriesTheCadesBesAttributesAndNoTimeStamps)
{
    auto key = MakeKeyContext(Keys(), KeyType());
    const SignResult result = Sign(key.get());
    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    CmsPtr cms = ParseSignedData(result.Der);
    ASSERT_NE(nullptr, cms);
    CMS_SignerInfo* signer = OnlySigner(cms.get());
    ASSERT_NE(nullptr, signer);

    // The messageDigest must be SHA-256 of BesData for every input kind, including HashValue,
    // where the library is given only the hash.
    EXPECT_EQ(Sha256Of(BesData), SignedOctets(signer, NID_pkcs9_messageDigest));
    EXPECT_TRUE(HasSignedAttribute(signer, NID_pkcs9_contentType));
    EXPECT_TRUE(HasValidSigningTime(signer));
    EXPECT_TRUE(NamesSigningCertificate(signer, Keys().Certificate(KeyType())));
    EXPECT_FALSE(HasSignedAttribute(signer, NID_id_smime_aa_ets_contentTimestamp));
    // CMS_unsigned_get_attr_count gives -1 when the unsigned attribute set is absent and 0 when it
    // is present but empty. So -1 also rules out an empty set.
    EXPECT_EQ(-1, CMS_unsigned_get_attr_count(signer)) << "no unsigned attributes in CAdES-BES";
}

TEST_P(CadesBesTest, HoldsTheContentAndCertificateOnlyAsAsked)
{
    auto key = MakeKeyContext(Keys(), KeyType());
    const SignResult result = Sign(key.get());
    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    CmsPtr cms = ParseSignedData(result.Der);
    ASSERT_NE(nullptr, cms);

    // CMS_get0_content returns the address of the content pointer. For a detached signature the
    // pointer it points to is null.
    ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
    ASSERT_NE(nullptr, content);
    if (DetachedContent()) {
        EXPECT_EQ(nullptr, *content);
    } else {
        ASSERT_NE(nullptr, *content);
        EXPECT_EQ(BesData, std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(*content)),
                                       static_cast<std::size_t>(ASN1_STRING_length(*content))));
    }
    CertificatesPtr certificates(CMS_get1_certs(cms.get()));
    const int expected = AppendCertificate() ? 1 : 0;
    // CMS_get1_certs returns null when the signature holds no certificates. That case counts as
    // zero.
    EXPECT_EQ(expected, certificates == nullptr ? 0 : sk_X509_num(certificates.get()));
    if (AppendCertificate()) {
        // X509_cmp gives 0 only for the same certificate. The appended one must be the signer's
        // own.
        EXPECT_EQ(0, X509_cmp(Keys().Certificate(KeyType()), sk_X509_value(certificates.get(), 0)));
    }
}

INSTANTIATE_TEST_SUITE_P(KeysInputsCertificates, CadesBesTest,
                         testing::Combine(testing::Values(TestKeyType::P256, TestKeyType::Rsa2048),
                                          testing::Values(Input::EmbeddedData, Input::DetachedData, Input::HashValue),
                                          testing::Bool()),
                         [](const auto& info) {
                             // Each test name joins the key type name, the input name and a
                             // certificate suffix with underscores.
                             return std::string(TestKeyTypeName(std::get<0>(info.param))) + "_" +
                                    InputName(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) ? "_WithCertificate" : "_WithoutCertificate");
                         });

}  // namespace
}  // namespace korvel::test
