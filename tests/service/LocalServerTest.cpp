// The service's listener: the port SERVICE_URL names, a port it cannot have refused at start, and the attacks a
// local program or a web page can make on it, each answered without reaching a key, delaying another client or
// holding up the end.

#include "RawClient.h"
#include "ServiceGround.h"

#include "app/ServiceToken.h"
#include "foundation/TextUtils.h"
#include "service/LocalServer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <future>

namespace korvel {
namespace {

using namespace std::chrono_literals;

// Only listing returns content; the start test never reaches the other operations.
class NoKeys : public IServiceKeys {
public:
    TServiceResponse ListKeys() override { return {200, "[]", "application/json"}; }
    TServiceResponse Activate(const std::string&) override { return {}; }
    TServiceResponse Deactivate(const std::string&) override { return {}; }
    TServiceResponse Forget(const std::string&) override { return {}; }
};

// Counts the key operations reached.
class CountingKeys : public IServiceKeys {
public:
    // Every operation answers the same 200 JSON, so whether a request got through is read from
    // Reached rather than from the status.
    TServiceResponse ListKeys() override { return Reach(); }
    TServiceResponse Activate(const std::string&) override { return Reach(); }
    TServiceResponse Deactivate(const std::string&) override { return Reach(); }
    TServiceResponse Forget(const std::string&) override { return Reach(); }

    // Atomic because it is incremented on the server's side while the test thread reads it.
    std::atomic<int> Reached{0};

private:
    TServiceResponse Reach()
    {
        ++Reached;
        return {200, "[]", "application/json"};
    }
};

// A listener on a free port with the service's own authorization: AUTH from config.ini when set, else the token.
class LocalServerAttackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLog::ResetForTests();
        // The token is made before Start, so the router's authorization callback sees it from the
        // first request.
        FToken = EnsureServiceToken();
        FServer.Start(FPort);
    }
    void TearDown() override
    {
        FServer.Stop();
        TLog::ResetForTests();
    }

    std::string Request(const std::string& AMethod, const std::string& ATarget, const std::string& AHeaders) const
    {
        return AMethod + " " + ATarget + " HTTP/1.1\r\n" + AHeaders + "\r\n";
    }
    std::string Host() const { return "Host: 127.0.0.1:" + std::to_string(FPort) + "\r\n"; }
    std::string Token() const { return "Authorization: " + FToken + "\r\n"; }
    // Sends the raw bytes on a new connection and returns the HTTP status of the answer.
    int Status(const std::string& ABytes) const { return test::RawClient(FPort).Exchange(ABytes); }

    test::TempDir FDir;
    // The token and the daily log are created inside the temporary folder.
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FDir.Folder()};
    test::EnvGuard FLogFolder{"KORVEL_LOG_DIR", FDir.Folder()};
    std::string FToken;
    CountingKeys FKeys;
    // The callback runs on each request, so a change to AUTH takes effect without a restart.
    const TServiceRouter FRouter{FKeys, [this] { return RequiredServiceAuthorization(FToken); }};
    // Members are initialised in order of declaration: FRouter and FPort are ready before FServer,
    // which is built on FRouter.
    int FPort = test::FreeLoopbackPort();
    TLocalServer FServer{FRouter};
};

TEST(LocalServerTest, ThePortIsTakenFromTheBaseAddress)
{
    // With no port, 8005 is used; port 0, a port above 65535 or non-digits give 0; bracketed IPv6
    // hosts are handled the same way.
    const std::vector<std::pair<std::string, int>> cases = {
        {"http://localhost:8005/key/", 8005}, {"http://127.0.0.1:18005/key/", 18005}, {"http://localhost/key/", 8005},
        {"http://localhost:0/key/", 0},       {"http://localhost:99999/key/", 0},     {"http://localhost:80a/key/", 0},
        {"http://[::1]/key/", 8005},          {"http://[::1]:8006/key/", 8006},
    };
    for (const auto& [url, port] : cases)
        EXPECT_EQ(TLocalServer::PortOf(url), port) << url;
}

TEST(LocalServerTest, APortThatCannotBeHadIsRefusedAtStart)
{
    NoKeys keys;
    const TServiceRouter router(keys, "");
    TLocalServer first(router);
    // Port 0 is refused rather than left to the system to choose.
    EXPECT_THROW(first.Start(0), std::runtime_error);
    const int port = test::FreeLoopbackPort();
    first.Start(port);
    TLocalServer second(router);
    try {
        second.Start(port);
        ADD_FAILURE() << "a second server started on the same port";
    } catch (const std::runtime_error& error) {
        // The second listener on a taken port must fail at Start with a message naming the address
        // and port.
        EXPECT_EQ(std::string(error.what()), "Service API: не вдалося прийняти з'єднання на 127.0.0.1:" +
                                                 std::to_string(port) + ": порт уже зайнятий");
    }
}

