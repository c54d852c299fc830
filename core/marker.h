// The save marker: Fennowick.ini in a stored save's top folder (and, after
// a launch, in the live save folder), naming the stored save in key `name`
// of section `Info`. Written and read in the platform's default text
// encoding with the platform's line ending.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/ini.h"

namespace core {

inline constexpr std::string_view marker_file_name = "Fennowick.ini";

// A marker holding only section Info with `name`.
IniDocument make_marker(std::string_view name);

// Writes the marker into `folder`, replacing any marker there, all or nothing.
Result<void> write_marker(const std::filesystem::path& folder, const IniDocument& marker);

// Reads the marker of `folder` (INI rules; a missing marker reads as empty).
Result<IniDocument> read_marker(const std::filesystem::path& folder);

// The stored save the marker of `folder` names (Info / name, substituted).
Result<std::string> read_marker_name(const std::filesystem::path& folder);

}  // namespace core
