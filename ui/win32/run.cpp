#include "ui/win32/run.h"

#include <functional>
#include <memory>

#include "app/history_startup.h"
#include "app/history_window.h"
#include "app/launcher.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "ui/win32/console_events.h"
#include "ui/win32/win32_frontend.h"

namespace ui::win32 {

namespace {

// An end request: the program's quit (for the launcher, after a save-back
// under way; for the history window, after a restore under way), and then
// every line written, since after the session's end Windows may end the
// process as soon as the message returns.
std::function<void()> end_request_of(void (*quit)()) {
    return [quit] {
        quit();
        platform::flush_console_lines();
    };
}

// Runs one program's app loop on a Win32Frontend whose end requests quit it
// with `quit`, and writes every console line before returning its exit
// code.
int run_program(int (*run)(const app::FrontendMaker&), void (*quit)()) {
    ConsoleEvents console_events;
    const int code = run([&]() -> std::unique_ptr<app::Frontend> {
        auto frontend = std::make_unique<Win32Frontend>();
        frontend->on_end_request = end_request_of(quit);
        console_events.send_to(frontend->root());
        return frontend;
    });
    platform::flush_console_lines();
    console_events.ended();
    return code;
}

}  // namespace

void end_as_asked() { end_request_of(app::quit_app)(); }

int run_launcher() { return run_program(app::run_launcher, app::quit_app); }

int run_history() { return run_program(app::run_history, app::quit_history); }

}  // namespace ui::win32
