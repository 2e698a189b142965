// Runs the built korvelctl (KORVELCTL_PATH) as the business server against an agent channel run in this process.

#include "channel/ChannelState.h"
#include "channel/Envelope.h"
#include "channel/RedisChannel.h"
#include "foundation/AppConfig.h"
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"
#include "foundation/Param.h"
#include "foundation/ProcessState.h"
#include "foundation/WorkerPool.h"

#include "ChannelTestGround.h"
#include "fixtures/ChildProcess.h"
#include "fixtures/RedisServer.h"
#include "fixtures/TempDir.h"
#include "fixtures/TextLines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <mutex>
#include <regex>

namespace korvel {
namespace {

using json = nlohmann::json;
using test::Lines;
using test::ProcessResult;
using test::WaitUntil;

// A fixed client id in braced upper-case GUID form; the agent runs under it and every korvelctl
// call names it.
const std::string ServerClientId = "{1A2B3C4D-0000-4111-8222-333344445555}";
// The agent's own channel: korvelctl's requests reach the agent here, and the subscriber count on
// it shows whether the agent is listening.
const std::string ServerOwnChannel = "korvel_database_" + ServerClientId;
// Matches the key korvelctl invents for a request: a braced GUID with upper-case hex digits.
const std::regex GuidForm("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");

// Runs the korvelctl binary at KORVELCTL_PATH to completion and returns its exit code and captured
// stdout and stderr.
ProcessResult Korvelctl(const std::vector<std::string>& AArgs)
{
    return test::RunProcess(KORVELCTL_PATH, AArgs);
}

// What the agent saw of a request, as it answers it in the tests.
struct SeenRequest {
    std::string TypeMsg;
    std::string Serial;
    std::string Key;
    std::string Data;
    bool IncludeTimeStamp = true;
    std::int64_t SignType = 0;
};

// The Redis server, temp folder and helpers come from ChannelTestGround; the agent runs inside
// this process through TRedisChannel, while korvelctl runs as a child process.
class KorvelctlServerTest : public test::ChannelTestGround {
protected:
    void SetUp() override { ChannelTestGround::SetUp(); }

    // Subscribes the agent's channel; AAnswer replies to every request.
    void StartAgent(std::function<void(const SeenRequest&)> AAnswer, bool ATestMode = false)
    {
        // Setup registers the client id and a request handler, with no re-identification handler.
        // The handler records each request before answering, so a test can inspect it even when
        // AAnswer stays silent.
        TRedisChannel::Setup(
            ATestMode, ServerClientId,
            [this, AAnswer](const std::string&, const std::string& ASN, const std::string& ATypeMsg,
                            const std::string& AKey, const std::string& AData, bool AIncludeTimeStamp,
                            std::int64_t ASignType) {
                const SeenRequest seen{ATypeMsg, ASN, AKey, AData, AIncludeTimeStamp, ASignType};
                {
                    std::lock_guard lock(FMutex);
                    FSeen.push_back(seen);
                }
                AAnswer(seen);
            },
            nullptr);
        TRedisChannel::SubScribeChannel(false);
        // Waits for the subscription to be live on Redis: a request published before the agent
        // subscribes would never reach it.
        ASSERT_TRUE(WaitUntil([&] { return Subscribers(ServerOwnChannel) == 1; }));
    }

    // The agent's usual answer: a reply that tells what it saw.
    static void AnswerWhatWasSeen(const SeenRequest& ASeen)
    {
        // The reply data joins timestamp flag, sign type, serial and data with '|'. A VERSION sent
        // with --serial SN1 and no data yields "1|4|SN1|": the flag prints as 1 and the sign type
        // is the 4 korvelctl sends by default.
        const std::string data = std::to_string(ASeen.IncludeTimeStamp) + "|" + std::to_string(ASeen.SignType) + "|" +
                                 ASeen.Serial + "|" + ASeen.Data;
        // The reply goes to the channel named by ChannelPrefix plus the request's key, where
        // korvelctl waits for the answer to that key.
        TRedisChannel::SendData(TRedisChannel::ChannelPrefix + ASeen.Key, ASeen.Serial, ASeen.TypeMsg, ASeen.Key, data,
                                false);
    }

    int Subscribers(const std::string& AChannel) const
    {
        // PUBSUB NUMSUB answers with the channel name and then its subscriber count; the count is
        // the text after the first newline of the fixture's reply.
        const std::string reply = FRedis.Command({"PUBSUB", "NUMSUB", AChannel});
        return std::stoi(reply.substr(reply.find('\n') + 1));
    }

    std::vector<SeenRequest> Seen()
    {
        std::lock_guard lock(FMutex);
        return FSeen;
    }

