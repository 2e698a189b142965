#include "channel/RecentArrivals.h"

#include <algorithm>
#include <functional>

namespace korvel {

bool TRecentArrivals::Claim(const std::string& AText, std::int64_t AGeneration, TClock::time_point ANow)
{
    const std::size_t hash = std::hash<std::string>{}(AText);
    std::lock_guard lock(FMutex);
    while (!FEntries.empty() && (FEntries.size() >= MaxEntries || ANow - FEntries.front().At > Memory))
        Forget();
    const bool seenElsewhere =
        FHashes.count(hash) > 0 && std::any_of(FEntries.begin(), FEntries.end(), [&](const TEntry& AEntry) {
            return AEntry.Hash == hash && AEntry.Size == AText.size() && AEntry.Generation != AGeneration;
        });
    if (seenElsewhere)
        return false;
    FEntries.push_back({hash, AText.size(), AGeneration, ANow});
    ++FHashes[hash];
    return true;
}

void TRecentArrivals::Forget()
{
    const auto counted = FHashes.find(FEntries.front().Hash);
    if (counted != FHashes.end() && --counted->second == 0)
        FHashes.erase(counted);
    FEntries.pop_front();
}

void TRecentArrivals::Clear()
{
    std::lock_guard lock(FMutex);
    FEntries.clear();
    FHashes.clear();
}

}  // namespace korvel
