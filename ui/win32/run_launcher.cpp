/*
 * Runs app::run_launcher through run_program, with app::quit_app as the way to end it.
 */
#include "app/launcher.h"
#include "app/startup.h"
#include "ui/win32/run.h"

namespace ui::win32 {

void end_as_asked() { end_request_of(app::quit_app)(); }

int run_launcher() { return run_program(app::run_launcher, app::quit_app); }

}  // namespace ui::win32
