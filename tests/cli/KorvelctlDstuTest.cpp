// korvelctl signs with DSTU 4145 keys that an independent tool (the Bouncy Castle helper) made, in
// a PKCS#12, a PKCS#8 and a JKS file, and in the forms the Ukrainian authorities issue; the helper
// verifies what it prints.

#include "SignEnvironment.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/DstuHelper.h"
#include "fixtures/UaKeyContainers.h"
#include "foundation/Base64.h"
#include "signlib/dstu/GostHash.h"

#include <fstream>
#include <iterator>

#if defined(KORVEL_JAVA)

namespace korvel {
namespace {

using test::ProcessResult;

class KorvelctlDstuTest : public test::SignEnvironment {
protected:
    void SetUp() override { ASSERT_EQ(test::RunDstuHelper({"make-key", "6", FFolder.Path().string()}).ExitCode, 0); }

    std::filesystem::path File(const std::string& AName) const { return FFolder.Path() / AName; }

    ProcessResult Sign(const std::string& AKeyFile, const std::vector<std::string>& AOptions) const
    {
        std::vector<std::string> args = {"sign",
                                         "--creator",
                                         test::TestCreator,
                                         "--file",
                                         File(AKeyFile).string(),
                                         "--password-env",
                                         "KORVEL_TEST_PASSWORD",
                                         "--signature-only"};
        args.insert(args.end(), AOptions.begin(), AOptions.end());
        return test::RunProcess(KORVELCTL_PATH, args);
    }

    // The helper's verdict on a printed signature; ADetached: the data beside it.
    bool HelperVerifies(const ProcessResult& ARun, const std::string& ADetached = {}) const
    {
        if (ARun.ExitCode != 0 || ARun.Out.empty())
            return false;
        const std::string der = Base64Decode(ARun.Out.substr(0, ARun.Out.size() - 1));
        std::ofstream(File("signature.p7s"), std::ios::binary) << der;
        std::vector<std::string> args = {"verify-cms", File("cert.der").string(), File("signature.p7s").string()};
        if (!ADetached.empty()) {
            std::ofstream(File("data"), std::ios::binary) << ADetached;
            args.push_back(File("data").string());
        }
        const ProcessResult result = test::RunDstuHelper(args);
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        return result.ExitCode == 0;
    }

