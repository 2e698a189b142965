/*
 * Blocks SIGINT and SIGTERM while the object lives and restores the saved mask on destruction;
 * Wait takes a pending signal with sigtimedwait.
 */
#include "foundation/StopSignals.h"

#include <pthread.h>

#include <ctime>

namespace korvel {

TStopSignals::TStopSignals()
{
    sigemptyset(&FSet);
    sigaddset(&FSet, SIGINT);
    sigaddset(&FSet, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &FSet, &FPrevious);
}

TStopSignals::~TStopSignals()
{
    pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr);
}

int TStopSignals::Wait(std::chrono::milliseconds ATimeout) const
{
    // 1500 ms becomes 1 s and 500000000 ns.
    const timespec timeout{static_cast<time_t>(ATimeout.count() / 1000),
                           static_cast<long>(ATimeout.count() % 1000) * 1000000L};
    const int signal = sigtimedwait(&FSet, nullptr, &timeout);
    // A time-out or EINTR gives -1, reported as 0.
    return signal > 0 ? signal : 0;
}

}  // namespace korvel
