#include "channel/KeyStrands.h"

#include <system_error>

namespace korvel {

void TKeyStrands::Post(const std::string& AKey, std::function<void()> ATask)
{
    {
        std::lock_guard lock(FMutex);
        auto& queue = FQueues[AKey];
        queue.push_back(std::move(ATask));
        if (queue.size() > 1)
            return;  // the key's runner takes it in turn
    }
    try {
        FSubmit([this, AKey] { Drain(AKey); });
    } catch (const std::system_error&) {
        Drain(AKey);  // no worker to be had: worked here rather than lost
    }
}

void TKeyStrands::Drain(const std::string& AKey)
{
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(FMutex);
            task = std::move(FQueues[AKey].front());
        }
        try {
            task();
        } catch (...) {
            // Every request catches and logs its own failures; the key's next one still runs.
        }
        std::lock_guard lock(FMutex);
        auto queue = FQueues.find(AKey);
        queue->second.pop_front();
        if (queue->second.empty()) {
            FQueues.erase(queue);
            return;
        }
    }
}

std::size_t TKeyStrands::BusyKeys()
{
    std::lock_guard lock(FMutex);
    return FQueues.size();
}

}  // namespace korvel
