/*
 * Drives TRedisChannel, the agent's side of the Redis channel, against the fixture's real Redis
 * server. The fixture wires in two handlers. One records each request as type, serial, key and
 * data joined by '|', after an optional delay. The other records serial and key and republishes an
 * IDENTIFY. Tests then publish envelopes on the own channel or call SendData, AddSubScribe,
 * Deactivate and RunPingAndReconnectRedis, and check the recorded requests, the messages on Redis,
 * the connected clients and the log. SetPacing shortens the periodic renewals and
 * re-identifications so they happen within a test.
 */
#include "channel/RedisChannel.h"
#include "channel/ChannelState.h"
#include "channel/Envelope.h"
#include "channel/RedisConnection.h"
#include "channel/RedisLogin.h"
#include "foundation/AppConfig.h"
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"
#include "foundation/Param.h"
#include "foundation/ProcessState.h"
#include "foundation/TextCodec.h"
#include "foundation/WorkerPool.h"

#include "ChannelTestGround.h"
#include "fixtures/RedisServer.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using test::WaitUntil;

using test::ChannelTestClientId;
using test::ChannelTestOwnChannel;

class RedisChannelTest : public test::ChannelTestGround {
protected:
    void SetUp() override
    {
        ChannelTestGround::SetUp();
        // Production mode (false); the handlers are called from channel threads, so the recorded
        // vectors are only touched under FMutex and read as locked copies.
        TRedisChannel::Setup(
            false, ChannelTestClientId,
            [this](const std::string&, const std::string& ASN, const std::string& ATypeMsg, const std::string& AKey,
                   const std::string& AData, bool, std::int64_t) {
                // FHandlerDelayMs stretches each request to act as a slow handler while renewals
                // go on.
                std::this_thread::sleep_for(std::chrono::milliseconds(FHandlerDelayMs.load()));
                std::lock_guard lock(FMutex);
                // With FKeepData false the data is dropped, so megabyte requests are not kept and
                // each entry stays like "SIGN|SN1|{KEY}|".
                FRequests.push_back(ATypeMsg + "|" + ASN + "|" + AKey + "|" + (FKeepData ? AData : std::string()));
            },
            [this](const std::string& ASN, const std::string& AKey) {
                {
                    std::lock_guard lock(FMutex);
                    FReIdentified.push_back(ASN + "|" + AKey);
                }
                // The re-identification answer republishes an IDENTIFY with the same key, which
                // the resend tests read back from the identify channel.
                TRedisChannel::SendData(TRedisChannel::IdentifyChannel, ASN, "IDENTIFY", AKey, "[{}]", true);
            });
    }

    std::vector<std::string> Requests()
    {
        std::lock_guard lock(FMutex);
        return FRequests;
    }
    std::vector<std::string> ReIdentified()
    {
        std::lock_guard lock(FMutex);
        return FReIdentified;
    }
    std::size_t LogCount(const std::string& APrefix) const
    {
        std::size_t count = 0;
        // Counts log lines containing ": " followed by the prefix, so the prefix has to match the
        // start of a message.
        std::istringstream text(FLog->Text());
        for (std::string line; std::getline(text, line);)
            count += line.find(": " + APrefix) != std::string::npos;
        return count;
    }
    std::size_t SubscriptionCount() const
    {
        // Counts Redis clients named the client id, which each subscription's connection is.
        const auto names = FRedis.ClientNames();
        return static_cast<std::size_t>(std::count(names.begin(), names.end(), ChannelTestClientId));
    }
    static std::string SignRequest(const std::string& AKey, const std::string& AData = "REFUQQ==")
    {
        // A well-formed request whose checksum is MessageChecksum of its key.
        return json{{"message_type", "SIGN"}, {"serial", "SN1"},   {"key", AKey}, {"checksum", MessageChecksum(AKey)},
                    {"data", AData},          {"is_request", true}}
            .dump();
    }
    static std::string Acknowledgement(const std::string& AKey)
    {
        return json{
            {"message_type", "IDENTIFY"}, {"key", AKey}, {"checksum", MessageChecksum(AKey)}, {"is_request", false}}
            .dump();
    }
    // Publishes until the subscription has taken one request with this key.
    bool Delivered(const std::string& AKey)
    {
        // Publishing again on every poll matters: Redis drops a publish that arrives while no
        // subscription listens, so one send could be lost during a renewal.
        return WaitUntil([&] {
            FRedis.Publish(ChannelTestOwnChannel, SignRequest(AKey));
            const auto all = Requests();
            return std::any_of(all.begin(), all.end(),
                               [&](const std::string& r) { return r.find("|" + AKey + "|") != std::string::npos; });
        });
    }

