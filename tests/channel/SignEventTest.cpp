// Request handling against a real Redis server: requests are handed to TSignEvent as the channel
// hands them, and the replies are read off the business server's channels. The signers are
// stand-ins that record their calls and can be told to wait or to fail.

#include "channel/SignEvent.h"
#include "channel/ActiveKeys.h"
#include "channel/ChannelState.h"
#include "channel/Envelope.h"
#include "channel/RedisChannel.h"
#include "foundation/AppConfig.h"
#include "foundation/Base64.h"
#include "foundation/Log.h"
#include "foundation/LogWindowLines.h"
#include "foundation/Param.h"
#include "foundation/ProcessState.h"
#include "foundation/WorkerPool.h"

#include "ChannelTestGround.h"
#include "fixtures/RedisServer.h"
#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace korvel {
namespace {

using OrderedJson = nlohmann::ordered_json;
using test::WaitUntil;

using test::ChannelTestClientId;
using test::ChannelTestOwnChannel;
// Every request carries ServerKey unless a test says otherwise, so replies to them are expected on
// "korvel_database_server-key", the channel built here from that key.
const std::string ServerKey = "server-key";
const std::string ReplyChannel = "korvel_database_" + ServerKey;

// A gate that a signer waits at until the test opens it (or the wait gives up, so a failing test
// never hangs).
class TGate {
public:
    // The flag is set under the lock before notifying, so a waiter that checks the predicate after
    // the notify still finds the gate open; notify_all releases every signer sharing the gate,
    // which the two-key parallel test relies on.
    void Open()
    {
        std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }
    // Returns true at once if the gate was opened before the call, otherwise as soon as it opens,
    // and false after ten seconds of waiting.
    bool Wait()
    {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(10), [this] { return FOpen; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    // Nothing sets it back to false, so a gate opens once and stays open for every later waiter.
    bool FOpen = false;
};

// One recorded signing call with its arguments; Thread is compared with the test's own thread to
// tell whether the request was signed on a task.
struct TSignCall {
    std::string Method;
    std::string Data;
    std::int64_t SignType = 0;
    std::int32_t IncludeTimeStamp = 0;
    std::thread::id Thread;
};

// A signer without a key: answers "sig:" + method + ":" + data, records each call, and on cue
// waits at a gate, raises, or answers "".
class TScriptedSigner : public TSign {
public:
    // When ADestroyed is given, the destructor counts it up, so a test can see exactly when the
    // last owner let the signer go.
    explicit TScriptedSigner(std::atomic<int>* ADestroyed = nullptr) : FDestroyed(ADestroyed) {}
    ~TScriptedSigner() override
    {
        if (FDestroyed)
            ++*FDestroyed;
    }

    // SignData and SignHash differ only in the method word put into the answer, which lets a reply
    // show whether "data" or "hash" signing answered it.
    std::string SignData(std::string AData, std::int64_t ASignType, std::int32_t AIncludeTimeStamp) override
    {
        return Sign("data", AData, ASignType, AIncludeTimeStamp);
    }
    std::string SignHash(const std::string& AData, std::int64_t ASignType, std::int32_t AIncludeTimeStamp) override
    {
        return Sign("hash", AData, ASignType, AIncludeTimeStamp);
    }
    // True exactly while Raise is set, so the code under test is told beforehand whether this
    // signer may throw.
    bool SigningMayRaise() const override { return !Raise.empty(); }

    // A copy is taken under the lock because calls may be recorded on worker threads while the
    // test reads them.
    std::vector<TSignCall> Calls() const
    {
        std::lock_guard lock(FLock);
        return FCalls;
    }
    // FStarted is set only after the call is recorded under the lock, so a test that has seen
    // Started() return true finds that call in Calls().
    bool Started() const { return FStarted; }

    // These are read on the signing thread without a lock, so tests set them while no signing call
    // is running.
    std::shared_ptr<TGate> WaitAt;  // set before use
    std::string Raise;
    bool Fail = false;

private:
    // The call is recorded first so that even a call that then waits, throws or fails shows in
    // Calls; then the gate, Raise and Fail decide the outcome in that order. Example: method
    // "data" and data "REFUQQ==" answer "sig:data:REFUQQ==".
    std::string Sign(const std::string& AMethod, const std::string& AData, std::int64_t ASignType,
                     std::int32_t AIncludeTimeStamp)
    {
        {
            std::lock_guard lock(FLock);
            FCalls.push_back({AMethod, AData, ASignType, AIncludeTimeStamp, std::this_thread::get_id()});
        }
        FStarted = true;
        // A gate that times out yields an answer that matches no "sig:" expectation, so the test
        // fails instead of hanging.
        if (WaitAt && !WaitAt->Wait())
            return "gate never opened";
        if (!Raise.empty())
            throw std::runtime_error(Raise);
        return Fail ? "" : "sig:" + AMethod + ":" + AData;
    }

    mutable std::mutex FLock;
    std::vector<TSignCall> FCalls;
    std::atomic<bool> FStarted{false};
    // Not owned: the counter must outlive the signer, which is why the deactivation test waits for
    // the worker pool to go idle before it reads the count.
    std::atomic<int>* FDestroyed;
};

class SignEventTest : public test::ChannelTestGround {
protected:
    void SetUp() override
    {
        ChannelTestGround::SetUp();
        // The channel is set up with TSignEvent's own handlers for server messages and
        // identification, and TSignEvent reads this fixture's key table, so signers added by
        // Activate are the ones requests reach.
        TRedisChannel::Setup(false, ChannelTestClientId, TSignEvent::OnMessageFromServer, TSignEvent::OnIdentify);
        TSignEvent::SetSigners(FKeys);
    }

    void TearDown() override
    {
        ChannelTestGround::TearDown();
        // TSignEvent is reset only after the ground has been torn down.
        TSignEvent::ResetForTests();
    }

    std::shared_ptr<TScriptedSigner> Activate(const std::string& ASN)
    {
        // The table keeps its own shared reference; the returned one lets the test script the
        // signer and read its calls.
        auto signer = std::make_shared<TScriptedSigner>();
        FKeys->Add(ASN, signer);
        return signer;
    }

    // A request as the channel hands it on, on the test's thread.
    static void Request(const std::string& ATypeMsg, const std::string& ASN,
                        const std::string& AData = "REFUQQ==", const std::string& AKey = ServerKey,
                        bool AIncludeTimeStamp = true, std::int64_t ASignType = 4)
    {
        // The handler runs on the test's thread with the test's own channel as the sender, so log
        // lines name ChannelTestClientId.
        TSignEvent::OnMessageFromServer(ChannelTestOwnChannel, ASN, ATypeMsg, AKey, AData, AIncludeTimeStamp,
                                        ASignType);
    }

    // The log lines without their time stamps.
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        std::istringstream text(FLog->Text());
        for (std::string line; std::getline(text, line);) {
            // A line written with a CRLF ending would otherwise keep its "\r" and never equal an
            // expected line.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // Everything up to the first ": " is dropped; later ones stay, so "T: SN1 OnMessage
            // (SIGN): x" becomes "SN1 OnMessage (SIGN): x", and a line without ": " is kept whole.
            const std::size_t stamp = line.find(": ");
            lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
        }
        return lines;
    }
    bool Logged(const std::string& ALine) const
    {
        const auto lines = LogLines();
        // Only a whole-line match counts, so expected lines must include trailing spaces such as
        // the one after the client.
        return std::find(lines.begin(), lines.end(), ALine) != lines.end();
    }

    // A reply that is not JSON throws here, which fails the test.
    static OrderedJson Parsed(const std::string& AMessage) { return OrderedJson::parse(AMessage); }

    std::shared_ptr<TActiveKeys> FKeys = std::make_shared<TActiveKeys>();
};

TEST_F(SignEventTest, SignRequestsAreSignedByTheirKeyAndAnsweredOnTheRequestersChannel)
{
    struct Case {
        const char* Type;
        const char* Method;
        const char* Request;
    };
    const auto signer = Activate("SN1");
    test::RedisSubscriber replies(FRedis, ReplyChannel);
    // Both cases share one signer and subscriber, so the i-th reply and the i-th recorded call
    // belong to case i, and WaitFor asks for the running total.
    const Case cases[] = {{"Sign", "data", "підпису"}, {"sign_hash", "hash", "підпис хешу"}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Type);
        // Case 0 asks for a time stamp and case 1 does not, both with sign type 1; the checks
        // below see these reach the signer as 1 and 0.
        Request(c.Type, "SN1", "REFUQQ==", ServerKey, i == 0, 1);
        const auto messages = replies.WaitFor(i + 1);
        ASSERT_EQ(messages.size(), i + 1);
        const OrderedJson reply = Parsed(messages[i]);
        EXPECT_EQ(reply["message_type"], c.Type);
        EXPECT_EQ(reply["serial"], "SN1");
        EXPECT_EQ(reply["key"], ServerKey);
        EXPECT_EQ(reply["is_request"], false);
        // The reply data is the signer's answer unchanged, e.g. "sig:data:REFUQQ==" for "Sign" and
        // "sig:hash:REFUQQ==" for "sign_hash".
        EXPECT_EQ(reply["data"], std::string("sig:") + c.Method + ":REFUQQ==");
        EXPECT_TRUE(
            Logged(std::string("Запит ") + c.Request + " [SN1:" + ServerKey + ": " + ChannelTestClientId + "] "));
        const TSignCall call = signer->Calls().at(i);
        EXPECT_EQ(call.SignType, 1);
        EXPECT_EQ(call.IncludeTimeStamp, i == 0 ? 1 : 0);
    }
}

TEST_F(SignEventTest, TheClientInTheLogLineIsTheChannelWithoutItsPrefixInAnyCase)
{
    // The channel's prefix differs in case from "korvel_database_", and the type "SIGN" is upper
    // case; the log still names the client "client-7" and the request as a signing one, even with
    // empty data and no key active.
    TSignEvent::OnMessageFromServer("KORVEL_Database_client-7", "SN9", "SIGN", ServerKey, "", false, 4);
    EXPECT_TRUE(Logged("Запит підпису [SN9:" + ServerKey + ": client-7] "));
}

TEST_F(SignEventTest, ASignRequestForAKeyThatIsNotActiveIsAnsweredWithEmptyData)
{
    // With SN1 active the table is not empty; the unknown serial is still answered, with its
    // serial echoed and empty data.
    Activate("SN1");
    test::RedisSubscriber replies(FRedis, ReplyChannel);
    Request("SIGN", "SN-UNKNOWN");
    const auto messages = replies.WaitFor(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Parsed(messages[0])["serial"], "SN-UNKNOWN");
    EXPECT_EQ(Parsed(messages[0])["data"], "");
}

TEST_F(SignEventTest, AFailedSignatureIsAnsweredWithEmptyData)
{
    // The signer answers an empty string, which the reply carries as empty data.
    Activate("SN1")->Fail = true;
    test::RedisSubscriber replies(FRedis, ReplyChannel);
    Request("SIGN", "SN1");
    const auto messages = replies.WaitFor(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Parsed(messages[0])["data"], "");
}

// Requests that get no reply are followed by one that does: the first reply must be that one.
TEST_F(SignEventTest, RequestsWithoutAReplyLeaveOnlyTheirLogLine)
{
    const auto signer = Activate("SN1");
    test::RedisSubscriber replies(FRedis, ReplyChannel);

    // Empty data still reaches the signer once, and the log line records it as missing.
    Request("SIGN", "SN1", "");
    EXPECT_EQ(signer->Calls().size(), 1u) << "the signer logs the missing data itself";
    EXPECT_TRUE(Logged("SN1 OnMessage (SIGN): <відсутні дані>"));

    // The signer now throws on the hash request; the exception's text is logged and no reply is
    // published.
    signer->Raise = "Помилка хмарного сервісу";
    Request("SIGN_HASH", "SN1");
    EXPECT_TRUE(Logged("SN1 OnMessage (SIGN): Помилка хмарного сервісу"));
    // Cleared so the final request signs normally.
    signer->Raise.clear();

    // VERSION and LOG for a serial not in the table, and TEST, IDENTIFY and DEACTIVATE for an
    // active one, must add no log line; the count is compared before and after.
    const std::size_t linesBefore = LogLines().size();
    for (const char* type : {"VERSION", "LOG"})
        Request(type, "SN-UNKNOWN");
    for (const char* type : {"TEST", "IDENTIFY", "DEACTIVATE"})
        Request(type, "SN1");
    EXPECT_EQ(LogLines().size(), linesBefore);

    Request("SIGN", "SN1", "TEFTVA==");
    // The first reply must be the one for "TEFTVA==", which shows none of the earlier requests
    // published anything; replies after it are not checked.
    const auto messages = replies.WaitFor(1);
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(Parsed(messages[0])["data"], "sig:data:TEFTVA==");
}

TEST_F(SignEventTest, AVersionRequestIsAnsweredWithTheDescriptionObjectAndTheThreadCount)
{
    Activate("SN1");
    // Three key records but one active signer: key_count reports 3 and key_count_active 1, so the
    // two come from different sources.
    TSignEvent::SetKeyCount(3);
    test::RedisSubscriber replies(FRedis, ReplyChannel);
    Request("version", "SN1");
    const auto messages = replies.WaitFor(1);
    ASSERT_EQ(messages.size(), 1u);
    const OrderedJson reply = Parsed(messages[0]);
    EXPECT_EQ(reply["message_type"], "version");
    EXPECT_EQ(reply["serial"], "");
    // The data is a JSON object inside a string; ordered_json keeps member order, so "APP" must
    // come first and "thread_count" last.
    const OrderedJson data = OrderedJson::parse(reply["data"].get<std::string>());
    ASSERT_TRUE(data.is_object());
    EXPECT_EQ(data["signed"], "");
    EXPECT_EQ(data["key_count"], 3);
    EXPECT_EQ(data["key_count_active"], 1);
    EXPECT_EQ(data.items().begin().key(), "APP");
    EXPECT_EQ((--data.end()).key(), "thread_count");
    EXPECT_GT(data["thread_count"].get<int>(), 0);
}

TEST_F(SignEventTest, ALogRequestIsAnsweredWithTheIdentifiedLogInBase64Lines)
{
    Activate("SN1");
    // A 300-character line logged before the request must appear in the decoded reply.
    TLog::Log(std::string(300, 'x'));
    test::RedisSubscriber replies(FRedis, ReplyChannel);
    Request("LOG", "SN1");
    const auto messages = replies.WaitFor(1);
    ASSERT_EQ(messages.size(), 1u);
    const OrderedJson reply = Parsed(messages[0]);
    EXPECT_EQ(reply["serial"], "");
    const std::string data = reply["data"];
    // The Base64 text is wrapped: characters 76 and 77 are "\r\n", so its first line holds 76
    // characters, and the decode below reads it with the breaks in place.
    EXPECT_EQ(data.substr(76, 2), "\r\n");
    const std::string text = Base64Decode(data);
    // The decoded log begins with two lines naming the client as both App ID and Session ID.
    const std::string head = "App ID: " + ChannelTestClientId + "\r\nSession ID: " + ChannelTestClientId + "\r\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find(std::string(300, 'x')), std::string::npos);
}

TEST_F(SignEventTest, ManyKeyRecordsSendEachRequestToATaskOfItsOwnUnlessThreadsAreSkipped)
{
    struct Case {
        int KeyCount;
        bool SkipThread;
        bool OnTask;
    };
    const auto signer = Activate("SN1");
    test::RedisSubscriber replies(FRedis, ReplyChannel);
    // Key counts 0 and 20 sign on the test thread, 21 on a task, and 21 with SKIP_THREAD "true" on
    // the test thread again.
    const Case cases[] = {{0, false, false}, {20, false, false}, {21, false, true}, {21, true, false}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.KeyCount);
        TSignEvent::SetKeyCount(c.KeyCount);
        // Written on every case so a previous case's value never carries over.
        TParam::WriteValue("SKIP_THREAD", c.SkipThread ? "true" : "false");
        Request("SIGN", "SN1");
        ASSERT_EQ(replies.WaitFor(i + 1).size(), i + 1);
        // A call recorded on any other thread than the test's means the request ran on a task.
        EXPECT_EQ(signer->Calls().at(i).Thread != std::this_thread::get_id(), c.OnTask);
    }
}

