/*
 * Runs a series of round trips over two connections: one publishes requests, the other
 * pattern-subscribes to every reply channel of "bench-" keys. Run builds every request body before
 * the clock starts and keeps at most InFlight requests unanswered. Each reply is matched to its
 * request by the number parsed from its channel, and its latency is recorded. Once the clock
 * stops, every reply is checked through the plan's CheckReply.
 */
#include "RoundTrips.h"

#include "ProcStatus.h"

#include "channel/RedisChannel.h"

#include <charconv>
#include <optional>
#include <stdexcept>

namespace korvel::bench {
namespace {

using TClock = std::chrono::steady_clock;

const std::string ReplyPrefix = TRedisChannel::ChannelPrefix;

// The running number at the end of a reply channel of this plan, or nothing for a stray reply.
std::optional<std::size_t> RequestIndex(const TRoundTripPlan& APlan, const std::string& AChannel)
{
    const std::string expected = ReplyPrefix + APlan.KeyPrefix;
    if (AChannel.compare(0, expected.size(), expected) != 0)
        return std::nullopt;
    std::size_t index = 0;
    const char* first = AChannel.data() + expected.size();
    const char* last = AChannel.data() + AChannel.size();
    const auto [end, error] = std::from_chars(first, last, index);
    // The whole rest of the channel must be a number below Count. With KeyPrefix "bench-sign-" and
    // Count 10, "...bench-sign-7" gives 7, while "...bench-sign-7x" and "...bench-sign-10" give
    // nothing.
    if (error != std::errc() || end != last || index >= APlan.Count)
        return std::nullopt;
    return index;
}

}  // namespace

TRequester::TRequester(int APort, const std::string& APassword, std::chrono::milliseconds AReplyTimeout)
    : FPublisher(APort, APassword, AReplyTimeout), FReplies(APort, APassword, AReplyTimeout)
{
    // Names the publishing connection; the pattern covers every KeyPrefix, since each must start
    // with "bench-".
    FPublisher.SetName("BENCH_SERVER");
    FReplies.PatternSubscribe(ReplyPrefix + "bench-*");
}

TRoundTripResult TRequester::Run(const TRoundTripPlan& APlan)
{
    std::vector<std::string> requests(APlan.Count);
    for (std::size_t i = 0; i < APlan.Count; ++i)
        requests[i] = APlan.MakeRequest(APlan.KeyPrefix + std::to_string(i));
    std::vector<std::string> replies(APlan.Count);
    TRoundTripResult result;
    result.Latencies.resize(APlan.Count);
    std::vector<TClock::time_point> sentAt(APlan.Count);
    std::vector<bool> answered(APlan.Count, false);
    std::size_t sent = 0;
    std::size_t done = 0;
    const TMachineCpuTime cpuAtStart = MachineCpuTime();
    const auto start = TClock::now();
    while (done < APlan.Count) {
        // Keeps sent - done below InFlight. With InFlight 1 a request goes out only once the
        // previous reply has arrived; with 4, up to four are outstanding.
        while (sent < APlan.Count && sent - done < static_cast<std::size_t>(APlan.InFlight)) {
            sentAt[sent] = TClock::now();
            FPublisher.Publish(APlan.RequestChannel, requests[sent]);
            ++sent;
        }
        // Blocks for the next reply; a closed subscription ends the series with an exception
        // instead of waiting forever.
        auto reply = FReplies.NextMessage();
        const auto arrived = TClock::now();
        if (!reply)
            throw std::runtime_error("the reply subscription was closed");
        const auto index = RequestIndex(APlan, reply->Channel);
        if (!index || *index >= sent || answered[*index])
            continue;  // a late reply of an earlier series
        // Duplicates of an answered index were skipped above, so done counts each request once and
        // the loop ends after Count distinct replies.
        answered[*index] = true;
        result.Latencies[*index] = arrived - sentAt[*index];
        replies[*index] = std::move(reply->Message);
        ++done;
    }
    result.WallTime = TClock::now() - start;
    // The busy share covers only the timed part, before the replies are checked.
    result.MachineBusy = BusyShare(cpuAtStart, MachineCpuTime());
    for (std::size_t i = 0; i < APlan.Count; ++i) {
        const std::string key = APlan.KeyPrefix + std::to_string(i);
        // Throws on the first reply CheckReply rejects, naming its channel and text.
        if (!APlan.CheckReply(key, replies[i]))
            throw std::runtime_error("unexpected reply on " + ReplyPrefix + key + ": " + replies[i]);
    }
    return result;
}

}  // namespace korvel::bench