    std::atomic<int> FHandlerDelayMs{0};
    std::atomic<bool> FKeepData{true};
    std::mutex FMutex;
    std::vector<std::string> FRequests;
    std::vector<std::string> FReIdentified;
};

TEST_F(RedisChannelTest, SubscriptionHandsRequestsToTheHandler)
{
    TRedisChannel::SubScribeChannel(false);
    ASSERT_TRUE(WaitUntil([&] { return SubscriptionCount() == 1; })) << "the subscription is named the client id";
    // Utf8ToAnsi re-encodes the whole envelope, so Cyrillic data in the handler shows that the
    // channel decodes it back to UTF-8.
    FRedis.Publish(ChannelTestOwnChannel, Utf8ToAnsi(SignRequest("{K1}", "ДАНІ")));  // the server writes Windows-1251
    // Not JSON: it never reaches the handler, which is why only three requests are expected.
    FRedis.Publish(ChannelTestOwnChannel, "not json");
    FRedis.Publish(ChannelTestOwnChannel, SignRequest("{K2}"));
    const std::string large(200000, 'A');  // arrives in many pieces
    FRedis.Publish(ChannelTestOwnChannel, SignRequest("{K3}", large));

    ASSERT_TRUE(WaitUntil([&] { return Requests().size() == 3; }));
    EXPECT_EQ(Requests()[0], "SIGN|SN1|{K1}|ДАНІ") << "Cyrillic survives the Windows-1251 wire";
    EXPECT_EQ(Requests()[1], "SIGN|SN1|{K2}|REFUQQ==");
    EXPECT_EQ(Requests()[2], "SIGN|SN1|{K3}|" + large);
    // One connect line: a single connection carried all four messages.
    EXPECT_EQ(LogCount("Коннект до \"" + ChannelTestClientId + "\""), 1u);
}

TEST_F(RedisChannelTest, SendDataPublishesTheEnvelopeOnANamedConnection)
{
    // Subscribed before SendData, so the single publish is not missed.
    test::RedisSubscriber reply(FRedis, "korvel_database_{K9}");
    TRedisChannel::SendData("korvel_database_{K9}", "SN1", "sign", "{K9}", "SIGNATURE", false);

    const auto messages = reply.WaitFor(1);
    ASSERT_EQ(messages.size(), 1u);
    const json envelope = json::parse(messages[0]);
    EXPECT_EQ(envelope["message_type"], "sign");
    EXPECT_EQ(envelope["serial"], "SN1");
    EXPECT_EQ(envelope["client_id"], ChannelTestClientId);
    EXPECT_EQ(envelope["checksum"], MessageChecksum("{K9}"));
    EXPECT_EQ(envelope["data"], "SIGNATURE");
    EXPECT_EQ(envelope["is_request"], false);
}

TEST_F(RedisChannelTest, TestModeAuthenticatesAsTheTestUser)
{
    // Test mode with no handlers; only the login is checked.
    TRedisChannel::Setup(true, ChannelTestClientId, nullptr, nullptr);
    TRedisChannel::SubScribeChannel(false);
    ASSERT_TRUE(WaitUntil([&] { return SubscriptionCount() == 1; }));
    EXPECT_NE(FRedis.Command({"CLIENT", "LIST"}).find("name=" + ChannelTestClientId + " "), std::string::npos);
    const std::string list = FRedis.Command({"CLIENT", "LIST"});
    // Cuts CLIENT LIST down to the subscription's line so the user check applies to that
    // connection alone.
    const auto line = list.substr(list.find("name=" + ChannelTestClientId));
    EXPECT_NE(line.substr(0, line.find('\n')).find("user=dodoviviv"), std::string::npos);
}

