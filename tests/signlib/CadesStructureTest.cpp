// The library assembles its SignedData itself: for the same inputs and the same signing time it
// must be the encoding OpenSSL's CMS encoder makes, element for element (byte for byte with
// RSA's deterministic signatures), and `openssl cms -verify -cades` must accept it.

#include "ReferenceSignedData.h"
#include "SignatureChecks.h"

#include "fixtures/CmsVerification.h"
#include "fixtures/TempDir.h"
#include "fixtures/TimeStampAuthority.h"
#include "signlib/SignLibrary.h"

#include <gtest/gtest.h>

#include <tuple>

namespace korvel::test {
namespace {

using namespace std::string_literals;
const std::string StructureData = "Korvel \x00\x01\xff compares encodings\r\n"s;

// The library's own signing-time value goes to the reference. With the same time on both sides, a
// difference can only come from the encoding and not from the clock. This returns null when the
// attribute is missing.
const ASN1_TYPE* SigningTimeOf(CMS_SignerInfo* signer)
{
    const int index = CMS_signed_get_attr_by_NID(signer, NID_pkcs9_signingTime, -1);
    return index < 0 ? nullptr : X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(signer, index), 0);
}

// Signs with the library, makes the reference from the same inputs and the signature's own
// signing time and tokens, and compares the two.
void ExpectSameEncodingAsReference(TestKeyType keyType, Input input, bool appendCertificate)
{
    // The keys are shared by all tests, so the reference is built with the very key and
    // certificate the library signed with.
    const TestSigningKeys& keys = SharedSigningKeys();
    auto key = MakeKeyContext(keys, keyType);
    const SignResult result = SignAs(input, key.get(), StructureData, appendCertificate);
    ASSERT_EQ(EU_ERROR_NONE, result.Code);
    CmsPtr cms = ParseSignedData(result.Der);
    ASSERT_NE(nullptr, cms);
    CMS_SignerInfo* signer = OnlySigner(cms.get());
    ASSERT_NE(nullptr, signer);

    ReferenceInputs inputs;
    inputs.Key = keys.Key(keyType);
    inputs.Certificate = keys.Certificate(keyType);
    inputs.Sha256 = Sha256Of(StructureData);
    // Only embedded signatures carry the content. Detached and hash-value signatures leave
    // Embedded unset, as the library's output does.
    if (input == Input::EmbeddedData)
        inputs.Embedded = StructureData;
    inputs.AppendCertificate = appendCertificate;
    inputs.SigningTime = SigningTimeOf(signer);
    // Tokens are copied from the library's signature because a fresh query would give different
    // tokens. In CAdES-BES runs without time-stamps both are empty optionals.
    inputs.ContentTimeStamp = SignedSequence(signer, NID_id_smime_aa_ets_contentTimestamp);
    inputs.SignatureTimeStamp = UnsignedSequence(signer, NID_id_smime_aa_timeStampToken);
    const std::string reference = ReferenceSignedData(inputs);
    ASSERT_FALSE(reference.empty());

    // RSA signatures here are deterministic, so the whole DER must match byte for byte. P-256
    // signature values differ on every signing, so for both key types the match is checked element
    // for element through DerOutline, each side given its own signature value.
    if (keyType == TestKeyType::Rsa2048) {
        EXPECT_EQ(reference, result.Der);
    }
    CmsPtr referenceCms = ParseSignedData(reference);
    ASSERT_NE(nullptr, referenceCms);
    EXPECT_EQ(DerOutline(reference, SignatureValue(OnlySigner(referenceCms.get()))),
              DerOutline(result.Der, SignatureValue(signer)));

    // And a relying party that checks the CAdES attributes accepts it.
    const TempDir work;
    CmsVerifyOptions options;
    if (input != Input::EmbeddedData)
        options.Detached = StructureData;
    // The verifier needs the signer's certificate handed separately only when the signature does
    // not carry it.
    options.ExtraCertificate = appendCertificate ? nullptr : inputs.Certificate;
    // Asks the verifier to also check the CAdES signed attributes, not just the CMS signature.
    options.Cades = true;
    const CmsVerification verification = VerifyCms(result.Der, keys.CaFile(), work.Path(), options);
    EXPECT_TRUE(verification.Verified) << verification.Error;
}

class CadesStructureTest : public testing::TestWithParam<std::tuple<TestKeyType, Input, bool>> {
protected:
    void SetUp() override
    {
        SetSignType(EU_SIGN_TYPE_CADES_BES);
        SetContentTimeStamp(false);
    }

    InitializedLibrary FLibrary;
};

TEST_P(CadesStructureTest, EncodesAsOpenSslsCmsEncoderDoes)
{
    const auto [keyType, input, appendCertificate] = GetParam();
    ExpectSameEncodingAsReference(keyType, input, appendCertificate);
}

INSTANTIATE_TEST_SUITE_P(KeysInputsCertificates, CadesStructureTest,
                         testing::Combine(testing::Values(TestKeyType::P256, TestKeyType::Rsa2048),
                                          testing::Values(Input::EmbeddedData, Input::DetachedData, Input::HashValue),
                                          testing::Bool()),
                         [](const auto& info) {
                             return std::string(TestKeyTypeName(std::get<0>(info.param))) + "_" +
                                    InputName(std::get<1>(info.param)) +
                                    (std::get<2>(info.param) ? "_WithCertificate" : "_WithoutCertificate");
                         });

class CadesStructureTimeStampTest : public testing::TestWithParam<TestKeyType> {
protected:
    void SetUp() override
    {
        // The authority must be started before its port is given to the library.
        FAuthority.Start();
        SetTimeStampServer(true, "127.0.0.1", std::to_string(FAuthority.Port()));
        SetSignType(EU_SIGN_TYPE_CADES_T);
        SetContentTimeStamp(true);
    }
    void TearDown() override
    {
        // Puts back the thread's runtime parameters, which outlive this test's library, so later
        // tests on this thread do not try to reach a stopped authority or ask for time-stamps.
        SetTimeStampServer(false, "", "");
        SetSignType(EU_SIGN_TYPE_CADES_BES);
        SetContentTimeStamp(false);
    }

    InitializedLibrary FLibrary;
    TempDir FWork;
    // Members are built in declaration order, so FWork exists before the authority is given its
    // path.
    TimeStampAuthority FAuthority{FWork.Path()};
};

TEST_P(CadesStructureTimeStampTest, BothTimeStampsEncodeAsOpenSslsCmsEncoderDoes)
{
    // An embedded signature with its certificate, carrying both tokens: the content's as a signed
    // attribute and the signature's as an unsigned one.
    ExpectSameEncodingAsReference(GetParam(), Input::EmbeddedData, true);
}

INSTANTIATE_TEST_SUITE_P(Keys, CadesStructureTimeStampTest, testing::Values(TestKeyType::P256, TestKeyType::Rsa2048),
                         [](const auto& info) { return std::string(TestKeyTypeName(info.param)); });

}  // namespace
}  // namespace korvel::test
