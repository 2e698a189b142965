/*
 * Drives the HttpClient helpers against a local HTTPS server and checks what reaches the server,
 * what comes back, and what is left on disk or in the log. Each fixture points the program-data
 * and log folders at temporary directories through environment guards, and trusts the test CA
 * through the TLS_CA_FILE setting. The helpers report failure differently: HttpPostForm returns
 * false and leaves the error text in its response argument, while HttpGetToStream and
 * HttpGetToFile throw std::runtime_error. Each test registers its routes on the server before
 * calling Start.
 */
#include "foundation/HttpClient.h"

#include "foundation/InternetConnection.h"
#include "foundation/Log.h"
#include "foundation/Param.h"

#include "fixtures/HttpsServer.h"
#include "fixtures/TempDir.h"
#include "fixtures/TestCertificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {
namespace {

using test::ClosedLoopbackPort;
using test::HttpsServer;
using test::ServerIdentity;

// These bodies are shaped like JSON replies; JsonError is paired with status 500 in
// PostFormStatus.
const std::string JsonOk = R"({"status":"ok"})";
const std::string JsonError = R"({"error":"Невірний токен"})";
// Every byte value, so nothing is lost or translated on the way.
const std::string BinaryBody = [] {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}();

// The program-data folder (config.ini, the test certificates) and the log folder are temporary;
// the test CA is trusted unless a test says otherwise.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log is reset before the test, so LoggedText sees only this test's lines.
        TLog::ResetForTests();
        // The CA path is written as a setting in the temporary program-data folder. Every test
        // therefore starts out trusting servers whose certificates the test CA issued.
        TrustCa(FCertificates.CaFile().string());
    }
    void TearDown() override
    {
        // Any connectivity query installed by ServerReachable is replaced with nullptr, so it is
        // not left installed after the test.
        SetConnectedStateQuery(nullptr);
        TLog::ResetForTests();
    }

    void TrustCa(const std::string& caFile) { TParam::WriteValue("TLS_CA_FILE", caFile); }
    // An empty TLS_CA_FILE leaves only the system's CAs.
    // ServerOfTheExtraCaIsTrustedOnlyWhileTheCaIsConfigured shows this by having the same server
    // refused after this call.
    void TrustSystemOnly() { TParam::WriteValue("TLS_CA_FILE", ""); }

    std::filesystem::path FileIn(const std::string& name) const { return FFolder.Path() / name; }

    // Everything logged during the test.
    std::string LoggedText() const
    {
        std::string text;
        // Every file in the log folder is appended in directory order. Tests only check
        // substrings, the line count or emptiness, so that order does not matter.
        for (const auto& file : std::filesystem::directory_iterator(FLogFolder.Path()))
            text += test::ReadFileBytes(file.path());
        return text;
    }

    // Declaration order matters here. Both folders exist before the environment guards read their
    // names, and the certificates are created in the program-data folder only after that folder is
    // set.
    test::TempDir FFolder;
    test::TempDir FLogFolder;
    test::EnvGuard FProgramData{"KORVEL_PROGRAMDATA", FFolder.Folder()};
    test::EnvGuard FLogDir{"KORVEL_LOG_DIR", FLogFolder.Folder()};
    test::TestCertificates FCertificates{FFolder.Path()};
};

// --- TLS trust ---

struct UntrustedCase {
    const char* Name;
    ServerIdentity Identity;
    const char* ErrorFragment;  // what the error text must say
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const UntrustedCase& value, std::ostream* out)
{
    *out << value.Name;
}

class UntrustedServer : public HttpClientTest, public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(UntrustedServer, IsRefusedByEveryHelperAsATransportError)
{
    // Each instance serves a certificate the client must refuse: one from an untrusted issuer, one
    // for another host, or one that has expired.
    HttpsServer server(FCertificates.For(GetParam().Identity));
    server.Routes().Get("/file", server.Reply(200, "secret", "application/octet-stream"));
    server.Routes().Post("/form", server.Reply(200, JsonOk));
    server.Start();
    const std::string fragment = GetParam().ErrorFragment;

