#pragma once

// Messages read from the server wait here to be worked, in the order they were read, so that reading
// never waits for signing: a subscriber that stops reading lets the server's output buffer for it
// grow past its limit, and the server then drops the connection with everything in it. The queue is
// bounded by bytes; when it is full the reading subscription waits (the server buffers meanwhile)
// and the log says so once per episode. A message larger than the bound passes alone.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace korvel {

class TArrivalQueue {
public:
    struct TItem {
        std::string Channel;
        std::string Text;
        std::int64_t Generation = 0;
        bool SubscriptionEnded = false;  // the subscription of Generation has read its last message
    };
    // Starts a consumer that calls Take until it gives nothing; throws when it cannot be started.
    using TStartConsumer = std::function<void()>;

    static constexpr std::size_t DefaultLimitBytes = std::size_t{256} << 20;

    void SetLimit(std::size_t ABytes);
    // Waits while the queue is full. Starts a consumer when none runs; when none can be started,
    // works the queue on this thread through AConsumeHere.
    void Push(TItem AItem, const TStartConsumer& AStartConsumer, const std::function<void()>& AConsumeHere);
    // The oldest item, waiting up to AIdle for one unless AStopped says the program ends (asked
    // every few milliseconds); nothing when none came, and the consumer is then done. A consumer that
    // waits a little is there for the next request without a thread started.
    std::optional<TItem> Take(std::chrono::milliseconds AIdle = std::chrono::milliseconds(0),
                              const std::function<bool()>& AStopped = nullptr);
    void Clear();

private:
    std::mutex FMutex;
    std::condition_variable FRoom;
    std::condition_variable FArrived;
    std::deque<TItem> FItems;
    std::size_t FBytes = 0;
    std::size_t FLimit = DefaultLimitBytes;
    bool FConsuming = false;
    bool FFullLogged = false;
};

}  // namespace korvel
