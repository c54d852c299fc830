// The start-up sequence: the hidden root (the frontend's birth), the
// splash, the folders and the start-up check, the splash image, and the
// timer that opens the main window.
#pragma once

#include <functional>
#include <memory>

#include "app/frontend.h"
#include "core/error.h"

namespace app {

// Creates the GUI application and its hidden root window.
using FrontendMaker = std::function<std::unique_ptr<Frontend>()>;

// The whole program: logs the first line, has the frontend made, runs
// start_up and the event loop. Returns the exit code: non-zero when
// start-up failed (the error is on the console by then).
int run_launcher(const FrontendMaker& make_frontend);

// Everything after the frontend exists and before the event loop: reads the
// screen size, resolves the folders from the working directory, runs the
// start-up check, records the live file0 time, shows loading.png shrunk to
// a quarter in the splash, and starts the 5000 ms timer that runs
// start_win_menu. Folders the check created stay when a later step fails.
core::Result<void> start_up(Frontend& frontend);

// Keeps the first pixel and every fourth after it in each direction: the
// result is ceil(w/4) × ceil(h/4), with no smoothing.
Pixels shrink_by_four(const Pixels& image);

}  // namespace app
