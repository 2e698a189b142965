// The real korvelservice: started on the machine-wide store with one key saved for the start and one other, it
// announces and serves the first key in the service role, lists, activates, deactivates and forgets keys on its
// local interface, refuses what it must, and deactivates what it holds when it is stopped.

#include "RawClient.h"
#include "ServiceGround.h"

#include "app/ServiceToken.h"

#include "channel/ServerPeer.h"
#include "foundation/Base64.h"

#include "fixtures/CmsVerification.h"

#include <httplib.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace korvel {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Observes the real service from outside, through its local HTTP interface on FPort and through
// the messages it sends on the identify channel.
class KorvelServiceTest : public test::ServiceGround {
protected:
    // A new client for each call, aimed at the port the service was started on.
    httplib::Client Client() const { return httplib::Client("127.0.0.1", FPort); }

    // The first announcement of AType for ASerial on the identify channel (pending identifications are sent
    // again until the server acknowledges them, so one key may be announced more than once); {} when none comes.
    json Announcement(const std::string& AType, const std::string& ASerial) const
    {
        // Each turn waits up to 30 s for one more message and looks at the newest one; earlier
        // messages have already been checked, so the first match is returned.
        for (std::size_t count = 1;; ++count) {
            const auto texts = FIdentify->WaitFor(count, 30000);
            if (texts.size() < count)
                return json::object();
            // Parsed with allow_exceptions false, so a text that is not JSON becomes a discarded
            // value, fails is_object and is skipped.
            const json envelope = json::parse(texts[count - 1], nullptr, false, false);
            if (envelope.is_object() && envelope.value("message_type", "") == AType &&
                envelope.value("serial", "") == ASerial)
                return envelope;
        }
    }
};

TEST_F(KorvelServiceTest, HoldsTheMachineWideKeysAndManagesThemOnItsLocalInterface)
{
    // Only key 0 comes up active, as the first list shows; key 1 is stored but inactive.
    StoreServiceKey(0, true, true);
    StoreServiceKey(1, true, false);
    StartService();

    const json first = Announcement("IDENTIFY", Key(0).Serial);
    // On failure the service is stopped, so its stderr appears in the message.
    ASSERT_FALSE(first.empty()) << StopService().Err;
    // "data" is a JSON text holding an array, and its first element describes the service.
    const json description = json::parse(first["data"].get<std::string>())[0];
    EXPECT_EQ(description["channel"], TParam::GetAppId());
    EXPECT_EQ(description["service_id"], first["client_id"]);
    EXPECT_FALSE(description.contains("app_id"));

    // Plays the server side of the channel, sending requests addressed to the client_id the
    // service announced.
    const TServerPeer server(false, "test-server");
    TServerRequest sign = TServerRequest::New("SIGN");
    sign.Serial = Key(0).Serial;
    sign.Data = Base64EncodeLine("Акт № 12");
    const auto signed_ = server.Request(first["client_id"], sign, 30s);
    ASSERT_TRUE(signed_.Reply);
    // The reply must be a CMS structure whose signature chains to the signing CA and that wraps
    // the exact text sent.
    const auto verified =
        test::VerifyCms(Base64Decode(signed_.Reply->Data), FEnvironment->SigningCaFile(), FDir.Path());
    EXPECT_TRUE(verified.Verified) << verified.Error;
    EXPECT_EQ(verified.Content, "Акт № 12");
    TServerRequest log = TServerRequest::New("LOG");
    log.Serial = Key(0).Serial;
    const auto logged = server.Request(first["client_id"], log, 30s);
    ASSERT_TRUE(logged.Reply) << ServiceLog();
    EXPECT_EQ(Base64Decode(logged.Reply->Data).rfind("Service ID: " + first["client_id"].get<std::string>(), 0), 0u);

    using List = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(ServiceList(), (List{{Key(0).Serial, true}, {Key(1).Serial, false}}));

    std::string answer;
    // Activating key 1 over the local interface makes the service announce it and list it as
    // active.
    EXPECT_TRUE(ServiceSend(false, BaseUrl() + Key(1).Serial, answer)) << answer;
    EXPECT_FALSE(Announcement("IDENTIFY", Key(1).Serial).empty());
    EXPECT_EQ(ServiceList(), (List{{Key(0).Serial, true}, {Key(1).Serial, true}}));

    EXPECT_TRUE(ServiceSend(false, BaseUrl() + Key(1).Serial + "?isDeactivate=true", answer)) << answer;
    EXPECT_FALSE(Announcement("DEACTIVATE", Key(1).Serial).empty());
    // Deactivating a key that is already inactive still succeeds.
    EXPECT_TRUE(ServiceSend(false, BaseUrl() + Key(1).Serial + "?isDeactivate=true", answer))
        << "not active: still 200";

    // Passing true removes key 1 both from the list and from the machine-wide store.
    EXPECT_TRUE(ServiceSend(true, BaseUrl() + Key(1).Serial, answer)) << answer;
    EXPECT_EQ(ServiceList(), (List{{Key(0).Serial, true}}));
    EXPECT_EQ(ServiceStore().Entries().size(), 1u);

    // An unknown serial is refused, and the reason comes back as the answer text.
    EXPECT_FALSE(ServiceSend(false, BaseUrl() + "0BADC0DE", answer));
    EXPECT_EQ(answer, "ключ не знайдено");
    const httplib::Headers token = {{"authorization", ReadServiceToken()}};
    // Even with a valid token, a malformed path, serial or flag gets 400 with a body that explains
    // it.
    for (const std::string path : {"/", "/key/bad%20serial", "/key/a/b", "/key/AB?isDeactivate=maybe"}) {
        const auto response = Client().Post(path.c_str(), token, "", "text/plain");
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->status, 400) << path;
        EXPECT_FALSE(response->body.empty()) << path;
    }

    const test::ProcessResult stopped = StopService();
    EXPECT_EQ(stopped.ExitCode, 0) << stopped.Err;
    // Stopping deactivates the active key 0, and the deactivation is announced.
    EXPECT_FALSE(Announcement("DEACTIVATE", Key(0).Serial).empty());
    EXPECT_NE(ServiceLog().find("Service API: GET /key/ 200"), std::string::npos) << ServiceLog();
}

