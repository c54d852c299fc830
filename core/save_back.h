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

// What a save-back that went in did.
struct CopiedBack {
    // The earlier state's entry in history, if one was kept.
    std::optional<std::filesystem::path> entry;
    // The files that could not be copied, if any: each kept its stored
    // version (or stayed absent), and every other file went in.
    std::optional<Error> incomplete;
};

// Copies the live save folder into the stored save `name` in merge mode
// (same-named files replaced, files only in the stored save kept).
//
// The new state is assembled in history/<name>/: the stored save's files
// hard-linked (copied where the file system has no hard links), the live
// files copied over them. It is then swapped in, and the earlier folder
// becomes the entry history/<name>/<stamp>/. When the new state holds the
// same bytes in every file, no entry is kept. A live file that cannot be
// copied (a pipe, a link to nothing, a file held open, a read-only file in
// its stored place) keeps its stored version in the new state and is named
// in `incomplete`; the rest goes in all the same. One that another program
// held open (it or its stored version) through every attempt is named in
// `incomplete->held` too: a later save-back may well put it in.
//
// A stored save that does not exist yet, or is a link, is written by a
// plain copy into it, with nothing to keep. Where history/ lies on another
// file system than the stored save, or the swap cannot be made (a program
// holds a file inside the stored save open), the earlier state is copied
// into history first and the live files are then copied into the stored
// save file by file.
//
// One save-back at a time per stored save, between processes too: a lock on
// history/<name>/ is held throughout, and a second launcher waits for it.
//
// Fails, leaving the stored save as it was, when the new state cannot be
// built (no room left, history/ unusable) or its earlier state not kept.
Result<CopiedBack> copy_back(const Folders& folders, std::string_view name);

}  // namespace core
