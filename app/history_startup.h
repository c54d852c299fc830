// The history program's start: the frontend, the folders from the working
// directory, as the launcher resolves them, and the window. It runs no
// start-up check and makes no folder: it reads history/ and adds to saves/.
#pragma once

#include "app/frontend.h"
#include "app/startup.h"
#include "core/error.h"

namespace app {

// The whole program: has the frontend made, runs start_history and the
// event loop. Returns the exit code: non-zero when the start failed (the
// error is on the console by then).
int run_history(const FrontendMaker& make_frontend);

// Reads the screen size, resolves the folders from the working directory,
// logs "historique de <history folder>" and opens the window.
core::Result<void> start_history(Frontend& frontend);

}  // namespace app
