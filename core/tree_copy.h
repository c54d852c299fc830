// Copying a folder with everything below it into a destination folder.
#pragma once

#include <filesystem>

#include "core/error.h"

namespace core {

enum class CopyMode {
    merge,     // the destination may exist; same-named files are replaced,
               // files only in the destination stay, nothing is deleted
    new_only,  // fails before anything is copied when the destination exists
};

// The source is listed in full before anything is created, so a missing
// source fails with nothing created. Links in the source are followed.
// Each file keeps its bytes, permission bits and access and modification
// times; folders get their times after their contents are copied. Every
// file is written under a temporary name beside its final place, flushed to
// the disk and then renamed into place, so a crash leaves either the old
// file or the new one, never a part of it. A file that cannot be copied
// (a read-only file in the destination among them) does not stop the copy:
// every other file is copied and the result then fails, naming in
// Error::files each file that failed. A file that another program holds
// open, or whose place in the destination it holds, is tried again for
// about a second; still held, it fails alone, is named in Error::held too,
// and is never taken for a failure of the destination.
Result<void> tree_copy(const std::filesystem::path& source,
                       const std::filesystem::path& destination, CopyMode mode);

// The failure of a tree copy into `destination` told as a failure of a copy
// into `shown`: for a copy made under a staging name, whose line should name
// the folder the files are meant for.
Error as_copied_into(Error error, const std::filesystem::path& destination,
                     const std::filesystem::path& shown);

}  // namespace core
