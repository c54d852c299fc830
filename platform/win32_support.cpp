#include "platform/win32_support.h"

namespace platform::win32 {

namespace fs = std::filesystem;

std::wstring wide_from_utf8(std::string_view utf8, bool strict, bool* valid) {
    if (valid != nullptr) {
        *valid = true;
    }
    if (utf8.empty()) {
        return {};
    }
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
    if (length <= 0) {
        if (valid != nullptr) {
            *valid = false;
        }
        return {};
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string utf8_from_wide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string utf8(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string text_of(const fs::path& path) { return utf8_from_wide(path.native()); }

std::string message_text(DWORD code, HMODULE module) {
    const DWORD from = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS |
                       (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0);
    wchar_t* buffer = nullptr;
    const DWORD length =
        ::FormatMessageW(from, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message;
    if (length > 0 && buffer != nullptr) {
        message.assign(buffer, length);
    }
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    return utf8_from_wide(message);
}

std::string system_message(DWORD code) {
    const std::string text = message_text(code);
    return text.empty() ? "system error " + std::to_string(code) : text;
}

std::string failure_text(std::string_view what, const fs::path& path, DWORD code) {
    return std::string(what) + " " + text_of(path) + ": " + system_message(code);
}

}  // namespace platform::win32
