// The history program on Win32: the frontend, its hidden root and the
// history window.
#pragma once

namespace ui::win32 {

// Returns the exit code: non-zero when the start failed.
int run_history();

}  // namespace ui::win32
