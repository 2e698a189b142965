/*
 * Counts the threads using the signing library: TLibraryScope pairs Enter with Leave, while
 * CloseWhenIdle bars new entries, waits for the count to reach zero, then runs the close step
 * outside the lock.
 */
#include "signing/LibraryUse.h"

#include "signing/SignState.h"

namespace korvel {

const TEUSignInterface* TLibraryUse::Enter()
{
    std::lock_guard lock(FLock);
    if (FClosing)
        return nullptr;
    const TEUSignInterface* library = SignState().CPInterface;
    // Only a caller that gets a table is counted, so only such callers may call Leave.
    if (library)
        ++FInside;
    return library;
}

void TLibraryUse::Leave()
{
    std::lock_guard lock(FLock);
    if (--FInside == 0)
        FIdle.notify_all();
}

void TLibraryUse::CloseWhenIdle(const std::function<void()>& AClose)
{
    {
        std::unique_lock lock(FLock);
        FClosing = true;
        FIdle.wait(lock, [this] { return FInside == 0; });
    }
    try {
        AClose();
    } catch (...) {
        const std::lock_guard lock(FLock);
        // Newcomers are let in again even when the close step throws.
        FClosing = false;
        throw;
    }
    const std::lock_guard lock(FLock);
    FClosing = false;
}

TLibraryScope::TLibraryScope() : FLibrary(SignState().Use.Enter())
{
}

TLibraryScope::~TLibraryScope()
{
    if (FLibrary)
        SignState().Use.Leave();
}

}  // namespace korvel
