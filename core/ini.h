// INI documents: the launcher's save marker and the game's undertale.ini.
//
// Reading rules: a line whose trimmed text starts with "[" and has a "]"
// after at least one other character opens a section (names matched
// exactly; text after the last "]" ignored). Any other line sets a key in
// the current section: the key is the text before the first "=" or ":",
// the value the text after it, both trimmed; keys are matched without
// regard to case and kept in lower case. A line indented deeper than the
// key line before it continues that key's value on a new line. Empty lines
// and lines whose first non-blank character is "#" or ";" are skipped.
// Reading fails on a section or key that occurs twice, a key line before
// the first section, and a line with neither "=" nor ":".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace core {

struct IniKey {
    std::string name;   // lower case
    std::string value;  // raw, as written (no percent substitution)
};

struct IniSection {
    std::string name;
    std::vector<IniKey> keys;  // in the order read
};

struct IniDocument {
    std::vector<IniSection> sections;  // in the order read
};

// Parses UTF-8 text.
Result<IniDocument> parse_ini(std::string_view text);

// Reads a file in the platform's default text encoding. A file that cannot
// be opened (missing, a folder, no access) reads as an empty document; bytes
// not valid in that encoding fail the read.
Result<IniDocument> read_ini_file(const std::filesystem::path& path);

// Looks a value up with percent substitution: "%%" reads as "%", "%(key)s"
// as that key's value in the same section (itself substituted), any other
// "%" fails. An absent section or key is an error.
Result<std::string> ini_lookup(const IniDocument& document, std::string_view section,
                               std::string_view key);

// The raw form of a value whose lookup must give back `text` exactly.
std::string ini_escape(std::string_view text);

// Sets (or adds at the end of its section) a key's raw value; adds the
// section at the end when it is absent.
void ini_set(IniDocument& document, std::string_view section, std::string_view key,
             std::string value);

// The written form: "[section]", then "key = value" per key in order (lines
// of a multi-line value after the first indented by a tab), then an empty
// line, each line ended by `line_end`.
std::string write_ini(const IniDocument& document, std::string_view line_end);

}  // namespace core
