// The kept states of history/ as a program that shows them sees them: the
// names that have history, the states of one name, and the restore of one
// state as a new stored save.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/folders.h"

namespace core {

// One kept state of a stored save: an entry of history/<name>/.
struct HistoryState {
    std::filesystem::path folder;  // history/<name>/<entry name>
    std::string stamp;             // "YYYY-MM-DD HH-MM-SS", as in the entry's name
    bool deleted = false;          // the stored save as it was deleted
    int clash = 1;                 // 2, 3 ... for " (2)", " (3)" ...
};

// A name under history/ that has at least one entry.
struct HistoryName {
    std::string name;      // UTF-8, the folder's name
    bool deleted = false;  // saves/ holds no stored save of this name now
};

// The names with history, in the store listing's order
// (platform::arrange_listing). A folder whose name the name rule refuses,
// a name of work in progress (core/work_names.h), a link, and a folder
// without an entry are left out. Nothing when there is no history/ yet;
// fails when it cannot be listed.
Result<std::vector<HistoryName>> list_history_names(const Folders& folders);

// The entries of history/<name>/, newest first (stamp, then clash number;
// of a plain and a deleted entry alike in both, the deleted one first).
// Names of work in progress (core/work_names.h: staging folders, discard
// names, the lock file) and anything that is no entry folder
// (a file, a link) never count. Nothing when the name has no history
// folder; fails for a name the name rule refuses or a folder that cannot
// be listed.
Result<std::vector<HistoryState>> list_history_states(const Folders& folders,
                                                      std::string_view name);

// Copies `state` (an entry of history/<name>/, known by its folder) into
// saves/ as a new stored save "<name> <stamp>", with the stamp of the
// entry's name, or "<name> <stamp> (2)", " (3)" ... when that is taken,
// and returns its name. A "%" of the name, which a new stored save's name
// may not hold, becomes "_" in it. Never overwrites anything and never
// moves or changes the entry. The copy is built under the staging name of
// history/<name>/ (or, where history/ and saves/ lie on different file
// systems, under the temporary name beside its place) and renamed in once
// whole, with a marker naming the new stored save: a crash leaves either
// no stored save of that name or the whole one. Holds the lock of
// history/<name>/ throughout and logs one line. Fails, having made nothing
// in saves/, for a name or a new name the name rule refuses, a state that
// is no entry of that folder, or a copy that cannot be made whole.
Result<std::string> restore_state(const Folders& folders, std::string_view name,
                                  const HistoryState& state);

}  // namespace core
