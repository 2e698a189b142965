#include "app/PasswordHandover.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace korvel {
namespace {

std::string EnvironmentBlock()
{
    std::ifstream in("/proc/self/environ", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Exits with 0 when the hand-over was read and is then gone from the environment block the process was
// started with (what a look at /proc/PID/environ shows) and from its environment; else with the faults' bits.
[[noreturn]] void TakeTheHandoverAndExitWithWhatIsLeft(const std::string& AHandover)
{
    int faults = EnvironmentBlock().find(AHandover) == std::string::npos ? 1 : 0;  // not there to begin with
    if (TakeHandoverText({}) != AHandover)
        faults |= 2;
    if (EnvironmentBlock().find(AHandover) != std::string::npos)
        faults |= 4;
    if (std::getenv(HandoverVariable) != nullptr)
        faults |= 8;
    std::_Exit(faults);
}

TEST(PasswordHandover, TheVariablesBytesAreGoneFromTheEnvironmentBlockOnceRead)
{
    // The statement runs in a new process of this test program, started with this environment: there the
    // variable is in the block the process was started with, as in a restarted program's, and is not set again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string handover = EncodePasswordHandover({{"2F1A0001", "пароль-42"}, {"2F1A0002", "1111"}});
    std::optional<test::EnvGuard> variable;
    if (const char* present = std::getenv(HandoverVariable); present == nullptr || handover != present)
        variable.emplace(HandoverVariable, handover);
    EXPECT_EXIT(TakeTheHandoverAndExitWithWhatIsLeft(handover), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace korvel