    // HttpPostForm does not throw. It returns false and leaves the error text in response, and
    // that text must contain the case's fragment.
    std::string response;
    EXPECT_FALSE(HttpPostForm(server.Url("/form"), {"password=1"}, response));
    EXPECT_NE(response.find(fragment), std::string::npos) << response;

    std::ostringstream stream;
    try {
        // Reaching the next line means no exception was thrown, which is itself a failure.
        HttpGetToStream(server.Url("/file"), stream, 0);
        ADD_FAILURE() << "HttpGetToStream did not raise";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(fragment), std::string::npos) << error.what();
    }
    // Nothing is written to the stream when the server is refused.
    EXPECT_EQ(stream.str(), "");

    const auto file = FileIn("download.bin");
    EXPECT_THROW(HttpGetToFile(server.Url("/file"), file.string()), std::runtime_error);
    // A refused download must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(file));

    // The server recorded no request, so the refusal came before any HTTP request was sent.
    EXPECT_EQ(server.Recorded().Count(), 0u) << "a request reached an untrusted server";
}

// The lambda turns each parameter's Name into the test-name suffix, so a failing case shows up as,
// for example, .../Expired.
INSTANTIATE_TEST_SUITE_P(Identities, UntrustedServer,
                         ::testing::Values(UntrustedCase{"SelfSigned", ServerIdentity::SelfSigned,
                                                         "не прийнято: сертифікат видано центром, якому програма "
                                                         "не довіряє"},
                                           UntrustedCase{"OtherHost", ServerIdentity::OtherHost,
                                                         "не прийнято: сертифікат видано іншому серверу"},
                                           UntrustedCase{"Expired", ServerIdentity::Expired,
                                                         "не прийнято: строк дії сертифіката минув"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HttpClientTest, ServerOfTheExtraCaIsTrustedOnlyWhileTheCaIsConfigured)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Get("/", server.Reply(200, "ok", "text/plain"));
    server.Start();

    // With an empty file name, HttpGetToFile acts as a plain request that returns true on status
    // 200.
    EXPECT_TRUE(HttpGetToFile(server.Url("/"), ""));

    TrustSystemOnly();
    // Once trust falls back to the system CAs alone, the same server is refused with a throw.
    EXPECT_THROW(HttpGetToFile(server.Url("/"), ""), std::runtime_error);
}

TEST_F(HttpClientTest, UnreadableCaFileIsReportedByName)
{
    const std::string missing = FileIn("missing-ca.pem").string();
    // A CA file that cannot be read must fail the request with an error naming the configured
    // path. The server has no routes, since no request should reach it.
    TrustCa(missing);
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Start();

    std::string response;
    EXPECT_FALSE(HttpPostForm(server.Url("/"), {}, response));
    EXPECT_NE(response.find(missing), std::string::npos) << response;
}

TEST_F(HttpClientTest, RedirectIsFollowedButNeverOutOfTls)
{
    // Nothing listens on this loopback port, so following the downgrade would end in a connection
    // error rather than the message checked below.
    ClosedLoopbackPort plain;
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    // The server is captured by reference only to build its own URL when the handler runs.
    server.Routes().Get("/moved", [&server](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(server.Url("/file"));
    });
    server.Routes().Get("/downgraded", [&plain](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("http://127.0.0.1:" + std::to_string(plain.Port()) + "/file");
    });
    server.Routes().Get("/file", server.Reply(200, BinaryBody, "application/octet-stream"));
    server.Start();

    std::ostringstream moved;
    // A redirect to another HTTPS path on the same server is followed, and the whole binary body
    // arrives intact.
    EXPECT_TRUE(HttpGetToStream(server.Url("/moved"), moved, 0));
    EXPECT_EQ(moved.str(), BinaryBody);

    std::ostringstream downgraded;
    try {
        HttpGetToStream(server.Url("/downgraded"), downgraded, 0);
        ADD_FAILURE() << "HttpGetToStream followed a redirect to plain HTTP";
    } catch (const std::runtime_error& error) {
        // The whole message must match exactly, which tells it apart from the refused-connection
        // text. The plain-HTTP address is refused as unsupported rather than tried.
        EXPECT_EQ(std::string(error.what()), "Непідтримувана адреса сервера 127.0.0.1:" + std::to_string(plain.Port()));
    }
}

// --- HttpPostForm ---

TEST_F(HttpClientTest, PostFormSendsEncodedFieldsWithTheProgramsHeaders)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Post("/api/v1/cloud-sign", server.Reply(200, JsonOk));
    server.Start();

    std::string response;
    // Fields are passed as name=value strings, and only the first = separates name from value.
    // Each value is percent-encoded as UTF-8 with spaces as +, so "query=a&b=c" sends a%26b%3Dc
    // and "data=QQ==" sends QQ%3D%3D.
    ASSERT_TRUE(
        HttpPostForm(server.Url("/api/v1/cloud-sign"), {"fio=Іван Петренко", "query=a&b=c", "data=QQ=="}, response))
        << response;

    EXPECT_EQ(response, JsonOk);
    const auto requests = server.Recorded().Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& seen = requests[0];
    EXPECT_EQ(seen.Method, "POST");
    // For example, the Cyrillic letter І is the UTF-8 bytes D0 86 and goes out as %D0%86.
    EXPECT_EQ(seen.Body, "fio=%D0%86%D0%B2%D0%B0%D0%BD+%D0%9F%D0%B5%D1%82%D1%80%D0%B5%D0%BD%D0%BA%D0%BE"
                         "&query=a%26b%3Dc&data=QQ%3D%3D");
    // These headers come from HttpPostForm. HttpGetToStream sends a different Accept.
    EXPECT_EQ(seen.Header("User-Agent"), "Korvel");
    EXPECT_EQ(seen.Header("Accept"), "application/json");
    EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded");
}

