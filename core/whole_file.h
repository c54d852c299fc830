// The one whole-file reader: a file's bytes in one piece, for the data files
// the launcher shows or plays (the splash image, the sound cues).
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"

namespace core {

// Fails, naming the file, when it is missing, is no regular file (a folder
// in its place) or cannot be read to its end.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace core
