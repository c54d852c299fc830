// The program on Qt: the application, its hidden root and the launcher.
#pragma once

namespace ui {

// Returns the exit code: non-zero when start-up failed.
int run_launcher(int argc, char** argv);

}  // namespace ui
