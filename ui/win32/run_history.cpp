/*
 * Runs app::run_history on the Win32 frontend, ending with app::quit_history.
 */
#include "app/history_startup.h"
#include "app/history_window.h"
#include "ui/win32/run.h"

namespace ui::win32 {

int run_history() { return run_program(app::run_history, app::quit_history); }

}  // namespace ui::win32
