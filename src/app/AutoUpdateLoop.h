#pragma once

// The background loop of the automatic update: a round a second, a check every 3600 rounds (the
// first right after the start) when the schedule allows it, until the program unloads. Its clock,
// schedule and pause are seams, so tests run hours of rounds at once.

#include "app/UpdateSchedule.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>

namespace korvel {

class TAutoUpdateLoop {
public:
    static constexpr std::int64_t RoundsPerCheck = 3600;
    // The counter goes back to 0 once it exceeds this.
    static constexpr std::int64_t CounterLimit = 99999999999;
    static constexpr std::chrono::milliseconds RoundPause{1000};

    // Seams; an empty member means the real one.
    struct TSeams {
        std::function<std::tm()> LocalNow;
        std::function<TUpdateSchedule()> Schedule;
        // Waits APause, or less once the loop is to stop.
        std::function<void(std::chrono::milliseconds APause)> Sleep;
        std::function<bool()> StopRequested;
    };

    // ACheck runs the check; true when the program is being restarted, which ends the loop.
    explicit TAutoUpdateLoop(std::function<bool()> ACheck, TSeams ASeams = {});

    // Rounds until the program unloads or a check restarts it.
    void Run();
    // One round without its pause: the check when due and allowed, then the counter moves on. True
    // when the check restarts the program.
    bool Round();

    std::int64_t Counter() const { return FCounter; }
    void SetCounter(std::int64_t ACounter) { FCounter = ACounter; }

private:
    bool CheckDue() const;

    std::function<bool()> FCheck;
    TSeams FSeams;
    std::int64_t FCounter = 0;
};

}  // namespace korvel
