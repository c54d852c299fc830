// UTF-8, the program's text, to and from the UTF-16 of the Win32 calls.
// Bytes that are not UTF-8 become U+FFFD; nothing here fails.
#pragma once

#include <string>
#include <string_view>

namespace ui::win32 {

std::wstring wide_from_utf8(std::string_view utf8);
std::string utf8_from_wide(std::wstring_view wide);

}  // namespace ui::win32
