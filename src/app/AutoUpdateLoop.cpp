#include "app/AutoUpdateLoop.h"

#include "foundation/ProcessState.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace korvel {
namespace {

std::tm RealLocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// In slices, so an unload is noticed well within the pause and the program's end is not held up.
void SleepUntilUnload(std::chrono::milliseconds APause)
{
    constexpr std::chrono::milliseconds slice{100};
    for (auto left = APause; left.count() > 0 && !UnloadRequested; left -= slice)
        std::this_thread::sleep_for(std::min(left, slice));
}

}  // namespace

TAutoUpdateLoop::TAutoUpdateLoop(std::function<bool()> ACheck, TSeams ASeams)
    : FCheck(std::move(ACheck)), FSeams(std::move(ASeams))
{
    if (!FSeams.LocalNow)
        FSeams.LocalNow = RealLocalNow;
    if (!FSeams.Schedule)
        FSeams.Schedule = ReadUpdateSchedule;
    if (!FSeams.Sleep)
        FSeams.Sleep = SleepUntilUnload;
    if (!FSeams.StopRequested)
        FSeams.StopRequested = [] { return UnloadRequested.load(); };
}

void TAutoUpdateLoop::Run()
{
    while (!FSeams.StopRequested()) {
        if (Round())
            return;
        FSeams.Sleep(RoundPause);
    }
}

bool TAutoUpdateLoop::Round()
{
    const bool restarting = CheckDue() && FCheck();
    if (++FCounter > CounterLimit)
        FCounter = 0;
    return restarting;
}

bool TAutoUpdateLoop::CheckDue() const
{
    if (FCounter % RoundsPerCheck != 0)
        return false;
    // A settings file that cannot be read must not end the loop: that check is skipped.
    try {
        return UpdateCheckAllowed(FSeams.Schedule(), FSeams.LocalNow());
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace korvel
