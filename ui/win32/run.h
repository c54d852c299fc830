// The programs on Win32: the frontend, its hidden root, the console's
// events, and the launcher or the history window on them.
#pragma once

#include <functional>

#include "app/startup.h"

namespace ui::win32 {

// Each program's runner is a file of its own (run_launcher.cpp,
// run_history.cpp), so that neither program carries the other's app code.

// The launcher. Returns the exit code: non-zero when start-up failed.
int run_launcher();

// The history window. Returns the exit code: non-zero when the start
// failed.
int run_history();

// Runs one program's app loop (`run`) on a Win32Frontend whose end requests
// quit it with `quit` (for the launcher after a save-back under way, for the
// history window after a restore under way) and then write every line, and
// writes every console line before returning the loop's exit code.
int run_program(int (*run)(const app::FrontendMaker&), void (*quit)());

// An end request: the program's quit, and then every line written, since
// after the session's end Windows may end the process as soon as the
// message returns.
std::function<void()> end_request_of(void (*quit)());

// What the launcher's end requests do (the console's close, Ctrl+C, the
// session's end): quit_app, and every line written before returning.
void end_as_asked();

}  // namespace ui::win32
