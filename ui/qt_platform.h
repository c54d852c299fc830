// Which of Qt's platform plugins the launcher asks for. The launcher places
// every window itself, and only a client of an X server can: a Wayland
// compositor places its clients' windows as it sees fit.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ui {

// One environment variable's value; nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The value to hand Qt as its "-platform" argument, or nothing to leave the
// choice to Qt. When the user has chosen no platform (no QT_QPA_PLATFORM, no
// "-platform" argument) and an X display is there (DISPLAY set), this is
// "xcb": in a Wayland session that is Xwayland. Where a Wayland display is
// announced as well, Qt may fall back to it ("xcb;wayland"), so that an X
// display that does not answer still leaves a launcher that runs.
std::optional<std::string> platform_to_ask_for(int argc, const char* const* argv,
                                               const EnvironmentLookup& environment);

// The process's own environment.
std::optional<std::string> process_environment(const char* name);

}  // namespace ui