TEST_F(RedisChannelTest, IdentificationStaysPendingUntilAcknowledgedAndIsResent)
{
    // With 2 ms pacing, a renewal comes about every 120 ms and a re-identification about every 180
    // ms, the sixty and ninety multiples the 500 ms case below states.
    TRedisChannel::SetPacing(2ms, 100ms);
    test::RedisSubscriber identify(FRedis, TRedisChannel::IdentifyChannel);
    TRedisChannel::SubScribeChannel(false);
    // AddSubScribe publishes an IDENTIFY with a fresh key and keeps it pending under SN1.
    TRedisChannel::AddSubScribe("SN1", "[{\"a\":1}]");
    const auto first = identify.WaitFor(1);
    ASSERT_EQ(first.size(), 1u);
    const std::string key = json::parse(first[0])["key"];
    EXPECT_EQ(ChannelState().FIdentifyList.Find("SN1"), key);
    EXPECT_EQ(LogCount("Активація ключа SN1 (" + ChannelTestClientId + ")"), 1u);

    // Starts the periodic work, which hands the pending identification to the re-identification
    // handler.
    TRedisChannel::RunPingAndReconnectRedis();
    ASSERT_TRUE(WaitUntil([&] { return ReIdentified().size() >= 2; }));
    EXPECT_EQ(ReIdentified()[0], "SN1|" + key);
    EXPECT_EQ(ReIdentified()[1], "SN1|" + key);
    ASSERT_GE(identify.WaitFor(3).size(), 3u);
    // The first message came from AddSubScribe and the later ones from the handler, all under one
    // key.
    EXPECT_EQ(json::parse(identify.WaitFor(3)[2])["key"], key) << "re-sends reuse the message key";

    // The server acknowledges on the own channel; the current subscription must be up to take it.
    ASSERT_TRUE(Delivered("{SYNC}"));
    // The acknowledgement carries the pending key and its checksum; it ends the pending state and
    // with it the resends.
    FRedis.Publish(ChannelTestOwnChannel, Acknowledgement(key));
    ASSERT_TRUE(WaitUntil([&] { return !ChannelState().FIdentifyList.Find("SN1"); }));
    const std::size_t resent = ReIdentified().size();
    std::this_thread::sleep_for(600ms);  // more than three re-identification periods
    EXPECT_EQ(ReIdentified().size(), resent);
}

TEST_F(RedisChannelTest, ReactivationReplacesTheKeyAndDeactivationStopsResends)
{
    test::RedisSubscriber identify(FRedis, TRedisChannel::IdentifyChannel);
    // Activating SN1 twice: the second key replaces the first in the pending list.
    TRedisChannel::AddSubScribe("SN1", "[]");
    TRedisChannel::AddSubScribe("SN1", "[]");
    const auto messages = identify.WaitFor(2);
    ASSERT_EQ(messages.size(), 2u);
    const std::string firstKey = json::parse(messages[0])["key"];
    const std::string secondKey = json::parse(messages[1])["key"];
    EXPECT_NE(firstKey, secondKey);
    EXPECT_EQ(ChannelState().FIdentifyList.Find("SN1"), secondKey);

    TRedisChannel::Deactivate("SN1");
    TRedisChannel::Deactivate("SN2");  // not pending: still announced
    const auto all = identify.WaitFor(4);
    ASSERT_EQ(all.size(), 4u);
    // Indexes 2 and 3 are the deactivations, after the two IDENTIFYs.
    const json deactivation = json::parse(all[2]);
    EXPECT_EQ(deactivation["message_type"], "DEACTIVATE");
    EXPECT_EQ(deactivation["data"], "SN1");
    EXPECT_EQ(deactivation["is_request"], true);
    EXPECT_EQ(json::parse(all[3])["serial"], "SN2");
    EXPECT_FALSE(ChannelState().FIdentifyList.Find("SN1"));
    EXPECT_EQ(LogCount("Деактивація ключа SN1"), 1u);

    TRedisChannel::SetPacing(2ms, 100ms);
    // Nothing is pending after Deactivate, so 600 ms of fast pacing brings no re-identification.
    TRedisChannel::RunPingAndReconnectRedis();
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(ReIdentified().empty());
}

