// The "* Saving..." toast a poll pass shows while it copies a save back.
#pragma once

#include "app/frontend.h"

namespace app {

// Opens a new toast at the right edge of the screen, four fifths down.
// Every call opens a toast of its own.
WindowId open_saving_toast();

// Closes the toast 2500 ms from now.
void close_toast_later(WindowId toast);

}  // namespace app
