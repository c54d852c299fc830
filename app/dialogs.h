// The small dialogs the main window's Rename and New buttons open. None is
// modal and several may be open at once; each reads the fields of its own
// window, closes only its own window, and a failed action leaves it open
// with what the user typed.
#pragma once

#include <string>
#include <vector>

#include "app/frontend.h"

namespace app {

void win_rename_version();
void win_rename_save();
void new_version();
void new_save();

// The tags the release server is known to carry, the newest first; any
// other can be typed.
const std::vector<std::string>& version_tags();

}  // namespace app