    // Sets KORVEL_LOG_DIR to the temp folder while the fixture lives, so the korvelctl child
    // processes inherit it; FDir belongs to the base class, which is built first.
    test::EnvGuard FLogDir{"KORVEL_LOG_DIR", FDir.Folder()};
    std::mutex FMutex;
    std::vector<SeenRequest> FSeen;
};

TEST_F(KorvelctlServerTest, SendPrintsTheAgentsReplyAsOneLine)
{
    StartAgent(AnswerWhatWasSeen);
    // Only the serial is given; the key is left to korvelctl, which must invent it in GUID form.
    const ProcessResult run = Korvelctl({"server", "send", ServerClientId, "VERSION", "--serial", "SN1"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;

    ASSERT_EQ(Seen().size(), 1u);
    const SeenRequest request = Seen()[0];
    EXPECT_EQ(request.TypeMsg, "VERSION");
    EXPECT_EQ(request.Serial, "SN1");
    EXPECT_TRUE(std::regex_match(request.Key, GuidForm)) << request.Key;

    // Without --data-only, korvelctl prints the whole reply envelope as one JSON line.
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 1u) << run.Out;
    const json reply = json::parse(lines[0]);
    EXPECT_EQ(reply["message_type"], "VERSION");
    EXPECT_EQ(reply["client_id"], ServerClientId);
    EXPECT_EQ(reply["key"], request.Key);
    // The checksum is MessageChecksum of the key, tying the reply to the request's key.
    EXPECT_EQ(reply["checksum"], MessageChecksum(request.Key));
    EXPECT_EQ(reply["data"], "1|4|SN1|");
    EXPECT_EQ(reply["is_request"], false);
}

TEST_F(KorvelctlServerTest, SendCarriesTheSigningOptionsAndDataOnlyPrintsTheData)
{
    StartAgent(AnswerWhatWasSeen);
    const struct {
        std::vector<std::string> Args;
        std::string Expected;  // the agent's flag, sign type, serial and data
    } cases[] = {
        {{"SIGN", "--serial", "SN1", "--data", "QUJD"}, "1|4|SN1|QUJD"},
        {{"SIGN", "--data", "ДАНІ", "--cades", "16", "--no-content-timestamp"}, "0|16||ДАНІ"},
        {{"sign_hash", "--data", "aGFzaA==", "--cades", "null"}, "1|4||aGFzaA=="},
        {{"SIGN", "--cades", "1", "--data", "x"}, "1|1||x"},
    };
    // --no-content-timestamp turns the flag to 0, --cades 16 becomes the sign type, and without
    // --serial the serial stays empty; --cades null leaves the default 4, and the data passes
    // through unchanged, Cyrillic included.
    for (const auto& c : cases) {
        std::vector<std::string> args{"server", "send", ServerClientId};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        // --data-only makes korvelctl print only the reply's data field plus a newline.
        args.push_back("--data-only");
        const ProcessResult run = Korvelctl(args);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out, c.Expected + "\n") << c.Args[0];
    }
}

TEST_F(KorvelctlServerTest, SendConnectsInTheModeThatDebugChooses)
{
    // Only the user of the chosen mode can log in: the other mode's password is wrong.
    TParam::WriteValue("DEBUG", "true");
    TParam::WriteValue("REDIS_PASSWORD", "d3Jvbmc=");
    // The agent runs in test mode and so logs in as the test user; with DEBUG true, korvelctl does
    // the same and gets its answer.
    StartAgent(AnswerWhatWasSeen, true);
    const ProcessResult test = Korvelctl({"server", "send", ServerClientId, "LOG", "--data-only", "--timeout", "5"});
    EXPECT_EQ(test.ExitCode, 0) << test.Err;

    TParam::WriteValue("DEBUG", "false");
    // With DEBUG false, korvelctl logs in as the production user with REDIS_PASSWORD, which Redis
    // refuses, so it exits 1 with WRONGPASS in its error.
    const ProcessResult production = Korvelctl({"server", "send", ServerClientId, "LOG", "--timeout", "5"});
    EXPECT_EQ(production.ExitCode, 1);
    EXPECT_NE(production.Err.find("WRONGPASS"), std::string::npos) << production.Err;
}

// The agent's own answers: the log in base64 lines of 76 characters, empty data for a key it does not hold, and
// silence for a VERSION of such a key.
TEST_F(KorvelctlServerTest, SendPrintsTheLogAsOneBase64LineAndFailsOnAnEmptyOrMissingReply)
{
    // Exactly 76 characters, the line length of the agent's base64 log.
    const std::string logLine(76, 'Q');
    StartAgent([&](const SeenRequest& ASeen) {
        // LOG gets two full lines and a short tail joined by CRLF, VERSION gets no answer at all,
        // and every other type gets empty data.
        std::string data;
        if (ASeen.TypeMsg == "LOG")
            data = logLine + "\r\n" + logLine + "\r\nQUJD";
        else if (ASeen.TypeMsg == "VERSION")
            return;
        // Replies go to the key's channel with an empty serial.
        TRedisChannel::SendData(TRedisChannel::ChannelPrefix + ASeen.Key, "", ASeen.TypeMsg, ASeen.Key, data, false);
    });
    // LOG prints the three parts as one line with the CRLFs gone; SIGN and sign_hash with empty
    // reply data exit 1 naming the serial; the unanswered VERSION times out after 1 s, and the
    // message goes on to say which types the agent answers.
    const struct {
        std::vector<std::string> Args;
        int ExitCode;
        std::string Out;
        std::string Err;  // a part of stderr
    } cases[] = {
        {{"LOG", "--serial", "SN1", "--data-only"}, 0, logLine + logLine + "QUJD\n", ""},
        {{"SIGN", "--serial", "NOKEY", "--data", "QUJD", "--data-only"}, 1, "", "агент не має активного ключа NOKEY"},
        {{"sign_hash", "--serial", "NOKEY", "--data", "QUJD", "--data-only"},
         1,
         "",
         "агент не має активного ключа NOKEY"},
        {{"VERSION", "--serial", "NOKEY", "--timeout", "1"},
         1,
         "",
         "немає відповіді за 1 с (на VERSION і LOG агент відповідає"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"server", "send", ServerClientId};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const ProcessResult run = Korvelctl(args);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Args[0] << ": " << run.Err;
        EXPECT_EQ(run.Out, c.Out) << c.Args[0];
        // find of an empty string returns 0, so the LOG case passes whatever stderr holds.
        EXPECT_NE(run.Err.find(c.Err), std::string::npos) << c.Args[0] << ": " << run.Err;
    }
}

TEST_F(KorvelctlServerTest, SendWithoutAnAgentTimesOut)
{
    // No agent is started, so nothing listens on the own channel; korvelctl waits its 1 s, exits 1
    // with empty stdout and adds that the channel has no listener.
    const ProcessResult run = Korvelctl({"server", "send", ServerClientId, "VERSION", "--timeout", "1"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Out.empty()) << run.Out;
    EXPECT_NE(run.Err.find("немає відповіді за 1 с"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("(канал " + ServerOwnChannel + " ніхто не слухає)"), std::string::npos) << run.Err;
}

TEST_F(KorvelctlServerTest, SendRefusesAReplyWithAWrongChecksum)
{
    StartAgent([this](const SeenRequest& ASeen) {
        // The checksum is taken over the key with an extra "x", so key and checksum disagree.
        const json forged{{"message_type", ASeen.TypeMsg},
                          {"key", ASeen.Key},
                          {"checksum", MessageChecksum(ASeen.Key + "x")},
                          {"data", "forged"},
                          {"is_request", false}};
        // Published through the fixture's own Redis client rather than TRedisChannel, so the bad
        // checksum goes out as written.
        FRedis.Publish(TRedisChannel::ChannelPrefix + ASeen.Key, forged.dump());
    });
    const ProcessResult run = Korvelctl({"server", "send", ServerClientId, "VERSION", "--timeout", "5"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Out.empty()) << run.Out;
    EXPECT_NE(run.Err.find("checksum is not correct"), std::string::npos) << run.Err;
}

TEST_F(KorvelctlServerTest, SendReportsAnUnreachableServer)
{
    // With the server stopped, korvelctl cannot connect; it exits 1 and its error carries its own
    // prefix.
    FRedis.Stop();
    const ProcessResult run = Korvelctl({"server", "send", ServerClientId, "VERSION", "--timeout", "1"});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("korvelctl server: "), std::string::npos) << run.Err;
}

TEST_F(KorvelctlServerTest, WatchPrintsAnnouncementsAndAcknowledgesIdentifications)
{
    StartAgent(AnswerWhatWasSeen);
    // Both subscribers start before watch, so the acknowledgement and all four announcements are
    // captured.
    test::RedisSubscriber ownChannel(FRedis, ServerOwnChannel);
    test::RedisSubscriber identifyChannel(FRedis, TRedisChannel::IdentifyChannel);
    // --count 2 ends watch after two printed announcements, and --ack makes it acknowledge
    // identifications on the agent's own channel.
    test::ChildProcess watch(KORVELCTL_PATH, {"server", "watch", "--ack", "--count", "2"});
    // Two subscribers means watch is listening: the test's identifyChannel and watch itself.
    ASSERT_TRUE(WaitUntil([&] { return Subscribers(TRedisChannel::IdentifyChannel) == 2; }));

    // Two bad texts, one not JSON and one IDENTIFY with checksum "0"; watch reports each on stderr
    // and prints neither.
    FRedis.Publish(TRedisChannel::IdentifyChannel, "not json");
    FRedis.Publish(TRedisChannel::IdentifyChannel,
                   json{{"message_type", "IDENTIFY"}, {"key", "{K}"}, {"checksum", "0"}, {"is_request", true}}.dump());
    // Deactivate announces SN2 and AddSubScribe announces SN1 with a fresh pending key; these are
    // the two lines watch prints.
    TRedisChannel::Deactivate("SN2");
    TRedisChannel::AddSubScribe("SN1", "[{\"a\":1}]");
    const auto published = identifyChannel.WaitFor(4);
    ASSERT_EQ(published.size(), 4u);
    // The fourth message is the IDENTIFY, after the two bad texts and the DEACTIVATE.
    const std::string pendingKey = json::parse(published[3])["key"];

    const ProcessResult run = watch.Wait();
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 2u) << run.Out;
    EXPECT_EQ(json::parse(lines[0])["message_type"], "DEACTIVATE");
    EXPECT_EQ(json::parse(lines[0])["serial"], "SN2");
    EXPECT_EQ(json::parse(lines[1])["message_type"], "IDENTIFY");
    EXPECT_EQ(json::parse(lines[1])["key"], pendingKey);
    EXPECT_EQ(Lines(run.Err).size(), 2u) << "both bad texts are reported: " << run.Err;

    // The acknowledgement from watch reaches the agent, which drops SN1 from its pending
    // identifications.
    EXPECT_TRUE(WaitUntil([] { return !ChannelState().FIdentifyList.Find("SN1"); }));
    // A DEACTIVATE is not acknowledged, so the first message on the own channel is the IDENTIFY's.
    const auto acknowledgements = ownChannel.WaitFor(1);
    ASSERT_FALSE(acknowledgements.empty());
    const json acknowledgement = json::parse(acknowledgements[0]);
    EXPECT_EQ(acknowledgement["message_type"], "IDENTIFY");
    EXPECT_EQ(acknowledgement["key"], pendingKey);
    EXPECT_EQ(acknowledgement["checksum"], MessageChecksum(pendingKey));
    EXPECT_EQ(acknowledgement["is_request"], false);
}

TEST_F(KorvelctlServerTest, WatchEndsOnAStopSignal)
{
    // Each signal gets a fresh watch, and the identify channel's subscriber count must fall back
    // to zero before the next round starts.
    for (const int signal : {SIGINT, SIGTERM}) {
        test::ChildProcess watch(KORVELCTL_PATH, {"server", "watch"});
        ASSERT_TRUE(WaitUntil([&] { return Subscribers(TRedisChannel::IdentifyChannel) == 1; }));
        watch.Signal(signal);
        EXPECT_EQ(watch.Wait(10000).ExitCode, 0) << "signal " << signal;
        ASSERT_TRUE(WaitUntil([&] { return Subscribers(TRedisChannel::IdentifyChannel) == 0; }));
    }
}

TEST_F(KorvelctlServerTest, BadUsageExitsWithTwo)
{
    // Each is malformed: no subcommand, an unknown one, send without a message type, a zero or
    // suffixed timeout, a non-numeric --cades, --serial missing its value, an extra argument, a
    // negative --count and an unknown option.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"server"},
             {"server", "fly"},
             {"server", "send", ServerClientId},
             {"server", "send", ServerClientId, "VERSION", "--timeout", "0"},
             {"server", "send", ServerClientId, "VERSION", "--timeout", "1s"},
             {"server", "send", ServerClientId, "SIGN", "--cades", "four"},
             {"server", "send", ServerClientId, "SIGN", "--serial"},
             {"server", "send", ServerClientId, "SIGN", "extra"},
             {"server", "watch", "--count", "-1"},
             {"server", "watch", "--verbose"},
         }) {
        const ProcessResult run = Korvelctl(args);
        EXPECT_EQ(run.ExitCode, 2) << args.back();
        EXPECT_TRUE(run.Out.empty());
        // Usage errors exit 2 with nothing on stdout, unlike the runtime failures above, which
        // exit 1.
        EXPECT_NE(run.Err.find("usage: korvelctl server"), std::string::npos) << run.Err;
    }
}

}  // namespace
}  // namespace korvel
