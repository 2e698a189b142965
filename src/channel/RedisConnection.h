#pragma once

// One connection to the Redis server, opened for one exchange and closed with the object. Every
// failure is a std::runtime_error carrying the client's or the server's message. Texts go on
// the wire in Windows-1251, as our peers expect, and come back from it the same way. The client
// library parses the replies; the bytes go through our own stream, plain or TLS.

#include "channel/RedisConnectionError.h"
#include "foundation/Param.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct redisReader;
struct redisReply;

namespace korvel {

class TRedisStream;

class TRedisConnection {
public:
    // The message is handed over: it can be large.
    using TOnMessage = std::function<void(const std::string& AChannel, std::string AMessage)>;
    using TContinue = std::function<bool()>;

    struct TPublished {
        std::string Channel;
        std::string Text;
    };

    // Connects within ATimeout, through TLS when ATls says so; every later command must be answered
    // within ATimeout too.
    TRedisConnection(const std::string& AHost, int APort, std::chrono::milliseconds ATimeout,
                     const TParam::TRedisTls& ATls = {});
    ~TRedisConnection();
    TRedisConnection(const TRedisConnection&) = delete;
    TRedisConnection& operator=(const TRedisConnection&) = delete;

    void Auth(const std::string& AUser, const std::string& APassword);
    void SetName(const std::string& AName);
    // AUTH and CLIENT SETNAME sent together, without waiting for the first reply. The connection is
    // usable once FinishLogin has read both replies: it fails with AUTH's error, or SETNAME's, as
    // Auth and SetName would. Meanwhile the caller may do other work while the server answers.
    void SendLogin(const std::string& AUser, const std::string& APassword, const std::string& AName);
    void FinishLogin();
    // Whether the server has closed the connection, as far as can be told without waiting.
    bool ClosedByServer() const;
    // Returns the number of subscribers that received the message.
    std::int64_t Publish(const std::string& AChannel, const std::string& AMessage);
    void Ping();

    struct TSubscriber {
        TOnMessage OnMessage;
        TContinue Continue;
        std::function<void()> OnSubscribed;  // optional
        TContinue HandOver;                  // optional
    };

    // Subscribes and hands every published message to ASubscriber.OnMessage, on this thread.
    // OnSubscribed is told once the server has confirmed the subscription. Continue is asked after
    // every message and after each quiet AReadTimeout. When it says no and HandOver says yes (a
    // successor has subscribed), the channel is unsubscribed and every message up to the server's
    // confirmation is handed over, each read waiting the connection's time-out; otherwise (the
    // program ends) the messages that have already arrived are handed over, and the call returns. Throws on a lost
    // connection or on any reply that is not a published message (an error reply with the server's own text). An
    // exception raised by OnMessage is swallowed.
    void Subscribe(const std::string& AChannel, const TSubscriber& ASubscriber, std::chrono::milliseconds AReadTimeout);

    // For a caller that must know the subscription is in place before it acts (publishing a
    // request whose reply must not be missed): subscribes and returns once the server has
    // confirmed. Read the messages with NextMessage.
    void Listen(const std::string& AChannel);
    // The next message published on the listened channel, or nothing after AWait without one or
    // when a signal interrupts the wait. Throws on a lost connection or an unexpected reply.
    std::optional<TPublished> NextMessage(std::chrono::milliseconds AWait);
    // Whether the TLS handshake resumed an earlier session with the server.
    bool ResumedTls() const;

private:
    struct TReaderDeleter {
        void operator()(redisReader* AReader) const;
    };

    struct TReplyDeleter {
        void operator()(redisReply* AReply) const;
    };
    using TReply = std::unique_ptr<redisReply, TReplyDeleter>;

    // Sends one command (its arguments converted for the wire) and fails on an error reply, or,
    // with AExpectOk, on any reply other than OK.
    TReply Execute(const std::vector<std::string>& AArgs, bool AExpectOk);
    // Queues AUTH without the general path's copies: the password's converted copy is wiped.
    void AppendAuth(const std::string& AUser, const std::string& APassword);
    // Queues one command, its arguments converted for the wire, without sending it.
    void Append(const std::vector<std::string>& AArgs);
    // Sends what has been queued.
    void Flush();
    // The reply to the oldest command sent; throws only when the connection fails.
    TReply ReadReply();
    // Fails on an error reply, or, with AExpectOk, on any reply other than OK.
    static void CheckReply(const redisReply* AReply, const std::string& ACommand, bool AExpectOk);
    // The reply to the oldest command sent, checked.
    TReply AwaitReply(const std::string& ACommand, bool AExpectOk);
    void SendSubscribe(const std::string& AChannel);
    void SendChannelCommand(const std::string& ACommand, const std::string& AChannel);
    // UNSUBSCRIBE, then the messages up to its confirmation; throws when none comes in time.
    void HandOver(const std::string& AChannel, const TSubscriber& ASubscriber);
    // A whole reply the client has already read, or nothing.
    TReply ArrivedReply();
    // Reads what has arrived, or waits for it up to the receive time-out, into the reply parser;
    // false when nothing came.
    bool ReceiveSome();
    // Frees the client's read buffer when it is large and holds nothing yet unread.
    void ReleaseReadBuffer();
    // One reply that has arrived within AWait, or nothing; a partial reply waits for the rest.
    TReply NextReply(std::chrono::milliseconds AWait);
    // One reply, waited for in a single receive bounded by the socket's receive time-out (where a
    // wait and a read would take two system calls per message), or nothing after that time-out or
    // a signal.
    TReply ReceiveReply();
    void SetReceiveTimeout(std::chrono::milliseconds ATimeout);
    // One reply to a subscription: a confirmation or a message, handed on; anything else throws.
    static void Deliver(TReply AReply, const TSubscriber& ASubscriber);
    [[noreturn]] void ThrowReaderError() const;

    std::unique_ptr<TRedisStream> FStream;
    std::unique_ptr<redisReader, TReaderDeleter> FReader;
    std::string FOutput;  // commands queued, not yet sent
    std::chrono::milliseconds FTimeout;
};

}  // namespace korvel
