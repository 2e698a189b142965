#pragma once

// The bytes of one connection to Redis, plain or through TLS, on a socket we connect ourselves.
// Plain, every call is one system call on the socket; with TLS the same calls go through OpenSSL,
// the server's certificate checked against the host we asked for.

#include "channel/RedisTlsContext.h"
#include "foundation/Param.h"
#include "foundation/UniqueFd.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ssl_st;

namespace korvel {

class TRedisStream {
public:
    // Connects within ATimeout, which then bounds every send and receive; with ATls.Enabled the TLS
    // handshake is made at once. Throws ERedisConnectionError, in Ukrainian for a refused certificate.
    TRedisStream(const std::string& AHost, int APort, std::chrono::milliseconds ATimeout,
                 const TParam::TRedisTls& ATls);
    ~TRedisStream();
    TRedisStream(const TRedisStream&) = delete;
    TRedisStream& operator=(const TRedisStream&) = delete;

    int Fd() const { return FSocket.Get(); }
    // "host:port", as messages name the server.
    const std::string& Server() const { return FServer; }
    // Whether the TLS handshake resumed an earlier session.
    bool Resumed() const;

    // Sends every byte of AParts, in order.
    void SendAll(const std::vector<std::string_view>& AParts);
    // Bytes received into ABuffer, at least one; 0 when nothing came within the receive time-out, a
    // signal interrupted the wait, or only a TLS record without data came. Throws when the
    // connection is closed or fails.
    std::size_t Receive(char* ABuffer, std::size_t ASize);
    // Whether received data waits in the stream, where a wait on the socket would not see it.
    bool HasBuffered() const;
    void SetReceiveTimeout(std::chrono::milliseconds ATimeout);

private:
    struct TSslFree {
        void operator()(ssl_st* AConnection) const;
    };

    void Handshake(const std::string& AHost, const TParam::TRedisTls& ATls);
    void SendPlain(const std::vector<std::string_view>& AParts);
    void SendTls(std::string_view AData);
    std::size_t ReceiveTls(char* ABuffer, std::size_t ASize);
    // Throws AMessage, or the server's demand of a client certificate when that explains it.
    [[noreturn]] void FailTls(const std::string& AMessage) const;

    TUniqueFd FSocket;
    std::shared_ptr<TRedisTlsContext> FTlsContext;
    std::string FServer;  // "host:port", the key of the sessions kept for it
    std::unique_ptr<ssl_st, TSslFree> FTls;
};

}  // namespace korvel
