// The agent's environment in this process: config.ini leads the program to each local server, the
// demo keys are what their records say, and a signer over the real signing library, set up as an
// agent sets it up, loads a demo key and signs with a time stamp of the local authority.

#include "fixtures/AgentEnvironment.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/CmsVerification.h"
#include "fixtures/TempDir.h"
#include "foundation/Base64.h"
#include "foundation/HttpClient.h"
#include "foundation/Log.h"
#include "foundation/Param.h"
#include "signing/Sign.h"
#include "signlib/SignLibrary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/pkcs12.h>

#include <set>
#include <sstream>

namespace korvel {
namespace {

using test::AgentEnvironment;
using test::DemoKey;

// Program data, logs and the config home all point into the test's temp folder. TearDown resets
// the static state of TSign and TLog so that the next test starts without a loaded library or an
// open log.
class AgentEnvironmentTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        TSign::ResetForTests();
        TLog::ResetForTests();
    }

    test::TempDir FDir;
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder() + "programdata/"};
    test::EnvGuard FLogDir{"KORVEL_LOG_DIR", FDir.Folder()};
    test::EnvGuard FConfigHome{"XDG_CONFIG_HOME", FDir.Folder() + "config"};
};

std::string Fetched(const std::string& AUrl)
{
    // Reports a failed request with its URL and still returns whatever body was written, which may
    // be empty. The 10 is passed to HttpGetToStream as given.
    std::ostringstream body;
    EXPECT_TRUE(HttpGetToStream(AUrl, body, 10)) << AUrl;
    return body.str();
}

std::string CommonNameOf(X509* ACertificate)
{
    // The buffer is zeroed first. If the subject has no common name, X509_NAME_get_text_by_NID
    // writes nothing and the result is an empty string. Longer names are cut to fit 256 bytes.
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(ACertificate), NID_commonName, name, sizeof name);
    return name;
}

TEST_F(AgentEnvironmentTest, ConfigLeadsTheProgramToEachLocalServer)
{
    AgentEnvironment environment(FDir.Path() / "environment", "/opt/korvel/libkorvelsign.so");

    EXPECT_EQ(TParam::FileName(), FDir.Folder() + "programdata/config.ini");
    EXPECT_EQ(TParam::GetRedisHost(), "127.0.0.1");
    EXPECT_EQ(TParam::GetRedisTestHost(), "127.0.0.1");
    EXPECT_EQ(TParam::GetRedisPort(), environment.RedisPort());
    // PING shows that a Redis server really answers on the configured port.
    EXPECT_EQ(test::RedisCommand(TParam::GetRedisPort(), {"PING"}), "PONG");
    EXPECT_EQ(TParam::GetSignLibrary(), "/opt/korvel/libkorvelsign.so");

    // Fetched by the program's own HTTPS client, which trusts only TLS_CA_FILE beside the system.
    for (const std::string& web : {TParam::GetWebUrl(), TParam::GetWebTestUrl()}) {
        SCOPED_TRACE(web);
        // Both the web URL and the test web URL serve the same one-entry authority list. It points
        // its time-stamp service at the local TSA port and is served with the signing CA bundle.
        const auto list = nlohmann::json::parse(Fetched(web + "/certs/cas.json"));
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["issuerCNs"], nlohmann::json::array({environment.AuthorityName()}));
        EXPECT_EQ(list[0]["tspAddress"], "127.0.0.1");
        EXPECT_EQ(list[0]["tspAddressPort"], std::to_string(environment.TsaPort()));
        EXPECT_EQ(Fetched(web + "/certs/CACertificates.p7b"), test::Pkcs7Bundle({environment.SigningCaCertificate()}));
    }
    EXPECT_TRUE(HttpGetToFile(TParam::GetApiUrl(), ""));
}

TEST_F(AgentEnvironmentTest, SignLibraryIsLeftAsItIsWhenNoneIsGiven)
{
    // The program-data folder is created so config.ini can be written before the environment
    // exists. Built without a library argument, the environment leaves SIGN_LIBRARY as it was.
    std::filesystem::create_directories(FDir.Path() / "programdata");
    TParam::WriteValue("SIGN_LIBRARY", "kept.so");
    AgentEnvironment environment(FDir.Path() / "environment");
    EXPECT_EQ(TParam::GetSignLibrary(), "kept.so");
}

TEST_F(AgentEnvironmentTest, RefusesToStartWithoutAProgramDataFolder)
{
    // This inner guard overrides the fixture's value for this test only.
    test::EnvGuard unnamed("KORVEL_PROGRAMDATA", "");
    try {
        AgentEnvironment environment(FDir.Path() / "environment");
        FAIL() << "started without a program-data folder";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("KORVEL_PROGRAMDATA"), std::string::npos) << error.what();
    }
    // The constructor throws before it creates anything, so the environment folder is never made.
    EXPECT_FALSE(std::filesystem::exists(FDir.Path() / "environment"));
}

