/*
 * Turns a ZIP entry's stored name into a relative path joined by "/". The bytes first become valid
 * UTF-8, by repairing flagged UTF-8 in valid_utf8 or by mapping code page 437 through the table,
 * and NUL bytes then become "_". The drive or network prefix is cut and the rest is split on both
 * separators. Empty, "." and ".." components are dropped, and the others pass through
 * apply_windows_rules when those rules apply. A name that leaves no component yields no path.
 */
#include "core/archive_entry_path.h"

#include <algorithm>
#include <array>

#include "platform/platform.h"

namespace core {

namespace {

// Code points of the bytes 0x80 to 0xFF in code page 437.
constexpr std::array<char32_t, 128> cp437_high = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

constexpr char32_t replacement_character = 0xFFFD;

// Picks one to four bytes by the code point's range; for U+FFFD the three-byte branch gives EF BF
// BD.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Copies well-formed UTF-8 as it is and puts one U+FFFD in place of each
// maximal ill-formed part (overlong forms, surrogates, code points past
// U+10FFFF, cut sequences), so that the result is always valid UTF-8.
std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // A lead byte outside C2 to F4 keeps length 0, so only that byte is replaced. low and high
        // bound only the first continuation byte: after E0 and F0 they exclude overlong forms,
        // after ED surrogates, and after F4 code points past U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        std::size_t taken = 1;
        if (length != 0) {
            // Counts continuation bytes while they stay in range, so stopping early leaves taken
            // short of length. Example: E2 82 41 stops at 41 with taken 2, so one U+FFFD stands
            // for E2 82 and 41 is read next.
            while (taken < length && i + taken < bytes.size()) {
                const auto next = static_cast<unsigned char>(bytes[i + taken]);
                const unsigned char lo = taken == 1 ? low : 0x80;
                const unsigned char hi = taken == 1 ? high : 0xBF;
                if (next < lo || next > hi) {
                    break;
                }
                ++taken;
            }
        }
        if (length != 0 && taken == length) {
            out.append(bytes.substr(i, length));
        } else {
            append_utf8(out, replacement_character);
        }
        // Skipping all taken bytes gives one replacement per rejected run. ED A0 80 still yields
        // three, since ED rejects A0 and both later bytes are then stray continuations.
        i += taken;
    }
    return out;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The part of `text` after a leading drive ("C:") or network
// ("//server/share") prefix.
std::string_view without_prefix(std::string_view text) {
    if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') {
        return text.substr(2);
    }
    // A third separator is refused, so "///a" is no network name; its separators only make empty
    // components, which are dropped later.
    if (text.size() >= 3 && is_separator(text[0]) && is_separator(text[1]) &&
        !is_separator(text[2])) {
        // Example "//srv/sh/x": the server scan stops at index 5, the skip and the share scan stop
        // at 8, and "/x" is left, whose leading separator the split ignores.
        std::size_t end = 2;
        for (int components = 0; components < 2 && end < text.size(); ++components) {
            if (components > 0) {
                ++end;  // the separator between server and share
            }
            while (end < text.size() && !is_separator(text[end])) {
                ++end;
            }
        }
        return text.substr(end);
    }
    return text;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether Windows would open a device for this name instead of a file: the
// name before its first dot, blanks cut from its end, is one of the DOS
// device names, in any case ("con", "NUL.txt", "Com1 .log", "LPT¹").
bool names_a_device(std::string_view component) {
    // Example "Com1 .log": the base "Com1 " is cut to "Com1" and raised to "COM1", whose number
    // "1" matches.
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    std::string upper;
    for (const char c : base) {
        upper += ascii_upper(c);
    }
    static constexpr std::string_view devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::find(std::begin(devices), std::end(devices), upper) != std::end(devices)) {
        return true;
    }
    if (!upper.starts_with("COM") && !upper.starts_with("LPT")) {
        return false;
    }
    // Only a single digit or one of the three superscript digits, compared as their UTF-8 bytes,
    // counts, so "COM" and "COM10" are not devices.
    const std::string_view number = std::string_view(upper).substr(3);
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00b9" ||
           number == "\u00b2" || number == "\u00b3";
}

void apply_windows_rules(std::string& component) {
    for (char& c : component) {
        switch (c) {
            case ':':
            case '<':
            case '>':
            case '|':
            case '"':
            case '?':
            case '*':
                c = '_';
                break;
            default:
                break;
        }
    }
    // Cutting comes before the device check, so "nul." is caught as "nul" and becomes "_nul". A
    // component of only dots and spaces ends up empty and is dropped by the caller.
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
        component.pop_back();
    }
    if (names_a_device(component)) {
        component.insert(0, 1, '_');
    }
}

}  // namespace

std::string utf8_from_cp437(std::string_view bytes) {
    std::string out;
    // Every table value is below 0x10000, so each byte becomes one to three UTF-8 bytes; the
    // doubled reserve is a first guess, not a bound.
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        append_utf8(out, byte < 0x80 ? char32_t{byte} : cp437_high[byte - 0x80]);
    }
    return out;
}

bool windows_entry_rules_by_default() { return platform::names_follow_windows_rules(); }

std::optional<ArchiveEntryPath> archive_entry_path(std::string_view name, bool utf8_flag,
                                                   bool windows_rules) {
    std::string text = utf8_flag ? valid_utf8(name) : utf8_from_cp437(name);
    // A zero byte here can only be a whole character, since neither conversion puts one inside a
    // multibyte sequence.
    for (char& c : text) {
        if (c == '\0') {
            c = '_';
        }
    }
    // folder is read from the whole text before the prefix goes, so "C:\" counts as a folder, yet
    // it still returns nothing because no component is left.
    const bool folder = !text.empty() && is_separator(text.back());
    const std::string_view rest = without_prefix(text);

    ArchiveEntryPath result;
    result.folder = folder;
    std::size_t start = 0;
    // The <= lets the piece after a trailing separator be visited and skipped as empty; "a//b/"
    // gives "a/b" with folder set.
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !is_separator(rest[end])) {
            ++end;
        }
        std::string component(rest.substr(start, end - start));
        start = end + 1;
        // The dot checks run before the Windows rules, so "..." and ".. " get through here and are
        // dropped only once those rules cut them to nothing.
        if (component.empty() || component == "." || component == "..") {
            continue;
        }
        if (windows_rules) {
            apply_windows_rules(component);
            if (component.empty()) {
                continue;
            }
        }
        if (!result.relative.empty()) {
            result.relative += '/';
        }
        result.relative += component;
    }
    if (result.relative.empty()) {
        return std::nullopt;
    }
    return result;
}

}  // namespace core