// Each signer waits until the other has started: both finish only when they sign at once.
TEST_F(SignEventTest, RequestsForDifferentKeysAreSignedInParallelAboveTheThreshold)
{
    // Above the threshold each request gets its own task; if the first one signed on the test
    // thread instead, Request would block at the gate until its wait gave up, and the reply would
    // not match.
    TSignEvent::SetKeyCount(21);
    const auto first = Activate("SN1");
    const auto second = Activate("SN2");
    auto both = std::make_shared<TGate>();
    first->WaitAt = both;
    second->WaitAt = both;
    test::RedisSubscriber replies(FRedis, ReplyChannel);

    Request("SIGN", "SN1");
    Request("SIGN", "SN2");
    ASSERT_TRUE(WaitUntil([&] { return first->Started() && second->Started(); }));
    both->Open();
    const auto messages = replies.WaitFor(2);
    ASSERT_EQ(messages.size(), 2u);
    // Both keys sign the same default data, so both replies carry the same answer.
    for (const std::string& message : messages)
        EXPECT_EQ(Parsed(message)["data"], "sig:data:REFUQQ==");
}

TEST_F(SignEventTest, DeactivatingAKeyWhileItSignsKeepsItsSignerUntilTheReplyIsSent)
{
    TSignEvent::SetKeyCount(21);
    std::atomic<int> destroyed{0};
    auto gate = std::make_shared<TGate>();
    const TScriptedSigner* signing = nullptr;  // read only while the gate holds the signer
    {
        // The local reference ends with this block, leaving the table the only owner before the
        // request is made.
        auto signer = std::make_shared<TScriptedSigner>(&destroyed);
        signer->WaitAt = gate;
        signing = signer.get();
        FKeys->Add("SN1", signer);
    }
    test::RedisSubscriber replies(FRedis, ReplyChannel);
    Request("SIGN", "SN1");
    ASSERT_TRUE(WaitUntil([&] { return signing->Started(); }));

    EXPECT_NE(FKeys->Remove("SN1"), nullptr);  // deactivated: the table's reference is dropped here
    // Still alive: the signing in progress holds its own reference.
    EXPECT_EQ(destroyed, 0);
    gate->Open();
    const auto messages = replies.WaitFor(1);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Parsed(messages[0])["data"], "sig:data:REFUQQ==");
    // The reply can be published before the task drops its reference, so the pool is waited on
    // before the count is read.
    TWorkerPool::Shared().WaitIdle();
    // Destroyed exactly once, after signing ended.
    EXPECT_EQ(destroyed, 1);
}

