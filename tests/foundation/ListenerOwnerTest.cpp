// The owners of loopback listeners and connections as the kernel tells them, and a request that sends nothing on a
// connection its check refuses.

#include "foundation/ListenerOwner.h"
#include "foundation/HttpRequest.h"
#include "foundation/UniqueFd.h"

#include "fixtures/LoopbackPort.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

namespace korvel {
namespace {

class LoopbackListener {
public:
    LoopbackListener()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname both reads and writes this length, so it must hold the buffer size before
        // the call.
        socklen_t length = sizeof address;
        if (::bind(FSocket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(FSocket.Get(), 4) != 0 ||
            ::getsockname(FSocket.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen");
        FPort = ntohs(address.sin_port);
    }
    int Port() const { return FPort; }
    int Get() const { return FSocket.Get(); }

private:
    // This member is initialised before the constructor body runs, so bind already has a socket to
    // use. If socket() fails, bind fails too and the constructor throws.
    TUniqueFd FSocket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    int FPort = 0;
};

// The kernel must name this process's effective uid as the owner of a listening port. A port
// nobody listens on has no owners. The server side of an accepted loopback connection must also be
// owned by this uid.
TEST(ListenerOwnerTest, TheOwnersOfAListenerAndOfAConnectionAreThisProcessUser)
{
    const LoopbackListener listener;
    EXPECT_EQ(LoopbackListenerOwners(listener.Port()), std::vector<uid_t>{::geteuid()});
    // Whatever port FreeLoopbackPort returns is expected to give an empty list of owners.
    EXPECT_EQ(LoopbackListenerOwners(test::FreeLoopbackPort()), std::vector<uid_t>{});

    const TUniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(listener.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    // The client's local port is assigned by the kernel during connect, so getsockname is needed
    // afterwards to learn it.
    ASSERT_EQ(::getsockname(client.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Keeps the server end of the connection open until the test ends.
    const TUniqueFd accepted(::accept(listener.Get(), nullptr, nullptr));
    // The listener port goes first and the client's port second. The check in the next test passes
    // its ports in the same order.
    EXPECT_EQ(LoopbackPeerOwner(listener.Port(), ntohs(address.sin_port)), ::geteuid());
}

// The same request is made twice: first with a connected check that refuses, then with one that
// allows. The server must see exactly one request.
TEST(ListenerOwnerTest, ARequestWhoseConnectionIsRefusedByItsCheckSendsNothing)
{
    httplib::Server server;
    std::atomic<int> requests{0};
    server.Get("/", [&requests](const httplib::Request&, httplib::Response& AResponse) {
        ++requests;
        AResponse.set_content("ok", "text/plain");
    });
    // bind_to_any_port picks a free loopback port. The server then serves on its own thread, and
    // this thread polls every 5 ms until it runs.
    const int port = server.bind_to_any_port(test::Loopback);
    std::thread serving([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    for (const bool allow : {false, true}) {
        THttpRequest request("http://127.0.0.1:" + std::to_string(port) + "/");
        std::string seen;
        // The check receives the peer's address and port and the local port. It fills AReason and
        // returns whether the connection may be used.
        request.SetConnectedCheck([&](const std::string& APeer, int APeerPort, int ALocalPort, std::string& AReason) {
            seen = APeer + ":" + std::to_string(APeerPort);
            EXPECT_EQ(LoopbackPeerOwner(APeerPort, ALocalPort), ::geteuid());
            AReason = "not the one meant";
            return allow;
        });
        std::string body;
        const auto perform = [&] {
            return request.Perform([&body](std::string_view APiece) {
                body.append(APiece);
                return true;
            });
        };
        if (allow) {
            EXPECT_EQ(perform(), 200);
        } else {
            // A refused connection must make Perform throw runtime_error carrying the check's
            // reason as its text.
            try {
                perform();
                ADD_FAILURE() << "a refused connection was used";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "not the one meant");
            }
            // The handler never ran, so nothing reached the server.
            EXPECT_EQ(requests, 0);
        }
        // The check ran in both rounds, and both times the peer was the server's own address and
        // port.
        EXPECT_EQ(seen, "127.0.0.1:" + std::to_string(port));
    }
    EXPECT_EQ(requests, 1);
    // stop ends listen_after_bind on the serving thread, which must happen before join can return.
    server.stop();
    serving.join();
}

}  // namespace
}  // namespace korvel
