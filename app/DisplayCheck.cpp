/*
 * Decides from environment variables alone whether Qt's display platform will find a display, and
 * prints one line naming the missing variable when it will not.
 */
#include "DisplayCheck.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace {

// True only when the variable exists and is not empty, so an empty DISPLAY counts as unset.
bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

bool displayAvailable(const char* program, const char* hint) {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const std::string_view platform = chosen != nullptr ? chosen : "";
    const char* missing = nullptr; // the variable that should name the display
    // With no platform chosen, either display variable will do. A chosen xcb or wayland platform
    // (prefix match) needs its own variable, and any other platform passes.
    if (platform.empty() && !set("DISPLAY") && !set("WAYLAND_DISPLAY"))
        missing = "DISPLAY";
    else if (platform.starts_with("xcb") && !set("DISPLAY"))
        missing = "DISPLAY";
    else if (platform.starts_with("wayland") && !set("WAYLAND_DISPLAY"))
        missing = "WAYLAND_DISPLAY";
    if (missing != nullptr)
        std::cerr << program << ": no display to show the window on (" << missing << " is not set)"
                  << hint << '\n';
    return missing == nullptr;
}
