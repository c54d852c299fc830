#include "ui/win32/run.h"

#include <memory>

#include "app/launcher.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "ui/win32/console_events.h"
#include "ui/win32/win32_frontend.h"

namespace ui::win32 {

void end_as_asked() {
    app::quit_app();
    // After the session's end Windows may end the process as soon as the
    // message returns.
    platform::flush_console_lines();
}

int run_launcher() {
    ConsoleEvents console_events;
    const int code = app::run_launcher([&]() -> std::unique_ptr<app::Frontend> {
        auto frontend = std::make_unique<Win32Frontend>();
        frontend->on_end_request = end_as_asked;
        console_events.send_to(frontend->root());
        return frontend;
    });
    platform::flush_console_lines();
    console_events.ended();
    return code;
}

}  // namespace ui::win32