TEST_F(SignEventTest, ReIdentificationAnnouncesTheKeyWithItsTestSignature)
{
    const auto signer = Activate("SN1");
    // The key count and the auto-update window are set so their values can be seen in the
    // announcement.
    TSignEvent::SetKeyCount(2);
    TParam::SetAutoUpdateFrom(10);
    TParam::SetAutoUpdateTo(11);
    test::RedisSubscriber identify(FRedis, TRedisChannel::IdentifyChannel);
    // The list pairs SN1 with guid-1 before OnIdentify is called with that same pair.
    ChannelState().FIdentifyList.Put("SN1", "guid-1");

    TSignEvent::OnIdentify("SN1", "guid-1");
    const auto messages = identify.WaitFor(1);
    ASSERT_EQ(messages.size(), 1u);
    const OrderedJson envelope = Parsed(messages[0]);
    EXPECT_EQ(envelope["message_type"], "IDENTIFY");
    EXPECT_EQ(envelope["serial"], "SN1");
    EXPECT_EQ(envelope["key"], "guid-1");
    // The announcement is sent as a request, unlike replies to the server's requests.
    EXPECT_EQ(envelope["is_request"], true);
    const TSignCall call = signer->Calls().at(0);
    // The test signature signs "TEST" as data with sign type 4 and no time stamp; its answer
    // becomes "signed" below.
    EXPECT_EQ(call.Data, "TEST");
    EXPECT_EQ(call.SignType, 4);
    EXPECT_EQ(call.IncludeTimeStamp, 0);

    const OrderedJson data = OrderedJson::parse(envelope["data"].get<std::string>());
    ASSERT_TRUE(data.is_array());
    ASSERT_EQ(data.size(), 1u);
    std::vector<std::string> members;
    for (const auto& item : data[0].items())
        members.push_back(item.key());
    // The object's members must come in exactly this order.
    EXPECT_EQ(members, (std::vector<std::string>{"APP", "signed", "os", "COMP", "channel", "version", "app_id",
                                                 "key_count", "key_count_active", "auto_update", "auto_update_planner",
                                                 "auto_update_from", "auto_update_to", "auto_update_only_work_day"}));
    EXPECT_EQ(data[0]["signed"], "sig:data:TEST");
    EXPECT_EQ(data[0]["channel"], ChannelTestClientId);
    EXPECT_EQ(data[0]["app_id"], ChannelTestClientId);
    EXPECT_EQ(data[0]["APP"], "1.2.3.4");
    EXPECT_EQ(data[0]["key_count"], 2);
    // The window's hours, set as numbers, are announced as strings.
    EXPECT_EQ(data[0]["auto_update_from"], "10");
    EXPECT_EQ(data[0]["auto_update_to"], "11");
}

