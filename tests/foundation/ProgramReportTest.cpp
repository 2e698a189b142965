// A program run briefly for what it says of itself: its output when it ends well in time, nothing
// when it fails, cannot start or hangs.

#include "foundation/ProgramReport.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace korvel {
namespace {

using namespace std::chrono_literals;

TEST(ProgramReportTest, OnlyAProgramThatEndsWellInTimeReports)
{
    // The guards set both variables for the whole test. The call below passes
    // KORVEL_REPORT_REMOVED with an empty value, and the shell's ${...:-gone} prints "gone" when
    // the variable is unset or empty. KORVEL_REPORT_INHERITED is not passed, so "kept" shows it
    // reaches the child untouched.
    const test::EnvGuard inherited("KORVEL_REPORT_INHERITED", "kept");
    const test::EnvGuard removed("KORVEL_REPORT_REMOVED", "present");
    const struct {
        const char* Name;
        std::string Program;
        std::vector<std::string> Args;
        std::optional<std::string> Report;
    } cases[] = {
        {"reports", "/bin/sh", {"-c", "echo korvel 1.2.3.4; echo noise >&2"}, "korvel 1.2.3.4\n"},
        {"sees the changed environment",
         "/bin/sh",
         {"-c", "echo \"$KORVEL_REPORT_INHERITED ${KORVEL_REPORT_REMOVED:-gone} $KORVEL_REPORT_SET\""},
         "kept gone set\n"},
        {"fails", "/bin/sh", {"-c", "echo korvel 1.2.3.4; exit 1"}, std::nullopt},
        {"is killed by a signal", "/bin/sh", {"-c", "kill -9 $$"}, std::nullopt},
        {"hangs", "/bin/sh", {"-c", "echo korvel; sleep 60"}, std::nullopt},
        {"hangs with a child holding the output", "/bin/sh", {"-c", "sleep 60 & echo korvel"}, std::nullopt},
        {"cannot start", "/nonexistent/program", {}, std::nullopt},
        {"is no program", "/etc/hostname", {}, std::nullopt},
    };
    for (const auto& each : cases) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(
            RunForReport(each.Program, each.Args, 1s, {{"KORVEL_REPORT_REMOVED", ""}, {"KORVEL_REPORT_SET", "set"}}),
            each.Report)
            << each.Name;
        // The program in each hang case sleeps for 60 seconds. In the "child holding the output"
        // case, the background sleep keeps the output open after the shell exits, so this passes
        // only if RunForReport stops at its one-second limit rather than at end of output.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << each.Name << ": a hang is cut short";
    }
}

TEST(ProgramReportTest, EndlessOutputIsCutShort)
{
    // yes writes without end and never exits, so the expected nullopt requires the output to be
    // cut off within the two-second limit.
    EXPECT_EQ(RunForReport("/bin/sh", {"-c", "yes"}, 2s), std::nullopt);
}

}  // namespace
}  // namespace korvel
