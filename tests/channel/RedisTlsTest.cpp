// The channel through TLS against real redis-servers with certificates of a test CA: the agent's
// subscription, its reply connections and the business server's end all go through it; a server
// whose certificate is not trusted for the host asked for, or that wants a client certificate the
// agent does not give, is refused and the refusal logged.

#include "channel/RedisChannel.h"
#include "channel/RedisLogin.h"
#include "channel/RedisTlsContext.h"
#include "channel/ServerPeer.h"
#include "foundation/AppConfig.h"
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"
#include "foundation/Param.h"
#include "foundation/ProcessState.h"
#include "foundation/WorkerPool.h"

#include "fixtures/ChildProcess.h"
#include "fixtures/RedisServer.h"
#include "fixtures/TempDir.h"
#include "fixtures/TestCertificates.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using test::ServerIdentity;
using test::WaitUntil;

const std::string AgentId = "{5D1C0A2B-7E6F-4A3B-9C8D-0E1F2A3B4C5D}";

// Each test starts a redis-server over TLS with `StartServer`, points the channel at it through
// `TParam` values, and checks either the agent's reply or the refusal text found in the exception
// and the log.
class RedisTlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is reset and `FLog` attached to it, so each test reads only the lines written
        // since its own start.
        TLog::ResetForTests();
        TLog::AttachWindowLines(FLog);
        AppConfig() = {"1.2.3.4", AgentId};
        UnloadRequested = false;
        TRedisChannel::SetPacing(50ms, 50ms);
    }

    // `UnloadRequested` stays raised while the shared worker pool drains, then is lowered before
    // the channel, the TLS context and the log are reset; the case loop below calls this together
    // with `SetUp` between cases.
    void TearDown() override
    {
        UnloadRequested = true;
        TWorkerPool::Shared().WaitIdle();
        UnloadRequested = false;
        TRedisChannel::ResetForTests();
        TRedisTlsContext::ResetForTests();
        TLog::ResetForTests();
    }

    std::unique_ptr<test::RedisServer> StartServer(ServerIdentity AIdentity, bool ARequireClientCertificate) const
    {
        // Certificate and key come from the chosen identity, while the CA file is always the test
        // CA's; the server runs for as long as the returned pointer is held.
        const auto files = FCertificates.For(AIdentity);
        auto server = std::make_unique<test::RedisServer>(test::RedisTlsFiles{
            files.Certificate, files.PrivateKey, FCertificates.CaFile(), ARequireClientCertificate});
        server->WriteConfig();
        return server;
    }

    // The agent's end: every request is answered on its key's channel with its data turned round.
    static void StartAgent()
    {
        TRedisChannel::Setup(
            false, AgentId,
            [](const std::string&, const std::string& ASN, const std::string& ATypeMsg, const std::string& AKey,
               const std::string& AData, bool, std::int64_t) {
                // The reply keeps the request's SN and type and reverses the data, so "QUJDRA=="
                // comes back as "==ARDJUQ".
                TRedisChannel::SendData(TRedisChannel::ChannelPrefix + AKey, ASN, ATypeMsg, AKey,
                                        std::string(AData.rbegin(), AData.rend()), false);
            },
            nullptr);
        // Subscribing only after `Setup` means the handler above is in place before any request
        // can arrive.
        TRedisChannel::SubScribeChannel(false);
    }

    // A SIGN request from the business server's end, and the data of the agent's reply; nothing
    // when no reply came.
    static std::optional<std::string> SignRoundTrip()
    {
        const TServerPeer server(false, "TLS_TEST");
        TServerRequest request = TServerRequest::New("SIGN");
        request.Data = "QUJDRA==";
        // With 50 attempts and a 50 ms pause each, this waits at least 2.5 s, and longer when
        // requests time out; a refused connection throws out of `Request` instead of being
        // retried.
        for (int attempt = 0; attempt < 50; ++attempt) {  // until the agent's subscription is in place
            const auto outcome = server.Request(AgentId, request, 3s);
            // Receivers > 0 means a subscriber took the request, so there is no retry; a missing
            // reply then gives nullopt.
            if (outcome.Receivers > 0)
                return outcome.Reply ? std::optional(outcome.Reply->Data) : std::nullopt;
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    test::TempDir FDir;
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder() + "Korvel/"};
    test::EnvGuard FLogDir{"KORVEL_LOG_DIR", FDir.Folder()};
    // Members initialize in declaration order, so both folders exist before `FCertificates` is
    // built on the certs folder.
    bool FMadeFolders = std::filesystem::create_directories(FDir.Path() / "Korvel") &&
                        std::filesystem::create_directories(FDir.Path() / "certs");
    test::TestCertificates FCertificates{FDir.Path() / "certs"};
    // Shared with the log through `AttachWindowLines` in `SetUp`; the tests search its text for
    // refusals.
    std::shared_ptr<TLogWindowLines> FLog = std::make_shared<TLogWindowLines>();
};

