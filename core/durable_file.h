// Writing files so that a crash or power loss leaves either the old content
// or the new one: write a temporary file beside the target, flush it, rename
// it over the target, flush the folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "platform/platform.h"

namespace core {

// The temporary name used for `target` while it is being written: a hidden
// name in the same folder that no save file of the game ever has.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Whether a file name is such a temporary name (a leftover of a crash);
// copies never carry these along.
bool is_temporary_name(const std::filesystem::path& file_name);

// A file being written under the temporary name of `target`, to be renamed
// over it once complete: the one way a file of the launcher is replaced. A
// leftover of a crash under that name is removed first (it may be read-only
// or a link), and the temporary file is removed again when the object goes
// without having been put in place. Only ever a file or a link is removed:
// a folder that happens to carry the temporary name is not ours to delete.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Renames the complete temporary file over the target, trying again
    // while another program holds either open (platform::replace_file). The
    // folder's entries are not flushed here; the caller does that once per
    // folder.
    platform::FileResult<void> put_in_place();

private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    bool placed_ = false;
};

// Replaces (or creates) `target` with `bytes`, all or nothing.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace core
