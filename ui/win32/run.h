// The programs on Win32: the frontend, its hidden root, the console's
// events, and the launcher or the history window on them.
#pragma once

namespace ui::win32 {

// The launcher. Returns the exit code: non-zero when start-up failed.
int run_launcher();

// The history window. Returns the exit code: non-zero when the start
// failed.
int run_history();

// What the launcher's end requests do (the console's close, Ctrl+C, the
// session's end): quit_app, and every line written before returning.
void end_as_asked();

}  // namespace ui::win32
