/*
 * Finds the game in the text a tasklist run printed. The first line made only of '=' runs and
 * spaces fixes each column's offset and width. Each later line that holds the game's name is then
 * checked in its session column. Lines before that ruler, such as the blank line and the titles,
 * are only tried as rulers. The helpers strip line ends and spaces and read a bounded decimal
 * number.
 */
#include "platform/task_listing.h"

#include <cstddef>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

// Where one column lies in every row: the offset of its first '=' in the ruler and how many there
// are.
struct Column {
    std::size_t start = 0;
    std::size_t width = 0;
};

std::string_view without_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.remove_suffix(1);
    }
    return line;
}

// The columns of a ruler line ("==== ===== ..."), or nothing when the line
// is no ruler.
std::vector<Column> ruler_columns(std::string_view line) {
    std::vector<Column> columns;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        // Any other character, such as a letter of the title row, means this line is no ruler.
        if (line[at] != '=') {
            return {};
        }
        const std::size_t start = at;
        while (at < line.size() && line[at] == '=') {
            ++at;
        }
        columns.push_back({start, at - start});
    }
    return columns;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::uint32_t> number_in(std::string_view text) {
    text = trimmed(text);
    // Nine digits at most keep the value below 10^9, so it fits 32 bits; a sign, a separator or a
    // blank field gives nothing.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return value;
}

}  // namespace

std::optional<bool> listing_names_game(std::string_view listing, std::uint32_t session) {
    constexpr std::string_view game = "UNDERTALE.exe";
    constexpr std::size_t session_column = 3;
    std::vector<Column> columns;
    bool ruled = false;
    bool found = false;
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string_view::npos) {
            end = listing.size();
        }
        const std::string_view line = without_line_end(listing.substr(start, end - start));
        // On the last line without '\n', end is the size, so start passes it and the loop ends.
        start = end + 1;
        if (!ruled) {
            columns = ruler_columns(line);
            ruled = !columns.empty();
            continue;
        }
        if (line.find(game) == std::string_view::npos) {
            continue;
        }
        std::optional<std::uint32_t> row_session;
        // With a ruler whose fourth run starts at 52 and is 11 wide, the field "          1" reads
        // as session 1; a row too short to reach the column gives no number and still counts.
        if (columns.size() > session_column && columns[session_column].start < line.size()) {
            const Column& column = columns[session_column];
            row_session = number_in(line.substr(column.start, column.width));
        }
        if (!row_session || *row_session == session) {
            found = true;
        }
    }
    // Without a ruler the answer is nothing, even when some line held the game's name.
    if (!ruled) {
        return std::nullopt;
    }
    return found;
}

// The tag's other bits play no part.
bool reparse_tag_names_another_place(std::uint32_t tag) {
    // The name surrogate bit of the tag's high word.
    return (tag & 0x20000000U) != 0;
}

}  // namespace platform
