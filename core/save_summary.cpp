/*
 * Builds the main window's label texts for a stored save from the General section of its summary
 * ini file. Name, Love and Time are read in that order, each stripped of surrounding double
 * quotes. The first failure is recorded in the summary's error and stops the reading, so later
 * labels stay empty. A missing file leaves found false and no error.
 */
#include "core/save_summary.h"

#include <system_error>

#include "core/folders.h"
#include "core/ini.h"
#include "core/name_rule.h"
#include "core/time_number.h"
#include "core/utf8_path.h"

namespace core {

namespace {

std::string strip_double_quotes(std::string value) {
    // Only leading and trailing quotes go and inner ones stay: "\"\"Frisk\"" becomes Frisk, and a
    // value made only of quotes becomes empty.
    const std::size_t first = value.find_first_not_of('"');
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = value.find_last_not_of('"');
    return value.substr(first, last - first + 1);
}

// The first `count` characters (code points) of UTF-8 text; a byte that is
// not part of a well-formed sequence counts as one character.
std::string first_characters(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    // Each step takes one byte, then every continuation byte (10xxxxxx) after it, so a two-byte é
    // counts as one; for example, count 4 on "12345" gives "1234".
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
            ++at;
        }
    }
    return text.substr(0, at);
}

Result<std::string> general_value(const IniDocument& document, std::string_view key) {
    auto value = ini_lookup(document, "General", key);
    if (!value) {
        return value;
    }
    return strip_double_quotes(std::move(*value));
}

}  // namespace

SaveSummary read_save_summary(const std::filesystem::path& save_store, std::string_view save_name) {
    // A name that fails check_name gives an empty summary, with found false, without reading the
    // disk.
    if (!check_name(save_name)) {
        return {};
    }
    return read_folder_summary(save_store / path_from_utf8(save_name));
}

SaveSummary read_folder_summary(const std::filesystem::path& folder) {
    SaveSummary summary;
    const std::filesystem::path path = folder / path_from_utf8(game_summary_file_name);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return summary;
    }
    summary.found = true;

    auto document = read_ini_file(path);
    if (!document) {
        summary.error = document.error();
        return summary;
    }
    auto name = general_value(*document, "Name");
    if (!name) {
        summary.error = name.error();
        return summary;
    }
    summary.name = "Name:" + *name;

    auto love = general_value(*document, "Love");
    if (!love) {
        summary.error = love.error();
        return summary;
    }
    summary.level = "Lv:" + first_characters(*love, 4);

    auto time = general_value(*document, "Time");
    if (!time) {
        summary.error = time.error();
        return summary;
    }
    const std::optional<double> number = parse_time_number(*time);
    if (!number) {
        summary.error = Error{"Time is not a number: " + *time, {}};
        return summary;
    }
    summary.time = "Time: " + format_time_number(*number);
    return summary;
}

}  // namespace core