TEST_F(KorvelServiceTest, WithAuthSetOnlyRequestsCarryingItAreServedAndItIsNeverLogged)
{
    const std::string secret = "Bearer s3cr3t-value";
    // With AUTH set, its value replaces the service token as the required authorization.
    TParam::WriteValue("AUTH", secret);
    StoreServiceKey(0, true, false);
    StartService();

    // Each one is refused with 401: missing, wrong, and the right value in a different case, since
    // the comparison is exact.
    for (const std::string& given : {std::string(), std::string("Bearer wrong"), std::string("bearer s3cr3t-value")}) {
        httplib::Headers headers;
        if (!given.empty())
            headers.emplace("authorization", given);
        const auto response = Client().Get("/key/", headers);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 401) << given;
        EXPECT_FALSE(response->body.empty());
    }
    // The program's own requests carry AUTH.
    EXPECT_EQ(ServiceList().size(), 1u);
    std::string answer;
    EXPECT_TRUE(ServiceSend(false, BaseUrl() + Key(0).Serial, answer)) << answer;

    EXPECT_EQ(StopService().ExitCode, 0);
    const std::string log = ServiceLog();
    EXPECT_NE(log.find("Service API: GET /key/ 401"), std::string::npos) << log;
    // The secret must not appear in the log, in any part or case.
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
}

TEST_F(KorvelServiceTest, KeepsItsTokenForItsUserAndGroupAndEndsAtOnceWhateverAClientDoes)
{
    StoreServiceKey(0, true, true);
    StartService();
    ASSERT_FALSE(Announcement("IDENTIFY", Key(0).Serial).empty()) << StopService().Err;
    struct stat token {};
    ASSERT_EQ(::stat(ServiceTokenFileName().c_str(), &token), 0);
    // Masking with 07777 also checks that no setuid, setgid or sticky bit is set.
    EXPECT_EQ(token.st_mode & 07777, 0640u);
    EXPECT_EQ(token.st_uid, ::geteuid());
    const auto refused = Client().Get("/key/");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);

    // A client that keeps sending a request slowly is still connected when SIGTERM arrives; the
    // service must exit with code 0 within 3 s.
    const test::TricklingClient trickling(FPort);
    std::this_thread::sleep_for(300ms);
    FServiceProcess->Signal(SIGTERM);
    const test::ProcessResult stopped = FServiceProcess->Wait(3000);
    // The process has already been waited for here, so its handle is dropped.
    FServiceProcess.reset();
    EXPECT_EQ(stopped.ExitCode, 0) << stopped.Err;
    EXPECT_FALSE(Announcement("DEACTIVATE", Key(0).Serial).empty());
}

TEST_F(KorvelServiceTest, AKeyWithoutASavedPasswordIsRefusedWithAReason)
{
    StoreServiceKey(0, false, false);
    // Key 1 has a saved password that is wrong, so activation fails inside ActivateKey and that
    // message is passed back.
    StoreServiceKey(1, true, false, 365, "wrong password");
    StartService();
    std::string answer;
    EXPECT_FALSE(ServiceSend(false, BaseUrl() + Key(0).Serial, answer));
    EXPECT_EQ(answer, "пароль ключа не збережено");
    EXPECT_FALSE(ServiceSend(false, BaseUrl() + Key(1).Serial, answer));
    EXPECT_EQ(answer.rfind("ActivateKey: ", 0), 0u) << answer;
}

TEST_F(KorvelServiceTest, ConcurrentActivationsOfOneKeyAllSucceedAndLeaveItActiveOnce)
{
    StoreServiceKey(0, true, false);
    StartService();
    std::vector<std::thread> clients;
    std::vector<std::string> answers(6);
    std::vector<int> succeeded(answers.size(), 0);
    for (std::size_t i = 0; i < answers.size(); ++i)
        clients.emplace_back([&, i] { succeeded[i] = ServiceSend(false, BaseUrl() + Key(0).Serial, answers[i]); });
    for (std::thread& client : clients)
        client.join();
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(succeeded[i], 1) << answers[i];
    EXPECT_EQ(ServiceList(), (std::vector<std::pair<std::string, bool>>{{Key(0).Serial, true}}));
    EXPECT_EQ(StopService().ExitCode, 0);
    EXPECT_FALSE(Announcement("DEACTIVATE", Key(0).Serial).empty());
}

}  // namespace
}  // namespace korvel
