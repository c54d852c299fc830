// The programs on Win32: the frontend, its hidden root, the console's
// events, and the launcher or the history window on them.
#pragma once

#include "app/startup.h"

namespace ui::win32 {

// Returns the exit code: non-zero when start-up failed.
int run_launcher();

// What the frontend's end requests do (the console's close, Ctrl+C, the
// session's end): quit_app, and every line written before returning.
void end_as_asked();

// Runs one program's app loop (`run`: app::run_launcher or
// app::run_history) on a Win32Frontend whose end requests call
// `end_request`, and writes every console line before returning its exit
// code.
int run_program(int (*run)(const app::FrontendMaker&), void (*end_request)());

}  // namespace ui::win32
