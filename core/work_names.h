// The names under which the launcher and the history program keep their
// work in progress beside what they show: the temporary name of a file or a
// folder being written (core/durable_file.h), a save-back's staging folders,
// the discard names and the lock file of history/<name>/ (core/history.h).
// A folder under such a name is half-made, or on its way out: no box ever
// offers it, in either program.
#pragma once

#include <string_view>

namespace core {

// Whether `name`, one folder or file name, is such a name: every one of
// them begins with a dot and carries ".fennowick-".
bool is_work_name(std::string_view name);

}  // namespace core
