#pragma once

// The X server's resolution for a window system without the Xft.dpi resource. Qt takes its scale
// from Xft.dpi and otherwise assumes 96 dots per inch, whatever the server was told; a server started
// for a high-density screen ("-dpi 192", a DisplaySize) would then show the window at half size.

#include <optional>
#include <string_view>

namespace korvel::ui {

// The value of "Xft.dpi" in the X resources text AResources, when it names a usable one.
std::optional<int> XftDpiOf(std::string_view AResources);

// Dots per inch of a screen APixels wide and AMillimetres long that way, rounded; none for a size
// no real screen has.
std::optional<int> ScreenDpi(int APixels, int AMillimetres);

// Before the application starts: on an X display without Xft.dpi, where the user has set no Qt
// scaling of their own, lets Qt take the server's resolution (QT_FONT_DPI). Does nothing elsewhere.
void FollowXServerDpi();

}  // namespace korvel::ui
