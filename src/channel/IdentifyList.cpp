/*
 * Maps each serial to the message key of its pending identification, under FMutex. Remove and
 * PublishIfPending also hold FPublishing, so a removal waits out a publication that has already
 * passed its check, and a later publication finds the entry gone.
 */
#include "channel/IdentifyList.h"

namespace korvel {

void TIdentifyList::Put(const std::string& ASN, const std::string& AKey)
{
    std::lock_guard lock(FMutex);
    FEntries[ASN] = AKey;
}

void TIdentifyList::Remove(const std::string& ASN)
{
    std::scoped_lock lock(FPublishing, FMutex);
    FEntries.erase(ASN);
}

bool TIdentifyList::PublishIfPending(const std::string& ASN, const std::string& AKey,
                                     const std::function<void()>& APublish)
{
    std::lock_guard publishing(FPublishing);
    // Find locks FMutex only for the lookup, so Put and Acknowledge are not held back while
    // APublish runs; a missing serial compares unequal to any key.
    if (Find(ASN) != AKey)
        return false;
    APublish();
    return true;
}

void TIdentifyList::Acknowledge(const std::string& AKey)
{
    std::lock_guard lock(FMutex);
    std::erase_if(FEntries, [&](const auto& entry) { return entry.second == AKey; });
}

std::optional<std::string> TIdentifyList::Find(const std::string& ASN) const
{
    std::lock_guard lock(FMutex);
    const auto entry = FEntries.find(ASN);
    return entry == FEntries.end() ? std::nullopt : std::optional<std::string>(entry->second);
}

std::vector<std::pair<std::string, std::string>> TIdentifyList::Snapshot() const
{
    std::lock_guard lock(FMutex);
    return {FEntries.begin(), FEntries.end()};
}

void TIdentifyList::Clear()
{
    std::lock_guard lock(FMutex);
    FEntries.clear();
}

}  // namespace korvel
