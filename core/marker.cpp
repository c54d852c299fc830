/*
 * Builds, writes and reads the save marker INI file in a folder. Writing serializes the document
 * with the platform's line ending, encodes it in the default text encoding, then writes the file
 * atomically. Reading goes through the INI reader, and read_marker_name picks Info/name from the
 * result.
 */
#include "core/marker.h"

#include "core/durable_file.h"
#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

namespace {

std::filesystem::path marker_path(const std::filesystem::path& folder) {
    return folder / path_from_utf8(marker_file_name);
}

}  // namespace

IniDocument make_marker(std::string_view name) {
    IniDocument marker;
    ini_set(marker, "Info", "name", ini_escape(name));
    return marker;
}

Result<void> write_marker(const std::filesystem::path& folder, const IniDocument& marker) {
    const auto bytes = platform::encode_default_text(write_ini(marker, platform::line_ending()));
    if (!bytes) {
        // The encoding error alone names no file, so the marker path is put in front of it.
        return fail(utf8_from_path(marker_path(folder)) + ": " + bytes.error());
    }
    return write_file_atomically(marker_path(folder), *bytes);
}

Result<IniDocument> read_marker(const std::filesystem::path& folder) {
    return read_ini_file(marker_path(folder));
}

Result<std::string> read_marker_name(const std::filesystem::path& folder) {
    const auto marker = read_marker(folder);
    if (!marker) {
        return std::unexpected(marker.error());
    }
    auto name = ini_lookup(*marker, "Info", "name");
    if (!name) {
        return fail(utf8_from_path(marker_path(folder)) + ": " + name.error().message);
    }
    return name;
}

}  // namespace core