TEST_F(RedisTlsTest, TheServersCertificateMustBeTrustedForTheHostAskedFor)
{
    struct TCase {
        const char* Name;
        ServerIdentity Identity;
        std::string Host;
        bool TrustTestCa;  // REDIS_TLS_CA_FILE: the test CA, or empty for the system's store
        bool RequireClientCertificate;
        bool GiveClientCertificate;
        std::string Refusal;  // empty: the round trip works
    };
    // Refusal holds a substring expected both in the thrown exception and in the agent's log; an
    // empty one means the reversed reply "==ARDJUQ" is expected.
    const TCase cases[] = {
        {"trusted, by address", ServerIdentity::Trusted, "127.0.0.1", true, false, false, ""},
        {"trusted, by name", ServerIdentity::Trusted, "localhost", true, false, false, ""},
        {"client certificate asked for and given", ServerIdentity::Trusted, "127.0.0.1", true, true, true, ""},
        {"client certificate given unasked", ServerIdentity::Trusted, "127.0.0.1", true, false, true, ""},
        {"another CA", ServerIdentity::SelfSigned, "127.0.0.1", true, false, false,
         "не прийнято: self-signed certificate"},
        {"the system's store only", ServerIdentity::Trusted, "127.0.0.1", false, false, false,
         "не прийнято: self-signed certificate in certificate chain"},
        {"another address", ServerIdentity::OtherHost, "127.0.0.1", true, false, false,
         "не прийнято: IP address mismatch"},
        {"another name", ServerIdentity::OtherHost, "localhost", true, false, false, "не прийнято: hostname mismatch"},
        {"expired", ServerIdentity::Expired, "127.0.0.1", true, false, false, "не прийнято: certificate has expired"},
        {"client certificate asked for, not given", ServerIdentity::Trusted, "127.0.0.1", true, true, false,
         "вимагає сертифікат клієнта (REDIS_TLS_CERT_FILE)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case gets its own server, which is destroyed at the end of the iteration, after the
        // channel has been reset.
        const auto server = StartServer(c.Identity, c.RequireClientCertificate);
        // The same host is written under both keys, so the name or address checked against the
        // certificate is the one the case gives.
        for (const char* key : {"REDIS_HOST", "REDIS_TEST_HOST"})
            TParam::WriteValue(key, c.Host);
        TParam::WriteValue("REDIS_TLS_CA_FILE", c.TrustTestCa ? FCertificates.CaFile().string() : "");
        // Certificate and key are either given together or both left empty.
        TParam::WriteValue("REDIS_TLS_CERT_FILE",
                           c.GiveClientCertificate ? FCertificates.Client().Certificate.string() : "");
        TParam::WriteValue("REDIS_TLS_KEY_FILE",
                           c.GiveClientCertificate ? FCertificates.Client().PrivateKey.string() : "");
        StartAgent();
        if (c.Refusal.empty()) {
            EXPECT_EQ(SignRoundTrip(), "==ARDJUQ");
        } else {
            try {
                SignRoundTrip();
                ADD_FAILURE() << "the server's end was not refused";
            } catch (const std::exception& error) {
                // Only a substring is matched, so the text around the refusal may change freely.
                EXPECT_NE(std::string(error.what()).find(c.Refusal), std::string::npos) << error.what();
            }
            // The agent's subscription is refused the same way, and says so in the log.
            EXPECT_TRUE(WaitUntil([&] { return FLog->Text().find(c.Refusal) != std::string::npos; }, 5000))
                << FLog->Text();
            // Besides the refusal, the agent has to log the loss of its connection under its own
            // id.
            EXPECT_NE(FLog->Text().find("Зник зв'язок для \"" + AgentId + "\""), std::string::npos) << FLog->Text();
        }
        // Between cases the state is reset by hand; the fixture's own `TearDown` runs once more
        // after the last case.
        TearDown();
        SetUp();
    }
}

TEST_F(RedisTlsTest, KorvelctlActsAsTheBusinessServerThroughTls)
{
    const auto server = StartServer(ServerIdentity::Trusted, true);
    TParam::WriteValue("REDIS_TLS_CERT_FILE", FCertificates.Client().Certificate.string());
    TParam::WriteValue("REDIS_TLS_KEY_FILE", FCertificates.Client().PrivateKey.string());
    StartAgent();
    // A working round trip proves the agent is subscribed before the external process sends its
    // request.
    ASSERT_EQ(SignRoundTrip(), "==ARDJUQ");  // the agent's subscription is in place

    // "QUJD" reversed by the agent is "DJUQ", and with --data-only the process prints just that
    // data and a newline.
    const test::ProcessResult run =
        test::RunProcess(KORVELCTL_PATH, {"server", "send", AgentId, "SIGN", "--data", "QUJD", "--data-only"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, "DJUQ\n");
}

// The server asks for a client certificate, so every connection here presents the client pair
// written above.
TEST_F(RedisTlsTest, TheNextConnectionResumesTheSession)
{
    const auto server = StartServer(ServerIdentity::Trusted, true);
    TParam::WriteValue("REDIS_TLS_CERT_FILE", FCertificates.Client().Certificate.string());
    TParam::WriteValue("REDIS_TLS_KEY_FILE", FCertificates.Client().PrivateKey.string());
    // Each connection is closed before the next opens, as a reply connection is.
    EXPECT_FALSE(OpenRedisConnection(false, "FIRST")->ResumedTls());
    // Each later connection is expected to resume the TLS session; `Ping` shows the resumed
    // connection still carries commands.
    for (const char* name : {"SECOND", "THIRD", "FOURTH"}) {
        const auto next = OpenRedisConnection(false, name);
        EXPECT_TRUE(next->ResumedTls()) << name;
        next->Ping();
    }
}

TEST_F(RedisTlsTest, ARenewedCaFileIsTakenWithoutARestart)
{
    const auto server = StartServer(ServerIdentity::Trusted, false);
    const std::string caFile = FDir.Folder() + "redis-ca.pem";
    // The CA file first holds the self-signed certificate, which does not vouch for the trusted
    // server, so the first connection is refused.
    std::filesystem::copy_file(FCertificates.For(ServerIdentity::SelfSigned).Certificate, caFile);
    TParam::WriteValue("REDIS_TLS_CA_FILE", caFile);
    EXPECT_THROW(OpenRedisConnection(false, "BEFORE"), ERedisConnectionError);

    // Overwriting the same path with the test CA, and resetting nothing, has to be enough for the
    // next connection to succeed, so the file is read again.
    std::filesystem::copy_file(FCertificates.CaFile(), caFile, std::filesystem::copy_options::overwrite_existing);
    EXPECT_NO_THROW(OpenRedisConnection(false, "AFTER")->Ping());
}

TEST_F(RedisTlsTest, APlainConnectionToATlsPortFailsInTime)
{
    const auto server = StartServer(ServerIdentity::Trusted, false);
    // A plain client against a TLS port gets no Redis answer; the test checks that it gives up
    // with an error rather than hanging.
    TParam::WriteValue("REDIS_TLS", "false");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(OpenRedisConnection(false, "PLAIN"), std::runtime_error);
    // The 3 s margin over `RedisCommandTimeout` bounds how long the failed attempt may take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, RedisCommandTimeout + 3s);
}

}  // namespace
}  // namespace korvel
