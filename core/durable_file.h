// Writing files so that a crash or power loss leaves either the old content
// or the new one: write a temporary file beside the target, flush it, rename
// it over the target, flush the folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace core {

// The temporary name used for `target` while it is being written: a hidden
// name in the same folder that no save file of the game ever has.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Whether a file name is such a temporary name (a leftover of a crash);
// copies never carry these along.
bool is_temporary_name(const std::filesystem::path& file_name);

// Replaces (or creates) `target` with `bytes`, all or nothing.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace core
