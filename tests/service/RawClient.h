#pragma once

// A plain connection to a listener on 127.0.0.1 that sends exactly the bytes a test gives it, when it gives them:
// for requests no HTTP client would make, and for clients that are slow on purpose.

#include "foundation/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace korvel::test {

// A connection to the listener that sends what a test gives it, as it gives it.
class RawClient {
public:
    explicit RawClient(int APort)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(APort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (!FSocket || ::connect(FSocket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }

    void Send(const std::string& ABytes) const
    {
        [[maybe_unused]] const ssize_t sent = ::send(FSocket.Get(), ABytes.data(), ABytes.size(), MSG_NOSIGNAL);
    }

    // Everything until the server closes, or what came within ATimeout.
    std::string ReadAll(std::chrono::milliseconds ATimeout) const
    {
        const timeval limit{static_cast<time_t>(ATimeout.count() / 1000),
                            static_cast<suseconds_t>(ATimeout.count() % 1000 * 1000)};
        ::setsockopt(FSocket.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string bytes;
        std::array<char, 4096> buffer{};
        for (;;) {
            const ssize_t got = ::recv(FSocket.Get(), buffer.data(), buffer.size(), 0);
            if (got <= 0)
                return bytes;
            bytes.append(buffer.data(), static_cast<std::size_t>(got));
        }
    }

    // The status of the answer to ARequest; 0 when none came within ATimeout.
    int Exchange(const std::string& ARequest, std::chrono::milliseconds ATimeout = std::chrono::seconds(5)) const
    {
        Send(ARequest);
        const std::string answer = ReadAll(ATimeout);
        return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
    }

    // Whether the server has closed the connection: a read finds its end (or a reset) at once.
    bool IsClosedByServer() const
    {
        std::array<char, 256> buffer{};
        const ssize_t got = ::recv(FSocket.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    TUniqueFd FSocket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
};

// A client that begins a request and then sends one byte every 50 ms, never finishing it, until the
// server closes the connection or the client is destroyed.
class TricklingClient {
public:
    explicit TricklingClient(int APort)
        : FThread([this, APort] {
              const RawClient trickling(APort);
              trickling.Send("GET /key/ HTTP/1.1\r\n");
              while (FGoOn && !trickling.IsClosedByServer()) {
                  trickling.Send("X");
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {
    }
    ~TricklingClient()
    {
        FGoOn = false;
        FThread.join();
    }
    TricklingClient(const TricklingClient&) = delete;
    TricklingClient& operator=(const TricklingClient&) = delete;

private:
    std::atomic<bool> FGoOn{true};
    std::thread FThread;
};

}  // namespace korvel::test
