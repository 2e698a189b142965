#pragma once

// The link to the business server through Redis publish/subscribe: one subscription on the
// program's own channel, a publication per outgoing message, and a maintenance loop that pings,
// renews the subscription and re-sends unacknowledged identifications. Every exchange opens a
// connection of its own, so no connection is shared between threads.

#include "channel/ChannelState.h"

#include <chrono>
#include <memory>
#include <string>

namespace korvel {

class TRedisConnection;

class TRedisChannel {
public:
    TRedisChannel() = delete;

    static constexpr const char* IdentifyChannel = "korvel_database_identify";
    static constexpr const char* ChannelPrefix = "korvel_database_";

    // Written once at start, before the first subscription.
    static void Setup(bool ATestMode, const std::string& AClientId, TOnMessage AOnMessage,
                      TOnIdentifyMsg AOnIdentifyMsg);

    // Starts a subscription task of the current generation (AReconnect: of a new one) and returns.
    static void SubScribeChannel(bool AReconnect);
    // Starts the maintenance loop and returns.
    static void RunPingAndReconnectRedis();
    // Publishes one envelope on AChannel over a new connection. Never raises; a failure is logged.
    static void SendData(const std::string& AChannel, const std::string& ASN, const std::string& ATypeMsg,
                         const std::string& AKey, const std::string& AData, bool ARequest);

    // The connection of one publication on a channel, opened while the message is still being made
    // (a signature), so that connecting and logging in overlap with that work. The wire stays as
    // SendData makes it: PUBLISH goes out once AUTH and CLIENT SETNAME are answered OK.
    class TPreparedSend {
    public:
        TPreparedSend();
        ~TPreparedSend();  // closes the connection when nothing was published on it
        TPreparedSend(const TPreparedSend&) = delete;
        TPreparedSend& operator=(const TPreparedSend&) = delete;

    private:
        friend class TRedisChannel;
        std::unique_ptr<TRedisConnection> FConnection;
        std::string FError;  // why there is no connection
        bool FOpenedAhead = false;
    };
    // Connects and sends the login; never raises: a failure is kept for SendData to log.
    static std::unique_ptr<TPreparedSend> PrepareSend(const std::string& AChannel);
    // SendData over the prepared connection, which must have been prepared for AChannel. When that
    // connection failed or was lost meanwhile (a server's idle time-out during a long signature),
    // nothing was published on it: a new one is opened, as SendData alone would open it now.
    static void SendData(std::unique_ptr<TPreparedSend> APrepared, const std::string& AChannel, const std::string& ASN,
                         const std::string& ATypeMsg, const std::string& AKey, const std::string& AData, bool ARequest);
    // Announces an activated key; the identification stays pending until acknowledged.
    static void AddSubScribe(const std::string& ASN, const std::string& AInfoJson);
    // Re-sends the identification of ASN with its message key AKey, unless the key has been
    // deactivated, re-activated or acknowledged meanwhile.
    static void ReSendIdentify(const std::string& ASN, const std::string& AKey, const std::string& AInfoJson);
    // Announces a deactivated key and stops re-sending its identification.
    static void Deactivate(const std::string& ASN);

    // Seams for tests and benchmarks: the pause of a maintenance cycle and the subscription's
    // read time-out (both 1000 ms in the program).
    static void SetPacing(std::chrono::milliseconds ACyclePause, std::chrono::milliseconds AReadTimeout);
    static void ResetForTests();

private:
    static std::unique_ptr<TPreparedSend> Prepare(const std::string& AChannel, bool AOpenedAhead);
    // The prepared connection logged in, or a new one in its place when it was opened ahead.
    static void LogIn(TPreparedSend& APrepared, const std::string& AChannel);
};

}  // namespace korvel
