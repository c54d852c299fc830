#include "ui/win32/run.h"

#include <functional>
#include <memory>

#include "platform/platform.h"
#include "ui/win32/console_events.h"
#include "ui/win32/win32_frontend.h"

namespace ui::win32 {

std::function<void()> end_request_of(void (*quit)()) {
    return [quit] {
        quit();
        platform::flush_console_lines();
    };
}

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
    // A failed start in a console the system made for this program alone
    // would close with it at once, its reason unread.
    if (code != 0) {
        platform::hold_own_console("press a key to close this window");
    }
    return code;
}

}  // namespace ui::win32