TEST_F(RedisChannelTest, RenewalReplacesTheSubscriptionAndTheOldOneEnds)
{
    // 5 ms pacing gives a renewal about every 300 ms.
    TRedisChannel::SetPacing(5ms, 100ms);
    TRedisChannel::SubScribeChannel(false);
    ASSERT_TRUE(WaitUntil([&] { return SubscriptionCount() == 1; }));
    TRedisChannel::RunPingAndReconnectRedis();
    ASSERT_TRUE(WaitUntil([&] { return LogCount("Реконнект до \"" + ChannelTestClientId + "\"") >= 2; }));
    // The generation counter must have moved past the first subscription.
    EXPECT_GE(ChannelState().FGeneration.load(), 2);
    // Old subscriptions end at their next read time-out: at most the current one and one ending.
    EXPECT_TRUE(WaitUntil([&] { return SubscriptionCount() <= 2; }));
    EXPECT_TRUE(Delivered("{AFTER-RENEWAL}"));
}

// A subscription told to stop right after big messages were published to it, while they are still
// on their way: handed over, it unsubscribes and reads every one of them to the confirmation; told
// the program ends, it takes only what has already arrived.
TEST_F(RedisChannelTest, AReplacedSubscriptionReadsEverythingPublishedBeforeItsUnsubscribe)
{
    for (const bool handOver : {true, false}) {
        const std::string channel = ChannelTestOwnChannel + (handOver ? "-handover" : "-unload");
        std::vector<std::size_t> sizes;
        // The message handler records sizes, the second callable always answers false, the third
        // publishes four 2,000,000-byte messages, and the fourth tells whether this stop is a
        // handover.
        const TRedisConnection::TSubscriber subscriber{
            [&](const std::string&, std::string AText) { sizes.push_back(AText.size()); }, [] { return false; },
            [&] {
                for (int i = 0; i < 4; ++i)
                    FRedis.Publish(channel, std::string(2'000'000, static_cast<char>('a' + i)));
            },
            [handOver] { return handOver; }};

        // The checks that follow rely on Subscribe returning only once the subscription has ended.
        OpenRedisConnection(false, "HANDOVER")->Subscribe(channel, subscriber, 1000ms);

        // A handover must deliver all four messages whole; otherwise some may be left unread, but
        // never more than four.
        if (handOver)
            EXPECT_EQ(sizes, std::vector<std::size_t>(4, 2'000'000));
        else
            EXPECT_LE(sizes.size(), 4u);
    }
}

// A request at least once per read time-out never leaves a quiet read: the superseded subscription
// must still end, and no request may be worked twice or lost across the renewals, however big the
// requests (a superseded subscription may be in the middle of one) and however slow the handler.
class RedisChannelRenewalTest : public RedisChannelTest,
                                public testing::WithParamInterface<std::tuple<std::size_t, int>> {};

