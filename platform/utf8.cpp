/*
 * Decodes UTF-8 one sequence at a time, checking the lead byte, each continuation byte and the
 * decoded value. first_invalid_utf8 walks a whole text with it, and append_utf16 writes a code
 * point out as one or two UTF-16 units.
 */
#include "platform/utf8.h"

namespace platform {

std::size_t utf8_sequence_length(std::string_view text, char32_t* code_point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        *code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // E0 80 80 gives 0, below 0x800 (overlong); ED A0 80 gives D800 (a surrogate); F4 90 80 80
    // gives 0x110000; all three are refused.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code_point = value;
    return length;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        char32_t ignored = 0;
        const std::size_t length = utf8_sequence_length(text.substr(offset), &ignored);
        if (length == 0) {
            return offset;
        }
        offset += length;
    }
    return std::nullopt;
}

void append_utf16(std::u16string& text, char32_t code_point) {
    if (code_point < 0x10000) {
        text.push_back(static_cast<char16_t>(code_point));
        return;
    }
    // U+1F600: v is 0xF600, so the units are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    const char32_t v = code_point - 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
}

}  // namespace platform
