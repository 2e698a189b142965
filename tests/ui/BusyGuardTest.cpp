// The window's busy mark: set for the scope of a command and cleared after it, also when the command
// throws, so that the next click is not ignored for ever.

#include "ui/BusyGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvel::ui {
namespace {

TEST(BusyGuardTest, TheWindowIsBusyWhileTheCommandRunsAndFreeAfterIt)
{
    bool busy = false;
    bool busyDuringCommand = false;
    {
        const TBusyGuard guard(busy);
        busyDuringCommand = busy;
    }
    EXPECT_TRUE(busyDuringCommand);
    EXPECT_FALSE(busy);
}

TEST(BusyGuardTest, ACommandThatThrowsLeavesTheWindowFree)
{
    bool busy = false;
    EXPECT_THROW(
        {
            const TBusyGuard guard(busy);
            throw std::runtime_error("the command failed");
        },
        std::runtime_error);
    EXPECT_FALSE(busy);
}

}  // namespace
}  // namespace korvel::ui
