// The failure of a file the install writes (the downloaded archive, an
// unpacked file): "cannot write <path>", as it always read, and why when
// another program held the file open through every attempt.
#pragma once

#include <filesystem>
#include <string>

#include "core/file_failure.h"
#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

inline std::string write_failure(const std::filesystem::path& file,
                                 const platform::FileError& error) {
    std::string text = "cannot write " + utf8_from_path(file);
    if (error.held) {
        text += ": " + held_reason(error);
    }
    return text;
}

}  // namespace core
