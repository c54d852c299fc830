// Text on Windows: the console takes UTF-16, files end their lines in CR LF,
// the default encoding is the ANSI code page, and names ignore case and drop
// trailing dots and blanks.
#include <cstdio>

#include "platform/platform.h"
#include "platform/text_primitives.h"
#include "platform/win32_support.h"

namespace platform {

using win32::utf8_from_wide;
using win32::wide_from_utf8;

namespace native {

char32_t upper_case(char32_t c) {
    if (c >= 0x10000) {
        return c;
    }
    wchar_t unit = static_cast<wchar_t>(c);
    ::CharUpperBuffW(&unit, 1);
    return static_cast<char32_t>(unit);
}

bool listing_in_ntfs_order() { return true; }

}  // namespace native

void native::write_console_text(std::string_view utf8_line) {
    const HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (console != nullptr && console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode)) {
        // The console takes UTF-16 whatever its code page; what its font
        // cannot show it draws as a box, and nothing fails.
        std::fflush(stdout);
        const std::wstring wide = wide_from_utf8(utf8_line, false) + L"\r\n";
        const wchar_t* data = wide.data();
        size_t left = wide.size();
        while (left > 0) {
            const DWORD piece = left > 8192 ? 8192 : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!::WriteConsoleW(console, data, piece, &written, nullptr) || written == 0) {
                break;
            }
            data += written;
            left -= written;
        }
        return;
    }
    // A file or a pipe gets UTF-8, bytes that were not UTF-8 replaced, so
    // that what reads it never meets a broken sequence. Written past stdio,
    // whose lock a write blocked on a full pipe would hold: exit() takes
    // that lock to flush the streams, and the program would never end.
    std::fflush(stdout);
    std::string text = utf8_from_wide(wide_from_utf8(utf8_line, false)) + "\r\n";
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0 && console != nullptr && console != INVALID_HANDLE_VALUE) {
        const DWORD piece = left > (1u << 20) ? (1u << 20) : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(console, data, piece, &written, nullptr) || written == 0) {
            break;
        }
        data += written;
        left -= written;
    }
}

void hold_own_console(std::string_view prompt) {
    DWORD attached[2] = {};
    if (::GetConsoleProcessList(attached, 2) != 1 || ::GetConsoleWindow() == nullptr) {
        return;
    }
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == nullptr || input == INVALID_HANDLE_VALUE || !::GetConsoleMode(input, &mode)) {
        return;
    }
    write_console_line(prompt);
    flush_console_lines();
    // Keys pressed before the prompt was there do not count.
    ::FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record{};
        DWORD read = 0;
        if (!::ReadConsoleInputW(input, &record, 1, &read)) {
            return;
        }
        if (read == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
            return;
        }
    }
}

std::string_view line_ending() { return "\r\n"; }

std::expected<std::string, std::string> encode_default_text(std::string_view utf8) {
    bool valid = true;
    const std::wstring wide = wide_from_utf8(utf8, true, &valid);
    if (!valid) {
        return std::unexpected(std::string("the text is not valid UTF-8"));
    }
    if (wide.empty()) {
        return std::string();
    }
    const UINT code_page = ::GetACP();
    if (code_page == CP_UTF8) {
        return std::string(utf8);
    }
    const int size = static_cast<int>(wide.size());
    BOOL used_default = FALSE;
    const int length = ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                             nullptr, 0, nullptr, &used_default);
    const std::string refusal =
        "the text cannot be written in the system's code page " + std::to_string(code_page);
    if (length <= 0 || used_default) {
        return std::unexpected(refusal);
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), length,
                          nullptr, &used_default);
    // A character that maps to bytes which read back as another one would
    // come back from the file changed; it counts as not representable.
    const int back_length =
        ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (used_default || back_length != size) {
        return std::unexpected(refusal);
    }
    std::wstring back(static_cast<size_t>(back_length), L'\0');
    ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, back.data(),
                          back_length);
    if (back != wide) {
        return std::unexpected(refusal);
    }
    return bytes;
}

bool representable_in_default_encoding(std::string_view utf8) {
    return encode_default_text(utf8).has_value();
}

std::expected<std::string, std::string> decode_default_text(std::string_view bytes) {
    if (bytes.empty()) {
        return std::string();
    }
    UINT code_page = ::GetACP();
    const int size = static_cast<int>(bytes.size());
    const int length =
        ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::unexpected("the bytes are not valid text in the system's code page " +
                               std::to_string(code_page));
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length);
    return utf8_from_wide(wide);
}

bool names_ignore_case() { return true; }

bool names_drop_trailing_dots() { return true; }

bool names_follow_windows_rules() { return true; }

}  // namespace platform