TEST_P(RedisChannelRenewalTest, UnderSteadyTrafficEachRequestIsWorkedOnceAndNoOutageIsLogged)
{
    // Six runs: 200, 500,000 and 2,000,000 bytes, each with a handler delay of 0 or 15 ms.
    const auto [size, delayMs] = GetParam();
    FHandlerDelayMs = delayMs;
    FKeepData = false;
    TRedisChannel::SetPacing(2ms, 1000ms);  // a renewal about every 120 ms, far below the read time-out
    TRedisChannel::SubScribeChannel(false);
    ASSERT_TRUE(WaitUntil([&] { return SubscriptionCount() == 1; }));
    // Renewals begin; the loop below counts them in the log.
    TRedisChannel::RunPingAndReconnectRedis();

    const std::string data(size, 'A');
    std::vector<std::string> published;
    std::size_t mostSubscriptions = 0;
    // Publishes a uniquely keyed request every 10 ms until ten renewal lines appear, sampling the
    // subscription count each time; at about 120 ms per renewal that is roughly 1.2 s of traffic.
    while (LogCount("Реконнект до") < 10) {
        published.push_back("{STEADY-" + std::to_string(published.size()) + "}");
        FRedis.Publish(ChannelTestOwnChannel, SignRequest(published.back(), data));
        mostSubscriptions = std::max(mostSubscriptions, SubscriptionCount());
        std::this_thread::sleep_for(10ms);
    }
    // A longer limit, since 2,000,000-byte requests behind a 15 ms handler drain slowly.
    ASSERT_TRUE(WaitUntil([&] { return Requests().size() >= published.size(); }, 30000)) << Requests().size();
    std::this_thread::sleep_for(200ms);  // time for a second working of any request

    std::map<std::string, int> worked;
    for (const std::string& request : Requests())
        ++worked[request.substr(request.find("{"), request.find("}") - request.find("{") + 1)];
    for (const std::string& key : published)
        EXPECT_EQ(worked[key], 1) << key;
    // Equal totals, with each key worked once, also rule out stray extra requests.
    EXPECT_EQ(Requests().size(), published.size());
    EXPECT_EQ(LogCount("Зник зв'язок для"), 0u) << FLog->Text();
    // With small requests: the current one, and briefly one or two being replaced; never one per
    // renewal. A replaced one reads what was published before its successor subscribed, which for
    // big requests outlasts these renewals many times faster than the agent's; it still ends.
    if (size < 1000) {
        EXPECT_LE(mostSubscriptions, 3u) << "superseded subscriptions kept running";
    }
    // 2 s pacing puts the next renewal about 120 s away, so the subscriptions settle to one.
    TRedisChannel::SetPacing(2s, 1000ms);  // no more renewals
    EXPECT_TRUE(WaitUntil([&] { return SubscriptionCount() == 1; }, 20000));
}

INSTANTIATE_TEST_SUITE_P(SizesAndDelays, RedisChannelRenewalTest,
                         testing::Combine(testing::Values(std::size_t{200}, std::size_t{500'000},
                                                          std::size_t{2'000'000}),
                                          testing::Values(0, 15)),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, int>>& AInfo) {
                             // Names runs like "200Bytes0ms".
                             return std::to_string(std::get<0>(AInfo.param)) + "Bytes" +
                                    std::to_string(std::get<1>(AInfo.param)) + "ms";
                         });

// After an outage the channel is back within seconds, not at the next renewal, logs the outage
// once however many attempts it takes, and re-sends the identifications that went unheard.
TEST_F(RedisChannelTest, AfterAnOutageRequestsFlowAgainAtOnceAndPendingIdentificationsAreResent)
{
    TRedisChannel::SetPacing(500ms, 100ms);  // renewal after 30 s, re-identification after 45 s
    TRedisChannel::SubScribeChannel(false);
    // Requests flow before the outage.
    ASSERT_TRUE(Delivered("{BEFORE}"));
    TRedisChannel::RunPingAndReconnectRedis();

    FRedis.Stop();
    // Exactly one outage line once the server is gone.
    ASSERT_TRUE(WaitUntil([&] { return LogCount("Зник зв'язок для") == 1; }));
    TRedisChannel::AddSubScribe("SN1", "[]");  // its IDENTIFY is lost with the server
    std::this_thread::sleep_for(1600ms);       // several attempts while the server is down
    FRedis.Start();

    // Requests flow again with no renewal due, so recovery came from reconnect attempts, as the
    // zero reconnect lines below confirm.
    EXPECT_TRUE(Delivered("{AFTER}"));
    // The IDENTIFY lost while the server was down is resent through the re-identification handler.
    EXPECT_TRUE(WaitUntil([&] { return !ReIdentified().empty(); }));
    EXPECT_EQ(LogCount("Зник зв'язок для"), 1u);
    EXPECT_EQ(LogCount("Реконнект до"), 0u);
}

