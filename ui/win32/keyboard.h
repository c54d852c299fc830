// The keys of the frontend's fields beyond what the system's controls do.
#pragma once

#include <windows.h>

namespace ui::win32 {

// Ctrl+A in a single-line field or a box's field selects its whole text,
// as in every Windows program; true when `message` was that key.
bool select_all_on_ctrl_a(const MSG& message);

}  // namespace ui::win32
