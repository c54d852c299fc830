#include "ui/win32/run_history.h"

#include <memory>

#include "app/history_startup.h"
#include "app/history_window.h"
#include "platform/platform.h"
#include "ui/win32/console_events.h"
#include "ui/win32/win32_frontend.h"

namespace ui::win32 {

namespace {

// The console's close, Ctrl+C and the session's end close the window as its
// close button does, after a restore under way.
void end_history_as_asked() {
    app::quit_history();
    platform::flush_console_lines();
}

}  // namespace

int run_history() {
    ConsoleEvents console_events;
    const int code = app::run_history([&]() -> std::unique_ptr<app::Frontend> {
        auto frontend = std::make_unique<Win32Frontend>();
        frontend->on_end_request = end_history_as_asked;
        console_events.send_to(frontend->root());
        return frontend;
    });
    platform::flush_console_lines();
    console_events.ended();
    return code;
}

}  // namespace ui::win32
