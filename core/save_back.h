// The save-back's copy of the live save folder into a stored save, made as
// one change: after a crash at any moment the stored save is wholly its
// earlier state or wholly its new one, and the earlier state is kept in
// history (core/history.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/folders.h"

namespace core {

// Copies the live save folder into the stored save `name` in merge mode
// (same-named files replaced, files only in the stored save kept).
//
// The new state is assembled in history/<name>/: the stored save's files
// hard-linked (copied where the file system has no hard links), the live
// files copied over them. It is then swapped in, and the earlier folder
// becomes the snapshot history/<name>/<stamp>/. When the new state holds
// the same bytes in every file, no snapshot is kept. Returns the snapshot's
// path, if one was kept.
//
// A stored save that does not exist yet is created by a plain copy, with
// nothing to keep. Where history/ lies on another file system than the
// stored save, the snapshot is a copy made first and the live files are
// then copied into the stored save file by file.
//
// A live file that cannot be copied fails the whole copy (Error::files names
// it) and leaves the stored save as it was; so does any failure to keep the
// snapshot.
Result<std::optional<std::filesystem::path>> copy_back(const Folders& folders,
                                                       std::string_view name);

}  // namespace core
