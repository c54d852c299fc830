// The program on Win32: the frontend, its hidden root and the launcher.
#pragma once

namespace ui::win32 {

// Returns the exit code: non-zero when start-up failed.
int run_launcher();

}  // namespace ui::win32
