// What each system gives the system-independent text code of the platform
// layer (ntfs_order.cpp, console_lines.cpp). Inside the platform layer only.
#pragma once

#include <string_view>

namespace platform::native {

// The upper case of one code point by the system's simple case mapping.
char32_t upper_case(char32_t c);

// Whether the system's directory listing already comes in the order NTFS
// keeps names in (Windows), so that it is left as it came.
bool listing_in_ntfs_order();

// Writes one line (UTF-8, without its line end) to the standard output and
// flushes it, waiting as long as the console makes it wait. Never fails,
// whatever characters the line holds. Called by the console's one writer.
void write_console_text(std::string_view utf8_line);

}  // namespace platform::native
