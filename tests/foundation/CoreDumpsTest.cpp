#include "foundation/CoreDumps.h"

#include "fixtures/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace korvel {
namespace {

// What a process looks like after the call, as one exit code: 1 when it is still dumpable, + 2 when
// its core limit (soft and hard) is 0.
[[noreturn]] void TurnOffAndExitWithWhatIsLeft()
{
    TurnOffCoreDumps();
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    const int dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1 ? 1 : 0;
    std::_Exit(dumpable + (core.rlim_cur == 0 && core.rlim_max == 0 ? 2 : 0));
}

TEST(CoreDumps, AreOffUnlessTheDebugSwitchIsSet)
{
    rlimit core{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 1 || core.rlim_max == 0)
        GTEST_SKIP() << "this test process may not dump its core to begin with";
    struct Case {
        const char* Switch;  // nullptr: not set
        int Left;
    };
    const Case cases[] = {{nullptr, 2}, {"", 2}, {"0", 2}, {"yes", 2}, {"1", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Switch ? c.Switch : "(not set)");
        const test::EnvGuard debugSwitch(CoreDumpsVariable, c.Switch ? c.Switch : "");
        if (!c.Switch)
            ::unsetenv(CoreDumpsVariable);
        EXPECT_EXIT(TurnOffAndExitWithWhatIsLeft(), ::testing::ExitedWithCode(c.Left), "");
    }
}

}  // namespace
}  // namespace korvel
