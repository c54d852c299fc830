// UTF-8, the program's text, to and from the UTF-16 of the Win32 calls: the
// platform layer's conversions. Bytes that are not UTF-8 become U+FFFD;
// nothing here fails.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32_support.h"

namespace ui::win32 {

inline std::wstring wide_from_utf8(std::string_view utf8) {
    return platform::win32::wide_from_utf8(utf8, false);
}
using platform::win32::utf8_from_wide;

}  // namespace ui::win32
