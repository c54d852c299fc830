#include "ui/win32/run.h"

#include <memory>

#include "app/launcher.h"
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

int run_program(int (*run)(const app::FrontendMaker&), void (*end_request)()) {
    ConsoleEvents console_events;
    const int code = run([&]() -> std::unique_ptr<app::Frontend> {
        auto frontend = std::make_unique<Win32Frontend>();
        frontend->on_end_request = end_request;
        console_events.send_to(frontend->root());
        return frontend;
    });
    platform::flush_console_lines();
    console_events.ended();
    return code;
}

int run_launcher() { return run_program(app::run_launcher, end_as_asked); }

}  // namespace ui::win32
