// Walking UTF-8 text code point by code point, the same on every system.
// Inside the platform layer only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The length of the valid UTF-8 sequence at the start of `text` (non-empty),
// its code point stored in `*code_point`, or 0 when it is not valid:
// overlong forms, surrogates and values beyond U+10FFFF are refused.
std::size_t utf8_sequence_length(std::string_view text, char32_t* code_point);

// The offset of the first byte that is not valid UTF-8, if any.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

// Appends `code_point` as UTF-16: one unit, or a surrogate pair above U+FFFF.
void append_utf16(std::u16string& text, char32_t code_point);

}  // namespace platform