TEST_F(AgentEnvironmentTest, DemoKeysOpenWithThePasswordAndAreWhatTheirRecordsSay)
{
    AgentEnvironment environment(FDir.Path() / "environment");
    environment.MakeKeys(2);
    // MakeKeys adds to the keys made before and returns all of them, so 2 and then 5 give 7.
    const std::vector<DemoKey>& keys = environment.MakeKeys(5);
    ASSERT_EQ(keys.size(), 7u);
    EXPECT_EQ(test::ReadFileBytes(environment.PasswordFile()), environment.Password());
    const auto ca = test::ParseCertificate(test::ReadFileBytes(environment.SigningCaFile()));
    EXPECT_EQ(CommonNameOf(ca.get()), environment.AuthorityName());

    std::set<std::string> serials;
    std::set<std::filesystem::path> files;
    for (const DemoKey& key : keys) {
        SCOPED_TRACE(key.File);
        serials.insert(key.Serial);
        files.insert(key.File);
        EXPECT_EQ(key.File.parent_path(), environment.Folder() / "keys");
        // The wrong password must fail to open the file, and only the environment's password opens
        // it.
        EXPECT_EQ(test::OpenPkcs12(test::ReadFileBytes(key.File), "wrong").Key, nullptr);
        const test::OpenedPkcs12 opened = test::OpenPkcs12(test::ReadFileBytes(key.File), environment.Password());
        ASSERT_NE(opened.Key, nullptr);
        EXPECT_EQ(EVP_PKEY_get_base_id(opened.Key.get()), EVP_PKEY_EC);
        EXPECT_EQ(test::CertificateSerialHex(opened.Certificate.get()), key.Serial);
        EXPECT_EQ(CommonNameOf(opened.Certificate.get()), key.CommonName);
        // Each certificate verifies under the signing CA's public key, and each file holds just
        // one certificate in its chain.
        EXPECT_EQ(X509_verify(opened.Certificate.get(), X509_get0_pubkey(ca.get())), 1);
        EXPECT_EQ(opened.ChainLength, 1);
    }
    // The set sizes show that serials and files are unique across all the keys.
    EXPECT_EQ(serials.size(), keys.size());
    EXPECT_EQ(files.size(), keys.size());
    EXPECT_EQ(keys[0].CommonName, "Шевченко Тарас Григорович");
}

TEST_F(AgentEnvironmentTest, SignerSetUpAsAnAgentLoadsADemoKeyAndSignsWithATimeStamp)
{
    AgentEnvironment environment(FDir.Path() / "environment", REAL_SIGN_LIBRARY);
    const DemoKey key = environment.MakeKeys(1)[0];

    // The library must be started before InitialKey. This follows the agent's order.
    TSign::InitialLibrary();
    TPrivateKey settings;
    settings.pkIsFile = true;
    settings.pkCreatorName = environment.AuthorityName();
    settings.pkFileName = key.File.string();
    settings.pkPassword = environment.Password();
    TSign sign;
    ASSERT_TRUE(sign.InitialKey(settings));
    EXPECT_EQ(sign.CertInfo().Serial, key.Serial);
    EXPECT_EQ(sign.CertInfo().SubjFullName, key.CommonName);

    // CAdES-T signing asks the local TSA once.
    const std::string signature = sign.SignData(Base64EncodeLine("Договір № 1"), EU_SIGN_TYPE_CADES_T, 0);
    ASSERT_NE(signature, "");
    EXPECT_EQ(environment.Tsa().QueryCount(), 1u);
    // Asked when the key loaded; that answer still holds for the signature.
    EXPECT_EQ(environment.Ocsp().QueryCount(), 1u);
    const test::CmsVerification verified =
        test::VerifyCms(Base64Decode(signature), environment.SigningCaFile(), FDir.Path());
    ASSERT_TRUE(verified.Verified) << verified.Error;
    EXPECT_EQ(verified.Content, "Договір № 1");
}

// Loads a key as the agent does; false when the signer refuses it, with its message in AError.
bool LoadAsAgent(const AgentEnvironment& AEnvironment, const DemoKey& AKey, std::string& AError)
{
    TPrivateKey settings;
    settings.pkIsFile = true;
    settings.pkCreatorName = AEnvironment.AuthorityName();
    settings.pkFileName = AKey.File.string();
    settings.pkPassword = AEnvironment.Password();
    TSign sign;
    try {
        return sign.InitialKey(settings);
    } catch (const std::exception& AException) {
        AError = AException.what();
        return false;
    }
}

TEST_F(AgentEnvironmentTest, TheAuthorityOcspServerKeepsTheRevokedKeyOutAndLetsTheUnknownOneIn)
{
    AgentEnvironment environment(FDir.Path() / "environment", REAL_SIGN_LIBRARY);
    TSign::InitialLibrary();
    std::string error;

    // The revoked key is refused with the revocation message. The unknown key still loads, because
    // its status is not required here.
    EXPECT_FALSE(LoadAsAgent(environment, environment.RevokedKey(), error));
    EXPECT_NE(error.find("Сертифікат відкликано"), std::string::npos) << error;
    EXPECT_TRUE(LoadAsAgent(environment, environment.UnknownKey(), error)) << error;
    // Each load asked the OCSP server once.
    EXPECT_EQ(environment.Ocsp().QueryCount(), 2u);
}

TEST_F(AgentEnvironmentTest, WithTheStatusRequiredTheUnknownKeyStaysOutAndTheGoodOneLoads)
{
    AgentEnvironment environment(FDir.Path() / "environment", REAL_SIGN_LIBRARY);
    const DemoKey key = environment.MakeKeys(1)[0];
    // OCSP_STATUS_REQUIRED is written before the library starts and any key loads. With it set, an
    // unknown status refuses the key, while the demo key, with a known status, loads.
    TParam::WriteValue("OCSP_STATUS_REQUIRED", "true");
    TSign::InitialLibrary();
    std::string error;

    EXPECT_FALSE(LoadAsAgent(environment, environment.UnknownKey(), error));
    EXPECT_NE(error.find("Статус сертифіката невідомий"), std::string::npos) << error;
    EXPECT_TRUE(LoadAsAgent(environment, key, error)) << error;
}

}  // namespace
}  // namespace korvel
