// The two requests of a client of the companion service, as a local server receives them: method, headers (the
// "authorization" header carrying AUTH unchanged when it is set, else the service's token), success only on 200 with
// the body handed back, and a service that cannot be reached, or a listener of another user, raising.

#include "ServiceGround.h"

#include "app/ServiceToken.h"
#include "foundation/TextUtils.h"

#include <httplib.h>

#include <mutex>

namespace korvel {
namespace {

// The last request as the local server saw it. Authorization is nullopt when the header was
// absent, not merely empty.
struct Received {
    std::string Method;
    std::string Path;
    std::optional<std::string> Authorization;
    std::string UserAgent;
    std::string Accept;
    std::string ContentType;
};

class ServiceTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The token a request must carry whenever AUTH is empty.
        FToken = EnsureServiceToken();
        // The pre-routing handler answers every request itself, so the server needs no routes. It
        // records under FLock because it runs on the server's thread while Last reads on the
        // test's thread.
        FServer.set_pre_routing_handler([this](const httplib::Request& ARequest, httplib::Response& AResponse) {
            const std::lock_guard lock(FLock);
            FReceived = {ARequest.method,
                         ARequest.target,
                         ARequest.has_header("authorization")
                             ? std::optional<std::string>(ARequest.get_header_value("authorization"))
                             : std::nullopt,
                         ARequest.get_header_value("user-agent"),
                         ARequest.get_header_value("accept"),
                         ARequest.get_header_value("content-type")};
            // Any target containing "refuse" gets 500, which lets a case check failure while a
            // body still comes back.
            AResponse.status = ARequest.target.find("refuse") != std::string::npos ? 500 : 200;
            AResponse.set_content(AResponse.status == 200 ? "Гаразд" : "no such key", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        });
        // Binding first gives a free loopback port. Waiting for is_running keeps a request from
        // being sent before the listener accepts.
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void TearDown() override
    {
        // Resets the expected service user so a later test does not inherit the one set here.
        SetExpectedServiceUser(std::nullopt);
        FServer.stop();
        FThread.join();
    }

    std::string Url(const std::string& APath) const { return "http://127.0.0.1:" + std::to_string(FPort) + APath; }
    Received Last()
    {
        const std::lock_guard lock(FLock);
        return FReceived;
    }

    test::TempDir FDir;
    // For the fixture's lifetime, KORVEL_PROGRAMDATA points at the test's own temporary folder.
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder()};
    httplib::Server FServer;
    int FPort = 0;
    std::thread FThread;
    std::mutex FLock;
    Received FReceived;
    std::string FToken;
};

TEST_F(ServiceTransportTest, RequestsCarryTheirMethodAndHeadersAndSucceedOnlyOn200)
{
    struct Case {
        std::string Auth;
        bool Delete;
        bool Get;
        std::string Path;
        std::string Method;
        bool Success;
        std::string Answer;
    };
    // Get selects ServiceGet, otherwise Delete chooses DELETE over POST. A 500 answer makes the
    // call return false but still hands back the body.
    const std::vector<Case> cases = {
        {"", false, true, "/key/", "GET", true, "Гаразд"},
        {"Bearer  a b ", false, false, "/key/AB12", "POST", true, "Гаразд"},
        {"x", false, false, "/key/AB12?isDeactivate=true", "POST", true, "Гаразд"},
        {"", true, false, "/key/AB12", "DELETE", true, "Гаразд"},
        {"", true, false, "/key/refuse", "DELETE", false, "no such key"},
        {"", false, true, "/key/refuse", "GET", false, "no such key"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Method + " " + test.Path + " auth \"" + test.Auth + "\"");
        TParam::WriteValue("AUTH", test.Auth);
        std::string answer;
        const bool success =
            test.Get ? ServiceGet(Url(test.Path), answer) : ServiceSend(test.Delete, Url(test.Path), answer);
        EXPECT_EQ(success, test.Success);
        EXPECT_EQ(answer, test.Answer);
        const Received received = Last();
        EXPECT_EQ(received.Method, test.Method);
        EXPECT_EQ(received.Path, test.Path);
        // A value's own blanks inside are kept; HTTP itself drops those at its ends.
        EXPECT_EQ(received.Authorization, test.Auth.empty() ? FToken : Trim(test.Auth));
        EXPECT_EQ(received.UserAgent, "Korvel");
        EXPECT_EQ(received.Accept, "application/json");
        EXPECT_EQ(received.ContentType, "application/json");
    }
}

TEST_F(ServiceTransportTest, AServiceThatCannotBeReachedRaises)
{
    const int port = test::FreeLoopbackPort();
    std::string answer;
    // Nothing listens on the free port. The transport throws instead of returning false.
    EXPECT_THROW(ServiceGet("http://127.0.0.1:" + std::to_string(port) + "/key/", answer), std::runtime_error);
    EXPECT_THROW(ServiceSend(false, "http://127.0.0.1:" + std::to_string(port) + "/key/AB", answer),
                 std::runtime_error);
}

TEST_F(ServiceTransportTest, NothingIsSentToAListenerOfAnotherUserOrToAnotherHost)
{
    TParam::WriteValue("AUTH", "Bearer s3cr3t");
    std::string answer;
    // An owner one above the test's own user cannot match the local listener's, so both calls must
    // refuse before sending.
    SetExpectedServiceUser(::geteuid() + 1);
    EXPECT_THROW(ServiceGet(Url("/key/"), answer), std::runtime_error);
    EXPECT_THROW(ServiceSend(true, Url("/key/AB12"), answer), std::runtime_error);
    SetExpectedServiceUser(std::nullopt);
    // A different loopback address, localhost with a trailing dot, https, and a URL whose user
    // part precedes another host must all be refused, even though the port is the listener's own.
    for (const std::string& elsewhere :
         {"http://127.0.0.2:" + std::to_string(FPort) + "/key/", "http://localhost.:" + std::to_string(FPort) + "/key/",
          "https://127.0.0.1:" + std::to_string(FPort) + "/key/", std::string("http://127.0.0.1@[::1]:1/key/")})
        EXPECT_THROW(ServiceGet(elsewhere, answer), std::runtime_error) << elsewhere;
    // An empty method is the default Received, so no request reached the server.
    EXPECT_EQ(Last().Method, "") << "a request reached the listener";
    // The same listener, once it is the expected user's, is asked.
    EXPECT_TRUE(ServiceGet(Url("/key/"), answer));
    EXPECT_EQ(Last().Authorization, "Bearer s3cr3t");
}

}  // namespace
}  // namespace korvel
