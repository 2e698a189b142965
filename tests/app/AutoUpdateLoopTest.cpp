/*
 * Tests the rule that decides whether a due update check runs, and the automatic update loop.
 * UpdateCheckAllowed is checked against a table of schedules and local times. The loop is driven
 * through seams that replace the clock, the schedule, the pause and the stop request. Each fake
 * pause moves FNow by its length in whole seconds and counts itself, and a stop is reported once a
 * set number of pauses have passed. Each check records its local time as a weekday and clock
 * stamp. The last test keeps the loop's own pause and stop and ends them through the process-wide
 * UnloadRequested flag.
 */
#include "app/AutoUpdateLoop.h"
#include "app/UpdateSchedule.h"
#include "foundation/ProcessState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace korvel {
namespace {

// 2024-01-03 is a Wednesday, 2024-01-06 a Saturday.
std::tm LocalTime(int ADay, int AHour, int AMinute, int ASecond = 0)
{
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 0;
    local.tm_mday = ADay;
    local.tm_hour = AHour;
    local.tm_min = AMinute;
    local.tm_sec = ASecond;
    // -1 lets mktime work out daylight saving itself, so the hour given stays the local hour.
    local.tm_isdst = -1;
    std::mktime(&local);  // fills in the weekday
    return local;
}

TEST(UpdateSchedule, DecidesWhetherADueCheckRuns)
{
    // By the cases below, the fields read as auto-update, planner, first hour, end hour and
    // working days only.
    const TUpdateSchedule always{true, false, 10, 11, true};
    const TUpdateSchedule planned{true, true, 10, 11, true};
    const TUpdateSchedule plannedAnyDay{true, true, 10, 11, false};
    // The hours form a half-open range: 10 to 11 admits 10:00 through 10:59 but not 11:00. Equal
    // hours admit nothing, a first hour above the end does not wrap past midnight, and 0 to 24
    // covers the whole day.
    const struct {
        const char* Name;
        TUpdateSchedule Schedule;
        std::tm When;
        bool Runs;
    } cases[] = {
        {"planner off, any hour", always, LocalTime(3, 3, 0), true},
        {"planner off, weekend", always, LocalTime(6, 3, 0), true},
        {"auto-update off", {false, false, 10, 11, true}, LocalTime(3, 10, 30), false},
        {"auto-update off, planner on", {false, true, 0, 24, false}, LocalTime(3, 10, 30), false},
        {"inside the hours on a Wednesday", planned, LocalTime(3, 10, 30), true},
        {"first minute of the hours", planned, LocalTime(3, 10, 0), true},
        {"before the hours", planned, LocalTime(3, 9, 59), false},
        {"at the end hour", planned, LocalTime(3, 11, 0), false},
        {"Saturday, working days only", planned, LocalTime(6, 10, 30), false},
        {"Sunday, working days only", planned, LocalTime(7, 10, 30), false},
        {"Saturday, any day", plannedAnyDay, LocalTime(6, 10, 30), true},
        {"from equal to to", {true, true, 10, 10, false}, LocalTime(3, 10, 30), false},
        {"from above to", {true, true, 12, 11, false}, LocalTime(3, 11, 30), false},
        {"whole day", {true, true, 0, 24, false}, LocalTime(3, 23, 59), true},
    };
    for (const auto& each : cases)
        EXPECT_EQ(UpdateCheckAllowed(each.Schedule, each.When), each.Runs) << each.Name;
}

// The loop on a clock that moves one second per pause, stopped after a number of rounds.
class AutoUpdateLoopTest : public ::testing::Test {
protected:
    // ARounds counts pauses, not checks; ARestartAtCheck is what every check returns.
    TAutoUpdateLoop MakeLoop(std::tm AStart, std::int64_t ARounds, bool ARestartAtCheck = false)
    {
        FNow = std::mktime(&AStart);
        TAutoUpdateLoop::TSeams seams;
        seams.LocalNow = [this] {
            std::tm local{};
            localtime_r(&FNow, &local);
            return local;
        };
        seams.Schedule = [this] { return FSchedule; };
        seams.Sleep = [this](std::chrono::milliseconds APause) {
            // duration_cast truncates, so a pause shorter than a second would not move the clock.
            FNow += std::chrono::duration_cast<std::chrono::seconds>(APause).count();
            ++FPauses;
        };
        seams.StopRequested = [this, ARounds] { return FPauses >= ARounds; };
        return TAutoUpdateLoop(
            [this, ARestartAtCheck] {
                std::tm local{};
                localtime_r(&FNow, &local);
                char stamp[16];
                // %a gives the abbreviated weekday, "Wed" in the C locale the tests expect.
                std::strftime(stamp, sizeof stamp, "%a %H:%M:%S", &local);
                FChecks.emplace_back(stamp);
                return ARestartAtCheck;
            },
            seams);
    }