struct PostStatusCase {
    const char* Name;
    int Status;
    std::string Body;
    bool Result;
};

void PrintTo(const PostStatusCase& value, std::ostream* out)
{
    *out << value.Name;
}

class PostFormStatus : public HttpClientTest, public ::testing::WithParamInterface<PostStatusCase> {};

TEST_P(PostFormStatus, HandsBackTheBodyWhateverTheStatus)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Post("/form", server.Reply(GetParam().Status, GetParam().Body));
    server.Start();

    // response starts as "stale" so the test proves the helper overwrites it with the body even
    // when it returns false.
    std::string response = "stale";
    EXPECT_EQ(HttpPostForm(server.Url("/form"), {"a=1"}, response), GetParam().Result);
    EXPECT_EQ(response, GetParam().Body);
}

// The Created case shows that only status 200 counts as success. A 201 returns false although its
// body is still handed back.
INSTANTIATE_TEST_SUITE_P(Statuses, PostFormStatus,
                         ::testing::Values(PostStatusCase{"Ok", 200, JsonOk, true},
                                           PostStatusCase{"ServerError", 500, JsonError, false},
                                           PostStatusCase{"Created", 201, JsonOk, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- a host that accepts no connection ---

TEST_F(HttpClientTest, RefusedConnectionIsATransportErrorOfEachHelper)
{
    ClosedLoopbackPort closed;

    std::string response;
    EXPECT_FALSE(HttpPostForm(closed.Url("/form"), {"a=1"}, response));
    // The message for a refused connection names the loopback host and the port.
    EXPECT_EQ(response, "Не вдалося з'єднатися з сервером 127.0.0.1:" + std::to_string(closed.Port()));

    std::ostringstream stream;
    // Both GET helpers throw on the same failure, and HttpGetToFile creates no file.
    EXPECT_THROW(HttpGetToStream(closed.Url("/"), stream, 0), std::runtime_error);
    EXPECT_THROW(HttpGetToFile(closed.Url("/"), FileIn("out.bin").string()), std::runtime_error);
    EXPECT_FALSE(std::filesystem::exists(FileIn("out.bin")));
}

// --- HttpGetToStream ---

TEST_F(HttpClientTest, GetToStreamWritesTheBodyWhateverTheStatus)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Get("/certs/cas.json", server.Reply(200, BinaryBody, "application/octet-stream"));
    server.Routes().Get("/missing", server.Reply(404, "not here", "text/plain"));
    server.Start();

    std::ostringstream found;
    // Only status 200 returns true. With 404 the helper returns false but still writes the body
    // into the stream.
    EXPECT_TRUE(HttpGetToStream(server.Url("/certs/cas.json"), found, 0));
    EXPECT_EQ(found.str(), BinaryBody);

    std::ostringstream missing;
    EXPECT_FALSE(HttpGetToStream(server.Url("/missing"), missing, 0));
    EXPECT_EQ(missing.str(), "not here");

    const auto seen = server.Recorded().Requests();
    // Both requests reached the server. The first one's headers show the GET helper asks for
    // application/octet-stream, unlike HttpPostForm.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Method, "GET");
    EXPECT_EQ(seen[0].Header("User-Agent"), "Korvel");
    EXPECT_EQ(seen[0].Header("Accept"), "application/octet-stream");
}

TEST_F(HttpClientTest, GetToStreamRefusesABodyBeyondItsLimit)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Get("/big", server.Reply(200, std::string(100000, 'x'), "application/octet-stream"));
    server.Start();

    std::ostringstream whole;
    // The fourth argument caps the body size. A body of exactly 100000 bytes passes a limit of
    // 100000; a limit of 99999 throws.
    EXPECT_TRUE(HttpGetToStream(server.Url("/big"), whole, 0, 100000));
    std::ostringstream cut;
    EXPECT_THROW(HttpGetToStream(server.Url("/big"), cut, 0, 99999), std::runtime_error);
    // Whatever reached the stream before the throw stays within the limit.
    EXPECT_LE(cut.str().size(), 99999u);
}

TEST_F(HttpClientTest, GetToStreamGivesUpOnAStalledResponse)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    std::promise<void> release;
    // The future is shared because the handler lambda holds a copy of it, and a plain std::future
    // cannot be copied. The handler waits up to 30 seconds for the release.
    std::shared_future<void> released = release.get_future().share();
    server.Routes().Get("/slow", [released](const httplib::Request&, httplib::Response& response) {
        released.wait_for(std::chrono::seconds(30));
        response.set_content("late", "text/plain");
    });
    server.Start();

    std::ostringstream stream;
    // With a third argument of 1, the helper gives up and throws long before the handler would
    // reply.
    EXPECT_THROW(HttpGetToStream(server.Url("/slow"), stream, 1), std::runtime_error);
    // Releasing the handler lets it finish its reply at once instead of after its 30-second wait.
    release.set_value();
}

