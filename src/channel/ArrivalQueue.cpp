/*
 * A byte-bounded FIFO between the reading subscription and one consumer, all under FMutex. Push
 * waits on FRoom until the item fits, then wakes the running consumer through FArrived or starts
 * one. Take hands items out, and when none comes it clears FConsuming so that the next Push starts
 * a consumer.
 */
#include "channel/ArrivalQueue.h"

#include "foundation/Log.h"

#include <algorithm>
#include <system_error>

namespace korvel {

void TArrivalQueue::SetLimit(std::size_t ABytes)
{
    std::lock_guard lock(FMutex);
    FLimit = ABytes;
    // A raised limit may admit waiting pushers.
    FRoom.notify_all();
}

void TArrivalQueue::Push(TItem AItem, const TStartConsumer& AStartConsumer, const std::function<void()>& AConsumeHere)
{
    const std::size_t size = AItem.Text.size();
    bool startConsumer = false;
    {
        std::unique_lock lock(FMutex);
        // Mirrors the wait below, so the log line comes only when this push will block.
        if (!FItems.empty() && FBytes + size > FLimit && !FFullLogged) {
            FFullLogged = true;
            TLog::Log("Черга запитів від сервера заповнена (" + std::to_string(FBytes >> 20) +
                      " МБ): читання призупинено до її звільнення");
        }
        // An empty queue always accepts, so an oversized message passes alone. With 200 MiB held
        // and a limit of 256 MiB, a 100 MiB push waits until 156 MiB or less is held.
        FRoom.wait(lock, [&] { return FItems.empty() || FBytes + size <= FLimit; });
        FItems.push_back(std::move(AItem));
        FBytes += size;
        // Set under the lock, so concurrent pushers start at most one consumer.
        startConsumer = !FConsuming;
        FConsuming = true;
    }
    if (!startConsumer) {
        FArrived.notify_one();
        return;
    }
    // FConsuming stays true, so AConsumeHere's work on this thread is the only consumer.
    try {
        AStartConsumer();
    } catch (const std::system_error&) {
        // No thread to be had: the messages are worked here rather than lost.
        AConsumeHere();
    }
}

std::optional<TArrivalQueue::TItem> TArrivalQueue::Take(std::chrono::milliseconds AIdle,
                                                        const std::function<bool()>& AStopped)
{
    constexpr std::chrono::milliseconds Slice{20};
    const auto deadline = std::chrono::steady_clock::now() + AIdle;
    std::unique_lock lock(FMutex);
    // Waits in 20 ms slices so AStopped is polled without a notify. An AIdle of 0 returns at once.
    while (FItems.empty() && !(AStopped && AStopped())) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            break;
        FArrived.wait_for(lock, std::min<std::chrono::steady_clock::duration>(left, Slice));
    }
    if (FItems.empty()) {
        FConsuming = false;
        return std::nullopt;
    }
    TItem item = std::move(FItems.front());
    FItems.pop_front();
    FBytes -= item.Text.size();
    // Re-arms the log only at half the limit, so a queue hovering at the limit logs once.
    if (FBytes <= FLimit / 2)
        FFullLogged = false;  // the episode is over
    FRoom.notify_all();
    return item;
}

void TArrivalQueue::Clear()
{
    std::lock_guard lock(FMutex);
    FItems.clear();
    FBytes = 0;
    FFullLogged = false;
    // The limit also returns to the default.
    FLimit = DefaultLimitBytes;
    FRoom.notify_all();
}

}  // namespace korvel
