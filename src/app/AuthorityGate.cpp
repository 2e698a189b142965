/*
 * Admits callers of one authority at a time, counting holders under FMutex and waking every waiter
 * on FFree whenever one leaves.
 */
#include "app/AuthorityGate.h"

namespace korvel {

TAuthorityGate& TAuthorityGate::Shared()
{
    static TAuthorityGate gate;
    return gate;
}

void TAuthorityGate::Enter(const std::string& AAuthority)
{
    std::unique_lock lock(FMutex);
    // FAuthority stays set after the last holder leaves; the zero count frees the gate, not the
    // name.
    FFree.wait(lock, [&] { return FHolders == 0 || FAuthority == AAuthority; });
    FAuthority = AAuthority;
    ++FHolders;
}

void TAuthorityGate::Leave()
{
    {
        std::lock_guard lock(FMutex);
        --FHolders;
    }
    FFree.notify_all();
}

}  // namespace korvel