    test::EnvGuard FPassword{"KORVEL_TEST_PASSWORD", "korvel"};
};

TEST_F(KorvelctlDstuTest, EveryContainerSignsCadesBesThatTheHelperVerifies)
{
    // The PKCS#8 file carries its certificate beside the key, as a PEM text.
    std::ifstream key(File("key.pk8"), std::ios::binary), certificate(File("cert.der"), std::ios::binary);
    const std::string keyDer(std::istreambuf_iterator<char>(key), {});
    const std::string certificateDer(std::istreambuf_iterator<char>(certificate), {});
    std::ofstream(File("key.pem")) << "-----BEGIN PRIVATE KEY-----\n"
                                   << Base64EncodeLine(keyDer) << "\n-----END PRIVATE KEY-----\n"
                                   << "-----BEGIN CERTIFICATE-----\n"
                                   << Base64EncodeLine(certificateDer) << "\n-----END CERTIFICATE-----\n";

    for (const char* file : {"key.p12", "key.pem", "key.jks"}) {
        const ProcessResult run = Sign(file, {"--sign-type", "1"});
        EXPECT_EQ(run.ExitCode, 0) << file << ": " << run.Err;
        EXPECT_TRUE(HelperVerifies(run)) << file;
    }
}

TEST_F(KorvelctlDstuTest, SignatureTypeFourAsksTheAuthoritysTimeStampServer)
{
    const std::size_t before = FTsa.QueryCount();

    const ProcessResult run = Sign("key.p12", {});

    EXPECT_TRUE(HelperVerifies(run)) << run.Err;
    EXPECT_GE(FTsa.QueryCount() - before, 1u);
}

TEST_F(KorvelctlDstuTest, AHashIsAGost34311Value)
{
    const std::string contract = "Договір № 17";
    const auto digest =
        signlib::TGostHash::Of({reinterpret_cast<const std::uint8_t*>(contract.data()), contract.size()});

    const ProcessResult run = Sign("key.p12", {"--sign-type", "1", "--hash", "--data",
                                               Base64EncodeLine(std::string(digest.begin(), digest.end()))});

    EXPECT_TRUE(HelperVerifies(run, contract)) << run.Err;
}

// The signer's key (named domain m = 257) and a key-agreement key beside it, as Bouncy Castle made
// them; a form writes the container under test from them.
struct TIssuedKeys {
    std::string Signer;
    std::string SignerCertificate;
    std::string Agreement;
    std::string AgreementCertificate;
};

struct TIssuedForm {
    const char* Name;
    std::string (*Write)(const TIssuedKeys&);
    bool CertificatesInStore;
    const char* FileName = "issued.key";
};

void PrintTo(const TIssuedForm& AForm, std::ostream* AOut)
{
    *AOut << AForm.Name;
}

using test::UaCurveForm;

// The key-agreement key first, then the signing key, each with its certificate.
std::vector<test::UaKeyEntry> TwoKeys(const TIssuedKeys& AKeys)
{
    return {{test::RawDstuPrivateKeyInfo(AKeys.Agreement, UaCurveForm::Named), AKeys.AgreementCertificate},
            {test::RawDstuPrivateKeyInfo(AKeys.Signer, UaCurveForm::Named), AKeys.SignerCertificate}};
}

const TIssuedForm IssuedForms[] = {
    {"RawNamedDer",
     [](const TIssuedKeys& AKeys) {
         return test::RawDstuPrivateKeyInfo(AKeys.Signer, UaCurveForm::Named) + AKeys.SignerCertificate;
     },
     false},
    {"RawExplicitWithTablePem",
     [](const TIssuedKeys& AKeys) {
         return test::PemText("PRIVATE KEY",
                              test::RawDstuPrivateKeyInfo(AKeys.Signer, UaCurveForm::ExplicitWithTable)) +
                test::PemText("CERTIFICATE", AKeys.SignerCertificate);
     },
     false},
    {"RawExplicitBigEndianDer",
     [](const TIssuedKeys& AKeys) {
         return test::RawDstuPrivateKeyInfo(AKeys.Signer, UaCurveForm::Explicit, true) + AKeys.SignerCertificate;
     },
     false},
    {"GostPbes2Der",
     [](const TIssuedKeys& AKeys) {
         return test::GostEncryptedKeyInfo(test::RawDstuPrivateKeyInfo(AKeys.Signer, UaCurveForm::Named), "korvel") +
                AKeys.SignerCertificate;
     },
     false},
    {"GostPbes2Pem",
     [](const TIssuedKeys& AKeys) {
         return test::PemText(
                    "ENCRYPTED PRIVATE KEY",
                    test::GostEncryptedKeyInfo(
                        test::RawDstuPrivateKeyInfo(AKeys.Signer, UaCurveForm::ExplicitWithTable), "korvel")) +
                test::PemText("CERTIFICATE", AKeys.SignerCertificate);
     },
     false},
    {"GostPkcs12TwoKeys", [](const TIssuedKeys& AKeys) { return test::GostPkcs12(TwoKeys(AKeys), "korvel"); }, false},
    {"GostPkcs12TwoKeysCertificatesInStore",
     [](const TIssuedKeys& AKeys) {
         return test::GostPkcs12({{test::RawDstuPrivateKeyInfo(AKeys.Agreement, UaCurveForm::Named), ""},
                                  {test::RawDstuPrivateKeyInfo(AKeys.Signer, UaCurveForm::Named), ""}},
                                 "korvel");
     },
     true},
    {"JksTwoKeys", [](const TIssuedKeys& AKeys) { return test::JksWithKeys(TwoKeys(AKeys), "korvel"); }, false},
    // Under its usual name the agent reads it as a key store and picks the entry by its certificate.
    {"JksTwoKeysNamedJks", [](const TIssuedKeys& AKeys) { return test::JksWithKeys(TwoKeys(AKeys), "korvel"); }, false,
     "Key-6.jks"},
    {"AesPbes2AroundRawKey",
     [](const TIssuedKeys& AKeys) {
         return test::AesEncryptedKeyInfo(test::RawDstuPrivateKeyInfo(AKeys.Signer, UaCurveForm::Named), "korvel") +
                AKeys.SignerCertificate;
     },
     false},
};

class KorvelctlIssuedKeyTest : public KorvelctlDstuTest, public ::testing::WithParamInterface<TIssuedForm> {
protected:
    void SetUp() override
    {
        KorvelctlDstuTest::SetUp();
        const std::filesystem::path agreement = File("agreement");
        std::filesystem::create_directories(agreement);
        ASSERT_EQ(test::RunDstuHelper({"make-key", "6", agreement.string(), "agreement"}).ExitCode, 0);
        FKeys = {test::ReadFileBytes(File("key.pk8")), test::ReadFileBytes(File("cert.der")),
                 test::ReadFileBytes(agreement / "key.pk8"), test::ReadFileBytes(agreement / "cert.der")};
    }

    TIssuedKeys FKeys;
};

// CAdES-BES over data, CAdES-T (the default type, time-stamped) over data and over a hash.
TEST_P(KorvelctlIssuedKeyTest, SignsBesAndTimeStampedSignaturesTheHelperVerifies)
{
    const TIssuedForm& form = GetParam();
    std::ofstream(File(form.FileName), std::ios::binary) << form.Write(FKeys);
    if (form.CertificatesInStore) {
        const std::filesystem::path store = FFolder.Path() / "Korvel" / "Certificates";
        std::filesystem::create_directories(store);
        std::ofstream(store / "signer.cer", std::ios::binary) << FKeys.SignerCertificate;
        std::ofstream(store / "agreement.cer", std::ios::binary) << FKeys.AgreementCertificate;
    }
    const std::string data = "Договір № 17";
    const auto digest = signlib::TGostHash::Of({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
    const std::size_t stampsBefore = FTsa.QueryCount();

    const ProcessResult bes = Sign(form.FileName, {"--sign-type", "1"});
    EXPECT_TRUE(HelperVerifies(bes)) << bes.Err;
    const ProcessResult stamped = Sign(form.FileName, {});
    EXPECT_TRUE(HelperVerifies(stamped)) << stamped.Err;
    const ProcessResult hash =
        Sign(form.FileName, {"--hash", "--data", Base64EncodeLine(std::string(digest.begin(), digest.end()))});
    EXPECT_TRUE(HelperVerifies(hash, data)) << hash.Err;
    EXPECT_GE(FTsa.QueryCount() - stampsBefore, 2u);
}

INSTANTIATE_TEST_SUITE_P(Forms, KorvelctlIssuedKeyTest, ::testing::ValuesIn(IssuedForms),
                         [](const ::testing::TestParamInfo<TIssuedForm>& AInfo) { return AInfo.param.Name; });

}  // namespace
}  // namespace korvel

#endif
