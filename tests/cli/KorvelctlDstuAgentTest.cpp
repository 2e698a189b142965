// The agent with a DSTU 4145 key that an independent tool made: it activates the key and answers the
// server's SIGN and SIGN_HASH requests with signatures that the Bouncy Castle helper verifies.

#include "fixtures/AgentEnvironment.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/DstuHelper.h"
#include "fixtures/RedisServer.h"
#include "fixtures/TempDir.h"
#include "foundation/Base64.h"
#include "signlib/dstu/GostHash.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>

#if defined(KORVEL_JAVA)

namespace korvel {
namespace {

using json = nlohmann::json;
using test::ProcessResult;

const std::string DstuContent = "Договір поставки № 17";

std::string ReadBytes(const std::filesystem::path& AFile)
{
    std::ifstream in(AFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The certificate's serial number in upper-case hexadecimal, as the agent names the key.
std::string SerialOf(const std::string& ACertificateDer)
{
    const auto* der = reinterpret_cast<const unsigned char*>(ACertificateDer.data());
    X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(ACertificateDer.size()));
    BIGNUM* number = certificate ? ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr) : nullptr;
    char* hex = number ? BN_bn2hex(number) : nullptr;
    const std::string serial = hex ? hex : "";
    OPENSSL_free(hex);
    BN_free(number);
    X509_free(certificate);
    return serial;
}

class KorvelctlDstuAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FEnvironment = std::make_unique<test::AgentEnvironment>(FDir.Path() / "environment", REAL_SIGN_LIBRARY);
        ASSERT_EQ(test::RunDstuHelper({"make-key", "6", FDir.Path().string()}).ExitCode, 0);
        FSerial = SerialOf(ReadBytes(File("cert.der")));
        ASSERT_FALSE(FSerial.empty());
        FIdentify = std::make_unique<test::RedisSubscriber>(FEnvironment->Redis(), "korvel_database_identify");
    }

    std::filesystem::path File(const std::string& AName) const { return FDir.Path() / AName; }

    ProcessResult Send(const std::string& AType, const std::string& AData) const
    {
        return test::RunProcess(
            KORVELCTL_PATH, {"server", "send", FClientId, AType, "--serial", FSerial, "--data", AData, "--data-only"});
    }

    bool HelperVerifies(const ProcessResult& ARun, const std::string& ADetached = {}) const
    {
        EXPECT_EQ(ARun.ExitCode, 0) << ARun.Err;
        if (ARun.ExitCode != 0 || ARun.Out.size() < 2)
            return false;
        std::ofstream(File("signature.p7s"), std::ios::binary) << Base64Decode(ARun.Out.substr(0, ARun.Out.size() - 1));
        std::vector<std::string> args = {"verify-cms", File("cert.der").string(), File("signature.p7s").string()};
        if (!ADetached.empty()) {
            std::ofstream(File("data"), std::ios::binary) << ADetached;
            args.push_back(File("data").string());
        }
        const ProcessResult result = test::RunDstuHelper(args);
        EXPECT_EQ(result.ExitCode, 0) << result.Err;
        return result.ExitCode == 0;
    }

    test::TempDir FDir;
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder() + "programdata/"};
    test::EnvGuard FLogFolder{"KORVEL_LOG_DIR", FDir.Folder() + "log/"};
    test::EnvGuard FConfigFolder{"XDG_CONFIG_HOME", FDir.Folder() + "config/"};
    test::EnvGuard FRuntimeFolder{"XDG_RUNTIME_DIR", FDir.Folder()};
    test::EnvGuard FPassword{"KORVEL_TEST_PASSWORD", "korvel"};
    std::unique_ptr<test::AgentEnvironment> FEnvironment;
    std::unique_ptr<test::RedisSubscriber> FIdentify;
    std::string FSerial;
    std::string FClientId;
};

TEST_F(KorvelctlDstuAgentTest, ActivatesTheKeyAndAnswersSignRequestsWithSignaturesTheHelperVerifies)
{
    test::ChildProcess agent(KORVELCTL_PATH, {"agent", "--key", "--creator", FEnvironment->AuthorityName(), "--file",
                                              File("key.p12").string(), "--password-env", "KORVEL_TEST_PASSWORD"});
    const auto announcements = FIdentify->WaitFor(1, 30000);
    ASSERT_EQ(announcements.size(), 1u) << agent.Wait(1000).Err;
    const json identify = json::parse(announcements[0], nullptr, true, false);
    EXPECT_EQ(identify["serial"], FSerial);
    FClientId = identify["client_id"];

    EXPECT_TRUE(HelperVerifies(Send("SIGN", Base64EncodeLine(DstuContent))));
    const auto digest =
        signlib::TGostHash::Of({reinterpret_cast<const std::uint8_t*>(DstuContent.data()), DstuContent.size()});
    EXPECT_TRUE(
        HelperVerifies(Send("SIGN_HASH", Base64EncodeLine(std::string(digest.begin(), digest.end()))), DstuContent));
}

}  // namespace
}  // namespace korvel

#endif
