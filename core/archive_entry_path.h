// Where an entry of a version archive may be written: the rules that turn
// the raw name stored in a ZIP archive into a path relative to the version
// store, such that nothing can ever land outside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

struct ArchiveEntryPath {
    std::string relative;  // UTF-8 components joined by "/"; never empty
    bool folder = false;   // the entry stands for a folder, not a file
};

// The Windows rules (no ":<>|\"?*" in a component, no trailing dots or
// spaces, no device names) are needed where the file system is Windows'
// (the platform says so); tests run both sets.
bool windows_entry_rules_by_default();

// `name` holds the entry name's bytes as stored. They are read as UTF-8
// when `utf8_flag` is set (invalid sequences become U+FFFD) and as code
// page 437 otherwise. Both "/" and "\" separate components; a leading drive
// ("C:") or network ("//server/share") prefix, empty components, "." and
// ".." are dropped. With the Windows rules each of ':<>|"?*' in a component
// becomes "_" and trailing dots and spaces are cut (Windows would otherwise
// drop them itself and ".. " would mean the parent folder); a component left
// empty is dropped, and one that Windows would take for a device ("CON",
// "nul.txt", "COM1", ...) gets a leading "_". A NUL character, which no file system takes, becomes
// "_". A name ending in a separator is a folder. Returns nothing when no
// component is left: there is nothing to write.
std::optional<ArchiveEntryPath> archive_entry_path(
    std::string_view name, bool utf8_flag, bool windows_rules = windows_entry_rules_by_default());

// Code page 437 bytes as UTF-8 text; bytes below 0x80 stay ASCII.
std::string utf8_from_cp437(std::string_view bytes);

}  // namespace core
