#pragma once

// SIGINT and SIGTERM blocked in this thread and every thread started after it, so that the thread
// that made the object alone takes them, by waiting.

#include <chrono>
#include <signal.h>

namespace korvel {

class TStopSignals {
public:
    TStopSignals();
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

    // The signal taken, or 0 when none came within ATimeout.
    int Wait(std::chrono::milliseconds ATimeout) const;

private:
    sigset_t FSet{};
    sigset_t FPrevious{};
};

}  // namespace korvel