    std::time_t FNow = 0;
    std::int64_t FPauses = 0;
    TUpdateSchedule FSchedule;
    std::vector<std::string> FChecks;
};

TEST_F(AutoUpdateLoopTest, ChecksRightAfterTheStartThenHourly)
{
    // With one-second pauses, 3 * 3600 bring the clock to 06:00; the one extra lets the 06:00
    // check happen before the stop, making four checks.
    auto loop = MakeLoop(LocalTime(3, 3, 0), 3 * 3600 + 1);
    loop.Run();
    EXPECT_EQ(FChecks, (std::vector<std::string>{"Wed 03:00:00", "Wed 04:00:00", "Wed 05:00:00", "Wed 06:00:00"}));
}

TEST_F(AutoUpdateLoopTest, ACheckOutsideTheHoursIsSkippedAndTheNextComesAnHourLater)
{
    FSchedule = {true, true, 10, 11, true};
    // The check due at 09:59 is refused and not retried at 10:00. The next comes at 10:59, inside
    // the hours, and 11:59 and later fall outside, so exactly one check runs.
    auto loop = MakeLoop(LocalTime(3, 9, 59), 3 * 3600);
    loop.Run();
    EXPECT_EQ(FChecks, std::vector<std::string>{"Wed 10:59:00"});
}

TEST_F(AutoUpdateLoopTest, ReadsTheScheduleAfreshAtEveryCheck)
{
    FSchedule.AutoUpdate = false;
    // Zero rounds means a stop is asked at once, so rounds are driven by hand. The check due in
    // the first round is skipped with auto-update off, and the one due 3600 rounds later runs
    // after it is turned back on.
    auto loop = MakeLoop(LocalTime(3, 3, 0), 0);
    for (int round = 0; round < 3600; ++round)
        loop.Round();
    EXPECT_TRUE(FChecks.empty());
    FSchedule.AutoUpdate = true;
    loop.Round();
    EXPECT_EQ(FChecks.size(), 1u);
}

TEST_F(AutoUpdateLoopTest, EndsWhenAskedAndWhenACheckRestartsTheProgram)
{
    auto stopped = MakeLoop(LocalTime(3, 3, 0), 5);
    stopped.Run();
    EXPECT_EQ(FPauses, 5);
    // The counter grows by one per round, so it matches the five pauses taken.
    EXPECT_EQ(stopped.Counter(), 5);

    FPauses = 0;
    FChecks.clear();
    // A check that reports a restart ends Run before any pause, even though ten hours of pauses
    // were allowed.
    auto restarted = MakeLoop(LocalTime(3, 3, 0), 10 * 3600, true);
    restarted.Run();
    EXPECT_EQ(FChecks.size(), 1u);
    EXPECT_EQ(FPauses, 0);
}

TEST_F(AutoUpdateLoopTest, TheCounterStartsAgainAfterItsLimit)
{
    auto loop = MakeLoop(LocalTime(3, 3, 0), 0);
    // At CounterLimit the next round wraps the counter to 0, and the round after that finds a
    // check due.
    loop.SetCounter(TAutoUpdateLoop::CounterLimit);
    loop.Round();
    EXPECT_EQ(loop.Counter(), 0);
    loop.Round();
    EXPECT_EQ(FChecks.size(), 1u) << "a check is due at 0 again";
}

TEST(AutoUpdateLoop, TheRealPauseEndsWhenTheProgramUnloads)
{
    UnloadRequested = false;
    TAutoUpdateLoop::TSeams seams;
    // Only the schedule is replaced, with auto-update off, so no check runs and the loop does
    // nothing but wait in its own pause.
    seams.Schedule = [] { return TUpdateSchedule{false, false, 10, 11, true}; };
    TAutoUpdateLoop loop([] { return false; }, seams);
    auto ended = std::async(std::launch::async, [&loop] { loop.Run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    UnloadRequested = true;

    // A pause of its own of a second, cut short: the wait here is only a guard against a loop that never ends.
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Cleared so later tests in the same process start with the flag down.
    UnloadRequested = false;
}

}  // namespace
}  // namespace korvel