TEST_F(LocalServerAttackTest, RequestsOfOtherUsersAndOfWebPagesReachNoKey)
{
    struct Attack {
        std::string Name;
        std::string Bytes;
        int Status;
    };
    const std::string serial = "/key/5A1F00C3B2";
    std::string manyHeaders;
    for (int index = 0; index < 100; ++index)
        manyHeaders += "X-Filler-" + std::to_string(index) + ": 1\r\n";
    // A missing or wrong token, or one changed in case, gives 401; an Origin header, a non-local
    // or missing Host gives 403 even with the right token; header count and size limits give 431.
    const std::vector<Attack> attacks = {
        {"no token", Request("GET", "/key/", Host()), 401},
        {"wrong token", Request("POST", serial, Host() + "Authorization: " + std::string(64, '0') + "\r\n"), 401},
        {"token of another case", Request("GET", "/key/", Host() + "Authorization: " + AsciiUpper(FToken) + "\r\n"),
         401},
        {"Origin header", Request("GET", "/key/", Host() + Token() + "Origin: https://pages.example\r\n"), 403},
        {"foreign Host", Request("GET", "/key/", "Host: pages.example\r\n" + Token()), 403},
        {"rebound name", Request("DELETE", serial, "Host: rebound.example:" + std::to_string(FPort) + "\r\n" + Token()),
         403},
        {"no Host", Request("GET", "/key/", Token()), 403},
        {"cross-site text/plain POST",
         Request("POST", serial + "?isDeactivate=true",
                 Host() + "Origin: https://pages.example\r\nContent-Type: text/plain\r\nContent-Length: 5\r\n") +
             "hello",
         403},
        {"too many headers", Request("GET", "/key/", Host() + Token() + manyHeaders), 431},
        {"huge headers", Request("GET", "/key/", Host() + Token() + "X-Big: " + std::string(64 * 1024, 'a') + "\r\n"),
         431},
    };
    for (const Attack& attack : attacks)
        EXPECT_EQ(Status(attack.Bytes), attack.Status) << attack.Name;
    // None of these requests reached a key operation.
    EXPECT_EQ(FKeys.Reached, 0);
    // The program's own request, for contrast.
    EXPECT_EQ(Status(Request("GET", "/key/", Host() + Token())), 200);
    EXPECT_EQ(Status(Request("GET", "/key/", "Host: localhost:" + std::to_string(FPort) + "\r\n" + Token())), 200);
}

TEST_F(LocalServerAttackTest, AnAuthChangeInTheSettingsCountsFromTheNextRequest)
{
    const auto listWith = [this](const std::string& AAuthorization) {
        return Status(Request("GET", "/key/", Host() + "Authorization: " + AAuthorization + "\r\n"));
    };
    EXPECT_EQ(listWith(FToken), 200);
    // A non-empty AUTH replaces the token from the next request on; an empty AUTH brings the token
    // back.
    TParam::WriteValue("AUTH", "Bearer changed");
    EXPECT_EQ(listWith(FToken), 401);
    EXPECT_EQ(listWith("Bearer changed"), 200);
    TParam::WriteValue("AUTH", "");
    EXPECT_EQ(listWith("Bearer changed"), 401);
    EXPECT_EQ(listWith(FToken), 200);
}

TEST_F(LocalServerAttackTest, ControlCharactersOfALoggedTargetAreEscaped)
{
    // Control characters in the target give 400, and the logged target shows them as \xNN escapes.
    EXPECT_EQ(Status(Request("GET", "/key/\x1b[2J\rForged\x7f", Host() + Token())), 400);
    // The server is stopped before the log is read, so the request's line is in the file.
    FServer.Stop();
    const std::string log = ReadUtf8File(TLog::DailyLogFileName());
    EXPECT_NE(log.find("Service API: GET /key/\\x1b[2J\\x0dForged\\x7f 400"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

TEST_F(LocalServerAttackTest, AClientThatSendsNoWholeRequestInFiveSecondsIsClosed)
{
    // One client sends nothing and the other adds a byte every 200 ms; both must be closed within
    // 8 s, although neither ever finishes a request.
    const test::RawClient idle(FPort);
    const test::RawClient trickling(FPort);
    trickling.Send("GET /key/ HTTP/1.1\r\n");
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < 8s) {
        trickling.Send("X");
        std::this_thread::sleep_for(200ms);
        closed = trickling.IsClosedByServer();
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(idle.IsClosedByServer());
}

TEST_F(LocalServerAttackTest, IdleAndSlowConnectionsDoNotDelayAnotherClient)
{
    // The test holds both ends of every connection.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Raises the soft limit to at least the smaller of the hard limit and 4096, since 309
    // connections take two descriptors each in this process.
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &files);
    std::vector<std::unique_ptr<test::RawClient>> held;
    for (int index = 0; index < 300; ++index)
        held.push_back(std::make_unique<test::RawClient>(FPort));
    for (int index = 0; index < 8; ++index) {
        held.push_back(std::make_unique<test::RawClient>(FPort));
        held.back()->Send("GET /key/ HTTP/1.1\r\nX-Slow: ");
    }
    std::this_thread::sleep_for(100ms);
    // Even with 300 idle and 8 half-sent connections open, a complete request must be answered
    // within 1 s.
    EXPECT_EQ(test::RawClient(FPort).Exchange(Request("GET", "/key/", Host() + Token()), 1s), 200);
}

TEST_F(LocalServerAttackTest, AClientTricklingARequestDoesNotHoldUpTheEnd)
{
    const test::TricklingClient trickling(FPort);
    std::this_thread::sleep_for(300ms);
    // Stop runs on another thread, so a hang shows up as a timeout instead of blocking the test.
    auto stopped = std::async(std::launch::async, [this] { FServer.Stop(); });
    EXPECT_EQ(stopped.wait_for(3s), std::future_status::ready);
}

}  // namespace
}  // namespace korvel