TEST_F(RedisChannelTest, LostServerIsLoggedAndRequestsFlowAgainAfterTheNextRenewal)
{
    // 10 ms pacing gives a renewal about every 600 ms.
    TRedisChannel::SetPacing(10ms, 100ms);
    TRedisChannel::SubScribeChannel(false);
    ASSERT_TRUE(Delivered("{BEFORE}"));

    FRedis.Stop();
    ASSERT_TRUE(WaitUntil([&] { return LogCount("Зник зв'язок для \"" + ChannelTestClientId + "\"") >= 1; }));
    const std::string text = FLog->Text();
    const std::string lost = "Зник зв'язок для \"" + ChannelTestClientId + "\"\r\n";
    // The server's address as the log states it, with the fixture's port.
    const std::string server = "сервером 127.0.0.1:" + std::to_string(FRedis.Port());
    // Told in the user's words: the subscription broke, or the next one found no server.
    EXPECT_TRUE(text.find(lost + "З'єднання з " + server + " обірвалося") != std::string::npos ||
                text.find(lost + "Не вдалося з'єднатися з " + server) != std::string::npos)
        << text;

    FRedis.Start();
    // Restarts the periodic work with the server back, so a renewal brings a fresh subscription.
    TRedisChannel::RunPingAndReconnectRedis();
    EXPECT_TRUE(Delivered("{AFTER}"));
}

TEST_F(RedisChannelTest, PublishingToADeadServerIsLoggedAndTheKeyStaysPending)
{
    FRedis.Stop();
    TRedisChannel::AddSubScribe("SN1", "[]");
    // The failed publish is logged once with its message type, and SN1 stays pending for a later
    // resend.
    EXPECT_EQ(LogCount("SendData (IDENTIFY): "), 1u);
    EXPECT_TRUE(ChannelState().FIdentifyList.Find("SN1"));
}

TEST_F(RedisChannelTest, RefusedPasswordEndsTheSubscriptionWithTheServersMessage)
{
    // A password Redis refuses, so the subscription's login fails.
    TParam::WriteValue("REDIS_PASSWORD", "d3Jvbmc=");
    TRedisChannel::SubScribeChannel(false);
    // The failure is logged once with Redis's WRONGPASS text.
    ASSERT_TRUE(WaitUntil([&] { return LogCount("Зник зв'язок для") == 1; }));
    EXPECT_NE(FLog->Text().find("WRONGPASS"), std::string::npos);
}

// The server's refusal of a command reaches the log in the server's own words.
TEST_F(RedisChannelTest, ARefusedPingOrSubscribeIsLoggedWithTheServersMessage)
{
    struct Case {
        const char* Refused;
        std::function<void()> Start;
        std::string LinePrefix;
    };
    const std::vector<Case> cases = {
        {"-ping",
         [] {
             TRedisChannel::SetPacing(1ms, 100ms);
             TRedisChannel::RunPingAndReconnectRedis();
         },
         "PING: "},
        {"-subscribe", [] { TRedisChannel::SubScribeChannel(false); },
         "Зник зв'язок для \"" + ChannelTestClientId + "\"\r\n"},
    };
    for (const Case& c : cases) {
        // Takes the PING or SUBSCRIBE permission away from the korvel user, so the server answers
        // NOPERM.
        FRedis.Command({"ACL", "SETUSER", "korvel", "+@all", c.Refused});
        c.Start();
        EXPECT_TRUE(WaitUntil([&] { return FLog->Text().find(c.LinePrefix + "NOPERM") != std::string::npos; }))
            << c.Refused << ": " << FLog->Text();
        // Stops all channel work and waits for the shared pool to drain, then clears the flag so
        // the next case can start.
        UnloadRequested = true;
        TWorkerPool::Shared().WaitIdle();
        UnloadRequested = false;
    }
}

TEST_F(RedisChannelTest, NothingRunsAfterUnloadIsRequested)
{
    // Starts renewals, resends and a subscription, so there is work to stop.
    TRedisChannel::SetPacing(5ms, 100ms);
    TRedisChannel::AddSubScribe("SN1", "[]");
    TRedisChannel::SubScribeChannel(false);
    TRedisChannel::RunPingAndReconnectRedis();
    ASSERT_TRUE(WaitUntil([&] { return !ReIdentified().empty(); }));

    UnloadRequested = true;
    // Waits for running work to finish; after that no renewal, resend or subscription may start.
    TWorkerPool::Shared().WaitIdle();
    const std::size_t renewals = LogCount("Реконнект до");
    const std::size_t resends = ReIdentified().size();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(LogCount("Реконнект до"), renewals);
    EXPECT_EQ(ReIdentified().size(), resends);
    // Every subscription has closed.
    EXPECT_EQ(SubscriptionCount(), 0u);
}

}  // namespace
}  // namespace korvel
