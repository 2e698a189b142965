/*
 * FRunning counts the readers of each generation, and FClaims maps a message key to the generation
 * that worked it. Claim records keys only while more than one generation runs, and Ended drops
 * every claim once none runs.
 */
#include "channel/RecentArrivals.h"

namespace korvel {

void TRecentArrivals::Started(std::int64_t AGeneration)
{
    std::lock_guard lock(FMutex);
    ++FRunning[AGeneration];
}

void TRecentArrivals::Ended(std::int64_t AGeneration)
{
    std::lock_guard lock(FMutex);
    const auto running = FRunning.find(AGeneration);
    if (running != FRunning.end() && --running->second <= 0)
        FRunning.erase(running);
    if (FRunning.empty())
        FClaims.clear();
}

bool TRecentArrivals::Claim(const std::string& AKey, std::int64_t AGeneration)
{
    std::lock_guard lock(FMutex);
    const auto claimed = FClaims.find(AKey);
    if (claimed != FClaims.end())
        return claimed->second == AGeneration;
    // Example: with generations 4 and 5 both running, 5 claims K first; when 4 reads K, it gets
    // false.
    if (FRunning.size() > 1)
        FClaims.emplace(AKey, AGeneration);
    else
        FClaims.clear();  // alone, and past whatever the ended subscriptions read
    return true;
}

void TRecentArrivals::Clear()
{
    std::lock_guard lock(FMutex);
    FRunning.clear();
    FClaims.clear();
}

std::size_t TRecentArrivals::Held()
{
    std::lock_guard lock(FMutex);
    return FClaims.size();
}

}  // namespace korvel
