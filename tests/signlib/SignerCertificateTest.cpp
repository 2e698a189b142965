// The signer certificate's validity period and key usage, checked before anything is signed.

#include "SignatureChecks.h"

#include "fixtures/CertificateMaker.h"
#include "foundation/TextCodec.h"
#include "signlib/SignLibrary.h"

#include <gtest/gtest.h>

namespace korvel::test {
namespace {

struct CertificateCase {
    const char* Name;
    std::vector<std::pair<int, std::string>> Extensions;
    long ValidFrom;
    long ValidTo;
    unsigned long Code;
};

std::vector<CertificateCase> Cases()
{
    // Valid from a day back to thirty days ahead, so the period holds now; Expired ended a day ago
    // and NotYetValid starts a day ahead, each one day outside it.
    const long from = -OneDay;
    const long to = 30 * OneDay;
    // A certificate with no key usage or with nonRepudiation alone may sign here, while one
    // listing only keyEncipherment and keyAgreement gives EU_ERROR_CERT_KEY_USAGE.
    return {
        {"DigitalSignature", {{NID_key_usage, "critical,digitalSignature"}}, from, to, EU_ERROR_NONE},
        {"NonRepudiationOnly", {{NID_key_usage, "critical,nonRepudiation"}}, from, to, EU_ERROR_NONE},
        {"NoKeyUsage", {}, from, to, EU_ERROR_NONE},
        {"EnciphermentOnly",
         {{NID_key_usage, "critical,keyEncipherment,keyAgreement"}},
         from,
         to,
         EU_ERROR_CERT_KEY_USAGE},
        {"Expired", {{NID_key_usage, "critical,digitalSignature"}}, -30 * OneDay, -OneDay, EU_ERROR_CERT_TIME_INVALID},
        {"NotYetValid", {{NID_key_usage, "critical,digitalSignature"}}, OneDay, to, EU_ERROR_CERT_TIME_INVALID},
    };
}

// Lets gtest show a case by its name in failure messages instead of its raw bytes.
void PrintTo(const CertificateCase& c, std::ostream* out)
{
    *out << c.Name;
}

class SignerCertificateTest : public testing::TestWithParam<CertificateCase> {
protected:
    void SetUp() override
    {
        // Per-thread parameters set before each case: plain CAdES-BES without a content time
        // stamp.
        SetSignType(EU_SIGN_TYPE_CADES_BES);
        SetContentTimeStamp(false);
    }

    // Keeps the library started for the whole case; as a member it outlives every sign call in the
    // test body.
    InitializedLibrary FLibrary;
};

TEST_P(SignerCertificateTest, SigningIsAllowedOnlyByAValidSigningCertificate)
{
    const auto& c = GetParam();
    KeyPtr key = MakeEcKey();
    CertificateSpec spec;
    spec.CommonName = "Підписувач";
    spec.SubjectKey = key.get();
    spec.Extensions = c.Extensions;
    spec.ValidFrom = c.ValidFrom;
    spec.ValidTo = c.ValidTo;
    // Self-signed: no issuer is given and the subject key signs it.
    CertificatePtr certificate = MakeCertificate(spec, nullptr, key.get());
    signlib::TPrivateKeyContext context;
    // release hands the key and certificate over to the context, which then owns and frees them;
    // the local pointers are left empty so nothing is freed twice.
    context.Key.reset(key.release());
    context.Certificate.reset(certificate.release());

    // Both entry points must give the same code: the data is signed embedded with the certificate
    // appended, the hash is SHA-256 of the same data.
    const SignResult data = SignData(&context, "data", false, true);
    const SignResult hash = SignHash(&context, Sha256Of("data"), true);

    EXPECT_EQ(data.Code, c.Code);
    EXPECT_EQ(hash.Code, c.Code);
    // A refused signing leaves no signature and an accepted one returns one.
    EXPECT_EQ(data.Der.empty(), c.Code != EU_ERROR_NONE);
}

INSTANTIATE_TEST_SUITE_P(Certificates, SignerCertificateTest, testing::ValuesIn(Cases()),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(SignerCertificateErrors, HaveUkrainianDescriptions)
{
    // The descriptions come back in the ANSI code page, so they are turned into UTF-8 before being
    // compared with the UTF-8 literals.
    EXPECT_EQ(AnsiToUtf8(EUGetErrorLangDesc(EU_ERROR_CERT_TIME_INVALID, EU_LANG_UA)),
              "Термін дії сертифіката закінчився або не настав");
    EXPECT_EQ(AnsiToUtf8(EUGetErrorLangDesc(EU_ERROR_CERT_KEY_USAGE, EU_LANG_UA)),
              "Сертифікат не призначений для підпису");
}

}  // namespace
}  // namespace korvel::test
