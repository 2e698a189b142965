// korvelctl signs with DSTU 4145 keys that an independent tool (the Bouncy Castle helper) made, in
// a PKCS#12, a PKCS#8 and a JKS file; the helper verifies what it prints.

#include "SignEnvironment.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/DstuHelper.h"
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

}  // namespace
}  // namespace korvel

#endif