TEST_F(HttpClientTest, GetToStreamFailsWhenTheStreamRefusesTheBody)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Get("/file", server.Reply(200, BinaryBody, "application/octet-stream"));
    server.Start();

    std::ostringstream stream;
    // A stream already in the bad state refuses every write, so the body cannot be stored and the
    // helper throws.
    stream.setstate(std::ios::badbit);
    EXPECT_THROW(HttpGetToStream(server.Url("/file"), stream, 0), std::runtime_error);
}

// --- HttpGetToFile ---

TEST_F(HttpClientTest, GetToFileReplacesTheFileOnStatus200)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Get("/certs/CACertificates.p7b", server.Reply(200, BinaryBody, "application/octet-stream"));
    server.Start();
    const auto file = FileIn("CACertificates.p7b");
    // The old file is 1000 bytes against a 256-byte body. Equality below therefore shows the file
    // was replaced, not overwritten in place with old bytes left at its end.
    test::WriteFileBytes(file, std::string(1000, 'x'));  // longer than the new body

    EXPECT_TRUE(HttpGetToFile(server.Url("/certs/CACertificates.p7b"), file.string()));

    EXPECT_EQ(test::ReadFileBytes(file), BinaryBody);
}

TEST_F(HttpClientTest, GetToFileWithoutAFileNameWritesNothing)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Get("/", server.Reply(200, "ok", "text/plain"));
    server.Start();
    // The folder already holds the settings and certificates, so the entry count is compared
    // rather than expected to be zero.
    const auto before = std::distance(std::filesystem::directory_iterator(FFolder.Path()), {});

    EXPECT_TRUE(HttpGetToFile(server.Url("/"), ""));

    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FFolder.Path()), {}), before);
}

