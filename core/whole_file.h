// Reading a whole file into memory: the one way the core (and the frontends,
// for their assets) read a file's bytes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace core {

// The bytes of the regular file at `path` (links followed). Fails, and never
// throws, when the path names no regular file ("cannot open <path>: no such
// file": missing, a folder, a dangling link, a device, a pipe that would
// stall the reader), when the file does not open ("cannot open <path>") and
// when reading it fails ("cannot read <path>", with the library's reason
// where it gives one).
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The same for a file whose absence is an ordinary state: no regular file
// and a file that does not open give nothing; only a failed read fails.
Result<std::optional<std::string>> read_whole_file_if_openable(const std::filesystem::path& path);

}  // namespace core
