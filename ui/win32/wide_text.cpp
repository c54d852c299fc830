/*
 * Converts between UTF-8 and UTF-16 using the two-call pattern of the Win32 conversion functions.
 * The first call, with no buffer, returns the length needed. The second fills a string of exactly
 * that length.
 */
#include "ui/win32/wide_text.h"

#include <windows.h>

namespace ui::win32 {

std::wstring wide_from_utf8(std::string_view utf8) {
    // Empty input returns at once, because both functions treat a zero input length as an error.
    if (utf8.empty()) {
        return {};
    }
    const int length = static_cast<int>(utf8.size());
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), count);
    return wide;
}

std::string utf8_from_wide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = static_cast<int>(wide.size());
    const int count =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(count), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), count, nullptr, nullptr);
    return utf8;
}

}  // namespace ui::win32
