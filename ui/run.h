// The programs on Qt: the application, its hidden root, and the launcher or
// the history window.
#pragma once

namespace ui {

// Each returns the exit code: non-zero when start-up failed.
int run_launcher(int argc, char** argv);
int run_history(int argc, char** argv);

}  // namespace ui
