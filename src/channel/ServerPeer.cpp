/*
 * Plays the server's side of the Redis channel. Request sends a request to a client's channel and
 * waits for the agent's reply, Watch passes on the texts that arrive on the identify channel, and
 * Acknowledge answers an identification. Every publish opens its own connection, named after the
 * channel plus "SEND". Replies are decoded and checked against the request's key, and any other
 * text on the reply channel raises EEnvelopeError.
 */
#include "channel/ServerPeer.h"

#include "channel/EnvelopeReader.h"
#include "channel/RedisChannel.h"
#include "channel/RedisLogin.h"

#include <stdexcept>

namespace korvel {
namespace {

using TClock = std::chrono::steady_clock;

// A reply must answer this very request: anything else on its channel is a fault of the agent.
TAgentEnvelope CheckedReply(const std::string& AText, const TServerRequest& ARequest)
{
    try {
        TAgentEnvelope reply = DecodeAgentEnvelope(AText);
        // A message marked as a request is refused even when its key matches.
        if (reply.IsRequest)
            throw EEnvelopeError("відповідь позначено як запит");
        if (reply.Key != ARequest.Key)
            throw EEnvelopeError("відповідь має інший ключ повідомлення (" + reply.Key + ")");
        return reply;
    } catch (const EEnvelopeError& error) {
        // Wraps the error again so that the message carries the raw text, whichever check failed.
        throw EEnvelopeError(std::string("відповідь відхилено, ") + error.what() + ": " + AText);
    }
}

}  // namespace

TServerPeer::TServerPeer(bool ATestMode, std::string AName) : FTestMode(ATestMode), FName(std::move(AName))
{
}

std::int64_t TServerPeer::Publish(const std::string& AChannel, const std::string& AText) const
{
    // Named like the program's publishing connections.
    return OpenRedisConnection(FTestMode, AChannel + "SEND")->Publish(AChannel, AText);
}

TServerPeer::TOutcome TServerPeer::Request(const std::string& AClientId, const TServerRequest& ARequest,
                                           std::chrono::milliseconds ATimeout) const
{
    const auto deadline = TClock::now() + ATimeout;
    const auto listener = OpenRedisConnection(FTestMode, FName);
    // Listening starts before the request is published, because Redis pub/sub does not deliver a
    // reply sent before the subscription.
    listener->Listen(TRedisChannel::ChannelPrefix + ARequest.Key);

    TOutcome outcome;
    // Receivers is the receiver count that Publish returns, recorded before any wait.
    outcome.Receivers = Publish(TRedisChannel::ChannelPrefix + AClientId, BuildServerRequest(ARequest));
    for (;;) {
        // The remaining wait is worked out again on each pass, so a NextMessage that comes back
        // empty early still ends at the same deadline. For example, with a 5000 ms timeout and
        // 1200 ms already spent, 3800 ms are left.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
        // On timeout the outcome has Receivers but no Reply.
        if (left.count() <= 0)
            return outcome;
        if (const auto message = listener->NextMessage(left)) {
            outcome.ReplyText = message->Text;
            // The first message decides the outcome: a mismatched one throws out of Request
            // instead of waiting for another.
            outcome.Reply = CheckedReply(message->Text, ARequest);
            return outcome;
        }
    }
}

void TServerPeer::Watch(const std::function<void(const std::string&)>& AOnText, const std::function<bool()>& AContinue,
                        std::chrono::milliseconds AWaitSlice) const
{
    const auto listener = OpenRedisConnection(FTestMode, FName);
    listener->Listen(TRedisChannel::IdentifyChannel);
    // AContinue is checked only between waits, so stopping can take up to one AWaitSlice.
    while (AContinue())
        if (const auto message = listener->NextMessage(AWaitSlice))
            AOnText(message->Text);
}

void TServerPeer::Acknowledge(const TAgentEnvelope& AIdentify) const
{
    if (AIdentify.ClientId.empty())
        throw std::runtime_error("в оголошенні ключа немає client_id");
    Publish(TRedisChannel::ChannelPrefix + AIdentify.ClientId, BuildIdentifyAcknowledgement(AIdentify.Key));
}

}  // namespace korvel