TEST_F(SignEventTest, ReIdentificationOfAGoneOrFailingKeySendsNothing)
{
    Activate("SN2")->Fail = true;
    test::RedisSubscriber identify(FRedis, TRedisChannel::IdentifyChannel);
    // SN-GONE has no signer and SN2's signer fails; neither may throw or publish.
    ChannelState().FIdentifyList.Put("SN-GONE", "guid-1");
    ChannelState().FIdentifyList.Put("SN2", "guid-2");
    ChannelState().FIdentifyList.Put("SN3", "guid-3");
    EXPECT_NO_THROW(TSignEvent::OnIdentify("SN-GONE", "guid-1"));
    EXPECT_NO_THROW(TSignEvent::OnIdentify("SN2", "guid-2"));
    // SN3 becomes active only now, so the first announcement being guid-3's shows the two before
    // sent nothing.
    Activate("SN3");
    TSignEvent::OnIdentify("SN3", "guid-3");
    const auto messages = identify.WaitFor(1);
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(Parsed(messages[0])["key"], "guid-3");
}

// Re-identification signs without any lock; a deactivation meanwhile must be the last word the
// server hears of the key.
TEST_F(SignEventTest, AKeyDeactivatedWhileItsReIdentificationSignsIsNotAnnouncedAgain)
{
    const auto signer = Activate("SN1");
    const auto gate = std::make_shared<TGate>();
    signer->WaitAt = gate;
    test::RedisSubscriber identify(FRedis, TRedisChannel::IdentifyChannel);
    ChannelState().FIdentifyList.Put("SN1", "guid-1");

    // On its own thread, because OnIdentify blocks at the gate until the test opens it.
    std::thread reIdentify([] { TSignEvent::OnIdentify("SN1", "guid-1"); });
    ASSERT_TRUE(WaitUntil([&] { return signer->Started(); }));
    TRedisChannel::Deactivate("SN1");  // as key deactivation does: announce, then drop the signer
    FKeys->Remove("SN1");
    gate->Open();
    reIdentify.join();

    // Waits for a second message that must not come, giving a late IDENTIFY time to arrive.
    const auto messages = identify.WaitFor(2, 1000);
    ASSERT_FALSE(messages.empty());
    // The deactivation must be the last message and no IDENTIFY may appear at all.
    EXPECT_EQ(Parsed(messages.back())["message_type"], "DEACTIVATE");
    for (const std::string& message : messages)
        EXPECT_NE(Parsed(message)["message_type"], "IDENTIFY");
}

// The whole path: a request published on the agent's channel is taken by the subscription and
// answered.
TEST_F(SignEventTest, ARequestPublishedOnTheOwnChannelIsAnswered)
{
    Activate("SN1");
    test::RedisSubscriber replies(FRedis, ReplyChannel);
    TRedisChannel::SubScribeChannel(false);
    // The request carries the checksum MessageChecksum computes from the server key.
    const std::string request = OrderedJson{{"message_type", "SIGN"}, {"serial", "SN1"},
                                            {"key", ServerKey},       {"checksum", MessageChecksum(ServerKey)},
                                            {"data", "REFUQQ=="},     {"is_request", true}}
                                    .dump();
    // Publishing is repeated until a reply comes, since the subscription may not yet be listening
    // when the first one goes out; only the first reply is checked.
    ASSERT_TRUE(WaitUntil([&] {
        FRedis.Publish(ChannelTestOwnChannel, request);
        return !replies.WaitFor(1, 200).empty();
    }));
    EXPECT_EQ(Parsed(replies.WaitFor(1)[0])["data"], "sig:data:REFUQQ==");
}

}  // namespace
}  // namespace korvel
