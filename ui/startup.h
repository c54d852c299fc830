// The start-up sequence: root window, splash, folders and start-up check,
// the splash image, the timer that opens the main window.
#pragma once

#include <QImage>

#include "core/error.h"

// The whole program: logs the first line, creates the application, runs
// start_up and the event loop. Returns the exit code: non-zero when
// start-up failed (the error is on the console by then).
int run_launcher(int argc, char** argv);

// Everything after the application exists and before the event loop:
// creates the hidden root and the splash, resolves the folders from the
// working directory, runs the start-up check, records the live file0 time,
// shows loading.png shrunk to a quarter, and starts the 5000 ms timer that
// runs start_win_menu. Folders the check created stay when a later step
// fails.
Result<void> start_up();

// Keeps the first pixel and every fourth after it in each direction: the
// result is ceil(w/4) × ceil(h/4), with no smoothing.
QImage shrink_by_four(const QImage& image);
