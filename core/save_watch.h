// Noticing that the game has saved: the live file0's modification time as
// last seen, and the change check that owns it. GUI thread only.
#pragma once

#include <filesystem>
#include <optional>

#include "core/folders.h"

namespace core {

struct SaveWatch {
    // Empty when nothing has been seen yet.
    std::optional<std::filesystem::file_time_type> last_time_save;
};

// The initial record at start: the live file0's time, or nothing when it
// cannot be read (no file, no access). Logs nothing.
void record_last_time_save(SaveWatch& watch, const Folders& folders);

// True (due) when the live file0 exists and its time differs in any way
// from the record, which it then replaces. Exact equality, no tolerance.
bool check_save_due(SaveWatch& watch, const Folders& folders);

}  // namespace core
