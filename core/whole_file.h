// The one whole-file reader: a regular file's bytes, or why not.
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"

namespace core {

// Fails when `path` is not a regular file (links followed) or cannot be
// read; never throws.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace core
