#include "ui/qt_platform.h"

#include <cstdlib>
#include <string_view>

namespace ui {

namespace {

bool set_and_not_empty(const EnvironmentLookup& environment, const char* name) {
    const std::optional<std::string> value = environment(name);
    return value && !value->empty();
}

// Read as Qt reads its own options: "--name" stands for "-name", the
// options that take a value take the next argument whatever it looks like,
// and a "-platform" with nothing after it is dropped.
bool platform_argument_given(int argc, const char* const* argv) {
    constexpr std::string_view options_with_a_value[] = {"-platformpluginpath", "-platformtheme",
                                                         "-qwindowgeometry", "-qwindowtitle",
                                                         "-qwindowicon"};
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr || argv[i][0] != '-') {
            continue;
        }
        std::string_view option = argv[i];
        if (option.starts_with("--")) {
            option.remove_prefix(1);
        }
        if (option == "-platform") {
            if (i + 1 < argc) {
                return true;
            }
        } else {
            for (const std::string_view with_value : options_with_a_value) {
                if (option == with_value) {
                    ++i;
                    break;
                }
            }
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> platform_to_ask_for(int argc, const char* const* argv,
                                               const EnvironmentLookup& environment) {
    // Qt itself takes an empty QT_QPA_PLATFORM for none.
    if (set_and_not_empty(environment, "QT_QPA_PLATFORM") || platform_argument_given(argc, argv) ||
        !set_and_not_empty(environment, "DISPLAY")) {
        return std::nullopt;
    }
    if (set_and_not_empty(environment, "WAYLAND_DISPLAY")) {
        return "xcb;wayland";
    }
    return "xcb";
}

std::optional<std::string> process_environment(const char* name) {
    if (const char* value = std::getenv(name)) {
        return std::string(value);
    }
    return std::nullopt;
}

}  // namespace ui
