/*
 * Keeps one shared status entry per certificate digest in a process-wide map guarded by a mutex.
 * GoodStatusCurrent decides whether an entry's last good answer still counts, either by the
 * answer's next update or by a fixed lifetime after it was received.
 */
#include "signlib/CertificateStatusCache.h"

namespace korvel::signlib {

bool GoodStatusCurrent(const TGoodStatus& AStatus, std::time_t ANow)
{
    if (ANow < AStatus.Received)
        return false;
    if (AStatus.NextUpdate)
        return ANow < *AStatus.NextUpdate;
    // Example with no next update: received at 1000 and a lifetime of 300 give current through
    // 1299 and stale from 1300.
    return ANow - AStatus.Received < GoodStatusLifetimeSeconds;
}

std::shared_ptr<TCertificateStatusEntry> TCertificateStatusCache::EntryFor(const std::string& AId)
{
    std::lock_guard lock(FLock);
    // operator[] inserts an empty pointer for a new digest, and the next line fills it; every
    // later caller for that digest gets the same entry.
    auto& entry = FEntries[AId];
    if (!entry)
        entry = std::make_shared<TCertificateStatusEntry>();
    return entry;
}

void TCertificateStatusCache::Clear()
{
    std::lock_guard lock(FLock);
    // Callers that still hold an entry keep it alive through their shared_ptr; only the map lets
    // go of it.
    FEntries.clear();
}

TCertificateStatusCache& CertificateStatusCache()
{
    static TCertificateStatusCache cache;
    return cache;
}

}  // namespace korvel::signlib