TEST_F(HttpClientTest, GetToFileLeavesTheFileUntouchedOnOtherStatus)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Get("/missing", server.Reply(404, "not here", "text/plain"));
    server.Start();
    const auto file = FileIn("Korvel.new");
    test::WriteFileBytes(file, "previous");

    EXPECT_FALSE(HttpGetToFile(server.Url("/missing"), file.string()));

    // A non-200 status leaves the existing file's contents as they were.
    EXPECT_EQ(test::ReadFileBytes(file), "previous");
}

TEST_F(HttpClientTest, GetToFileRaisesWhenTheFileCannotBeWritten)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Get("/", server.Reply(200, "ok", "text/plain"));
    server.Start();
    // The parent folder does not exist, so the file cannot be created, and the error must name the
    // full path.
    const auto file = FileIn("no-such-folder") / "out.bin";

    try {
        HttpGetToFile(server.Url("/"), file.string());
        ADD_FAILURE() << "HttpGetToFile did not raise";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
    }
}

// --- IsServerReachable ---

class ServerReachable : public HttpClientTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so the log reset and CA trust apply here too.
        HttpClientTest::SetUp();
        // The test host may have no network interface but loopback.
        SetConnectedStateQuery([] { return true; });
    }
};

TEST_F(ServerReachable, OfflineMachineAsksNoServerAndLogsNothing)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Get("/", server.Reply(200, "ok", "text/plain"));
    server.Start();
    TParam::WriteValue("API_URL", server.Url("/"));
    // Reporting the machine offline must make IsServerReachable return false with no request sent
    // and no log line.
    SetConnectedStateQuery([] { return false; });

    EXPECT_FALSE(IsServerReachable());

    EXPECT_EQ(server.Recorded().Count(), 0u);
    EXPECT_EQ(LoggedText(), "");
}

TEST_F(ServerReachable, AnswerOfTheApiServerDecidesWithoutALogLine)
{
    HttpsServer server(FCertificates.For(ServerIdentity::Trusted));
    server.Routes().Get("/", server.Reply(200, "ok", "text/plain"));
    server.Routes().Get("/down", server.Reply(503, "maintenance", "text/plain"));
    server.Start();

    // API_URL is the address probed. Status 200 counts as reachable and 503 as unreachable, and
    // neither answer is logged.
    TParam::WriteValue("API_URL", server.Url("/"));
    EXPECT_TRUE(IsServerReachable());
    TParam::WriteValue("API_URL", server.Url("/down"));
    EXPECT_FALSE(IsServerReachable());

    EXPECT_EQ(server.Recorded().Count(), 2u);
    EXPECT_EQ(LoggedText(), "");
}

TEST_F(ServerReachable, FailedRequestIsLoggedOnce)
{
    ClosedLoopbackPort closed;
    TParam::WriteValue("API_URL", closed.Url("/"));

    EXPECT_FALSE(IsServerReachable());

    const std::string logged = LoggedText();
    const std::string expected =
        ": Відсутній зв'язок з сервером: Не вдалося з'єднатися з сервером 127.0.0.1:" + std::to_string(closed.Port());
    EXPECT_NE(logged.find(expected), std::string::npos) << logged;
    // The first newline is the last character, so the log holds exactly one line.
    EXPECT_EQ(logged.find('\n'), logged.size() - 1) << "exactly one line: " << logged;
}

}  // namespace
}  // namespace korvel
