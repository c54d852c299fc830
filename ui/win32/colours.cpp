/*
 * Turns the launcher's colour texts into GDI COLORREFs. A text of exactly "#" and six hex digits
 * is read as red, green and blue in either case. Any other text is lowercased and looked up in a
 * fixed table of names. Anything else, the empty text included, gives no colour.
 */
#include "ui/win32/colours.h"

#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace ui::win32 {

namespace {

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return std::nullopt;
}

}  // namespace

std::optional<COLORREF> colour_from_text(std::string_view text) {
    // Only the seven-character form is read as hex; "#abc" goes on to the name lookup and fails
    // there.
    if (text.size() == 7 && text.front() == '#') {
        int value[6];
        for (std::size_t i = 0; i < 6; ++i) {
            const auto digit = hex_digit(text[i + 1]);
            if (!digit) {
                return std::nullopt;
            }
            value[i] = *digit;
        }
        // "#1A2b3C" gives RGB(26, 43, 60): 1×16+10, 2×16+11 and 3×16+12.
        return RGB(value[0] * 16 + value[1], value[2] * 16 + value[3], value[4] * 16 + value[5]);
    }
    static constexpr std::array<std::pair<std::string_view, COLORREF>, 12> names = {{
        {"black", RGB(0, 0, 0)},
        {"white", RGB(255, 255, 255)},
        {"red", RGB(255, 0, 0)},
        {"green", RGB(0, 128, 0)},
        {"blue", RGB(0, 0, 255)},
        {"yellow", RGB(255, 255, 0)},
        {"gray", RGB(128, 128, 128)},
        {"grey", RGB(128, 128, 128)},
        {"orange", RGB(255, 165, 0)},
        {"lime", RGB(0, 255, 0)},
        {"cyan", RGB(0, 255, 255)},
        {"magenta", RGB(255, 0, 255)},
    }};
    // Lowercasing first makes "Black" and "BLACK" match "black".
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const auto& [name, colour] : names) {
        if (name == lower) {
            return colour;
        }
    }
    return std::nullopt;
}

}  // namespace ui::win32
