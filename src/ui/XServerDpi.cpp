/*
 * Decides, before Qt starts, whether to give Qt a font resolution through QT_FONT_DPI.
 * FollowXServerDpi first checks the environment: an X display must be named, no other Qt platform
 * chosen, and no Qt scaling variable set. It then connects to the X server, steps to the default
 * screen and reads the root window's RESOURCE_MANAGER text, stopping if XftDpiOf finds an Xft.dpi
 * line there. Otherwise ScreenDpi derives dots per inch from the screen's pixel and millimetre
 * width, and only a value other than 96 is exported.
 */
#include "ui/XServerDpi.h"

#include <xcb/xcb.h>

#include <charconv>
#include <cstdlib>
#include <memory>
#include <string>

namespace korvel::ui {
namespace {

// Qt's assumed resolution; a derived value equal to it needs no variable.
constexpr int StandardDpi = 96;
// Bounds on a believable resolution: 1920 pixels over 10 mm would give 4877 and is rejected.
constexpr int LeastDpi = 48;
constexpr int MostDpi = 480;

// An exported but empty variable counts as unset.
bool IsSet(const char* AName)
{
    const char* value = std::getenv(AName);
    return value != nullptr && value[0] != '\0';
}

// Qt draws on X here: a display is named and no other window system is chosen or likely chosen.
bool QtWillUseX()
{
    if (!IsSet("DISPLAY"))
        return false;
    // An explicit platform decides alone: only a name starting with "xcb", Qt's X backend, counts.
    if (IsSet("QT_QPA_PLATFORM"))
        return std::string_view(std::getenv("QT_QPA_PLATFORM")).starts_with("xcb");
    // With no platform chosen, a set WAYLAND_DISPLAY is taken to mean Qt will not draw on X.
    return !IsSet("WAYLAND_DISPLAY");
}

// Any of these means the user has already chosen Qt scaling, and FollowXServerDpi then adds
// nothing.
bool UserScalesQt()
{
    for (const char* name : {"QT_FONT_DPI", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING"})
        if (IsSet(name))
            return true;
    return false;
}

// Spaces and tabs go from both ends, but a carriage return only from the end, so a CRLF-ended
// resources line still parses.
std::string_view TrimSpaces(std::string_view AText)
{
    while (!AText.empty() && (AText.front() == ' ' || AText.front() == '\t'))
        AText.remove_prefix(1);
    while (!AText.empty() && (AText.back() == ' ' || AText.back() == '\t' || AText.back() == '\r'))
        AText.remove_suffix(1);
    return AText;
}

struct TConnectionClose {
    void operator()(xcb_connection_t* AConnection) const { xcb_disconnect(AConnection); }
};

// The resources the session loaded into the server (what "xrdb -query" shows).
std::string ResourcesOf(xcb_connection_t* AConnection, xcb_window_t ARoot)
{
    // The length is in 32-bit units, so up to 4 MiB is read; delete flag 0 leaves the property in
    // place.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(AConnection, 0, ARoot, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20);
    // xcb allocates the reply with malloc, hence free; a failed request gives null and an empty
    // string, which XftDpiOf treats as no Xft.dpi.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(AConnection, cookie, nullptr), &std::free);
    if (!reply)
        return {};
    const auto* text = static_cast<const char*>(xcb_get_property_value(reply.get()));
    // The value is not null-terminated, so its length comes from the reply.
    return std::string(text, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

}  // namespace

// The first Xft.dpi line holding a valid positive number wins; e.g. "Xft.dpi:\t144.6" trims to
// "144.6" and rounds to 145.
std::optional<int> XftDpiOf(std::string_view AResources)
{
    constexpr std::string_view key = "Xft.dpi:";
    while (!AResources.empty()) {
        const std::size_t end = AResources.find('\n');
        const std::string_view line = AResources.substr(0, end);
        // The last line has no newline: find gives npos, substr takes the rest, and the remaining
        // text is emptied so the loop ends.
        AResources = end == std::string_view::npos ? std::string_view() : AResources.substr(end + 1);
        if (!line.starts_with(key))
            continue;
        const std::string_view value = TrimSpaces(line.substr(key.size()));
        double dpi = 0;
        // from_chars must use up the whole value, so "96 dpi" is rejected, as are zero and
        // negative numbers.
        const auto [rest, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
        if (error == std::errc() && rest == value.data() + value.size() && dpi > 0)
            return static_cast<int>(dpi + 0.5);
    }
    return std::nullopt;
}

std::optional<int> ScreenDpi(int APixels, int AMillimetres)
{
    if (APixels <= 0 || AMillimetres <= 0)
        return std::nullopt;
    // Width in inches is millimetres / 25.4, rounded to nearest: 3840 pixels over 344 mm gives
    // 283.5, then 284.
    const int dpi = static_cast<int>(APixels * 25.4 / AMillimetres + 0.5);
    if (dpi < LeastDpi || dpi > MostDpi)
        return std::nullopt;
    return dpi;
}

void FollowXServerDpi()
{
    if (!QtWillUseX() || UserScalesQt())
        return;
    int screenNumber = 0;
    // A null name makes xcb use DISPLAY and report the default screen; a failed connect can still
    // return an object, hence the error test.
    const std::unique_ptr<xcb_connection_t, TConnectionClose> connection(xcb_connect(nullptr, &screenNumber));
    if (!connection || xcb_connection_has_error(connection.get()))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // The rem check covers a screen number beyond the roots list.
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index)
        xcb_screen_next(&screens);
    if (screens.rem == 0 || XftDpiOf(ResourcesOf(connection.get(), screens.data->root)))
        return;
    // Only the width is used; 1920 pixels over 508 mm gives exactly 96 and sets nothing.
    const auto dpi = ScreenDpi(screens.data->width_in_pixels, screens.data->width_in_millimeters);
    // UserScalesQt has already shown QT_FONT_DPI unset, so overwriting replaces nothing.
    if (dpi && *dpi != StandardDpi)
        ::setenv("QT_FONT_DPI", std::to_string(*dpi).c_str(), 1);
}

}  // namespace korvel::ui
