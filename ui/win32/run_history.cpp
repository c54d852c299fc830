#include "ui/win32/run_history.h"

#include "app/history_startup.h"
#include "app/history_window.h"
#include "platform/platform.h"
#include "ui/win32/run.h"

namespace ui::win32 {

namespace {

// The console's close, Ctrl+C and the session's end close the window as its
// close button does, after a restore under way.
void end_history_as_asked() {
    app::quit_history();
    platform::flush_console_lines();
}

}  // namespace

int run_history() { return run_program(app::run_history, end_history_as_asked); }

}  // namespace ui::win32
