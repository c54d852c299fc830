// Names inside the program are UTF-8 text; paths are built from them and
// turned back into text only through these two, so that Windows builds do
// not go through the ANSI code page.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace core {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_from_path(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A path in double quotes, as the console lines of failures name it.
inline std::string quoted(const std::filesystem::path& path) {
    return "\"" + utf8_from_path(path) + "\"";
}

}  // namespace core
