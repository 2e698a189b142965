// Reading the X server's resolution: the Xft.dpi resource, and a screen's dots per inch from its size.

#include "ui/XServerDpi.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace korvel {
namespace {

struct TResourcesCase {
    const char* Name;
    std::string Resources;
    std::optional<int> Dpi;
};

TEST(XServerDpiTest, XftDpiIsFoundAmongTheResources)
{
    const TResourcesCase cases[] = {
        {"none", "", std::nullopt},
        {"other resources only", "Xft.antialias:\t1\nXcursor.size:\t24\n", std::nullopt},
        {"tab separated", "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 192},
        {"spaces and no line end", "Xft.dpi: 144", 144},
        {"fractional", "Xft.dpi:\t120.4\n", 120},
        {"not a number", "Xft.dpi:\tbig\n", std::nullopt},
        {"a longer name", "Xft.dpiX:\t192\n", std::nullopt},
    };
    for (const TResourcesCase& testCase : cases)
        EXPECT_EQ(ui::XftDpiOf(testCase.Resources), testCase.Dpi) << testCase.Name;
}

TEST(XServerDpiTest, AScreensResolutionComesFromItsSizeWithinRealisticBounds)
{
    EXPECT_EQ(ui::ScreenDpi(1920, 508), 96);
    EXPECT_EQ(ui::ScreenDpi(1920, 254), 192);  // Xvfb -dpi 192
    EXPECT_EQ(ui::ScreenDpi(3840, 597), 163);
    EXPECT_EQ(ui::ScreenDpi(1920, 0), std::nullopt);
    EXPECT_EQ(ui::ScreenDpi(0, 508), std::nullopt);
    EXPECT_EQ(ui::ScreenDpi(1920, 10), std::nullopt);    // a size no screen has
    EXPECT_EQ(ui::ScreenDpi(1024, 5000), std::nullopt);  // a wall, not a screen
}

}  // namespace
}  // namespace korvel
