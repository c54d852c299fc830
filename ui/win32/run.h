// The program on Win32: the frontend, its hidden root and the launcher.
#pragma once

namespace ui::win32 {

// Returns the exit code: non-zero when start-up failed.
int run_launcher();

// What the frontend's end requests do (the console's close, Ctrl+C, the
// session's end): quit_app, and every line written before returning.
void end_as_asked();

}  // namespace ui::win32
