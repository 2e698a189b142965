#include "foundation/TcpConnect.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

using namespace korvel;
using namespace std::chrono_literals;

namespace {

// A socket bound to a free port of 127.0.0.1, listening with ABacklog or not listening at all.
class TLoopbackPort {
public:
    // sin_port stays 0 from value-initialization, so bind takes any free port and getsockname then
    // reads which one. A failed socket call leaves an invalid descriptor, so bind fails and the
    // constructor throws.
    explicit TLoopbackPort(bool AListen, int ABacklog = 16) : FFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(FFd.Get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::getsockname(FFd.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            (AListen && ::listen(FFd.Get(), ABacklog) != 0))
            throw std::runtime_error("no loopback port");
        FPort = ntohs(address.sin_port);
    }
    int Port() const { return FPort; }
    int Fd() const { return FFd.Get(); }

private:
    TUniqueFd FFd;
    int FPort = 0;
};

std::string FailureOf(int APort, std::chrono::milliseconds ATimeout)
{
    try {
        ConnectTcp("127.0.0.1", APort, ATimeout);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

}  // namespace

TEST(TcpConnectTest, TheSocketIsConnectedWithItsOptions)
{
    const TLoopbackPort server(true);
    const TUniqueFd client = ConnectTcp("127.0.0.1", server.Port(), 1500ms);
    const TUniqueFd accepted(::accept(server.Fd(), nullptr, nullptr));
    ASSERT_TRUE(accepted);
    // MSG_WAITALL on the receiving side makes recv return only after all four bytes have arrived.
    ASSERT_EQ(::send(client.Get(), "ping", 4, 0), 4);
    char received[4] = {};
    ASSERT_EQ(::recv(accepted.Get(), received, sizeof received, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(received, 4), "ping");

    EXPECT_NE(::fcntl(client.Get(), F_GETFD) & FD_CLOEXEC, 0) << "a started program must not inherit it";
    EXPECT_EQ(::fcntl(client.Get(), F_GETFL) & O_NONBLOCK, 0);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(::getsockopt(client.Get(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
    // The 1500 ms passed to ConnectTcp is expected as 1 second plus 500000 microseconds in both
    // time-outs.
    for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        timeval timeout{};
        size = sizeof timeout;
        ASSERT_EQ(::getsockopt(client.Get(), SOL_SOCKET, option, &timeout, &size), 0);
        EXPECT_EQ(timeout.tv_sec, 1) << option;
        EXPECT_EQ(timeout.tv_usec, 500000) << option;
    }
}

TEST(TcpConnectTest, ARefusedConnectionIsToldInTheUsersWords)
{
    const TLoopbackPort closed(false);  // bound, so no one else listens there meanwhile
    EXPECT_EQ(FailureOf(closed.Port(), 1000ms),
              "Не вдалося з'єднатися з сервером 127.0.0.1:" + std::to_string(closed.Port()));
}

// A server whose queue of connections is full drops further requests, and the connect waits: the
// time-out ends the wait.
TEST(TcpConnectTest, AServerThatDoesNotAnswerTimesOut)
{
    // With a backlog of 0 the kernel may still queue a few connections, so up to eight attempts
    // are made, and the loop ends at the first failure.
    const TLoopbackPort server(true, 0);
    std::vector<TUniqueFd> queued;
    std::string failure;
    for (int attempt = 0; attempt < 8 && failure.empty(); ++attempt) {
        try {
            // Each connection that succeeds is kept open in queued so it goes on filling the
            // queue; closing it would make room for the next attempt.
            queued.push_back(ConnectTcp("127.0.0.1", server.Port(), 200ms));
        } catch (const std::runtime_error& error) {
            failure = error.what();
        }
    }
    EXPECT_EQ(failure, "Сервер 127.0.0.1:" + std::to_string(server.Port()) + " не відповів вчасно");
}
