// What the Windows files of the platform layer share: <windows.h>, a kernel
// handle closed on every path out of a function, the conversions between
// UTF-8 and UTF-16 (which the Win32 frontend uses too), the texts of error
// codes, and one attempt of a file call that another program's hold on the
// file can refuse.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_faults.h"
#include "platform/held_retry.h"
#include "platform/platform.h"

namespace platform::win32 {

// Owns a kernel handle; INVALID_HANDLE_VALUE and null both mean none.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.release();
        }
        return *this;
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void reset() {
        if (valid()) {
            ::CloseHandle(handle_);
        }
        handle_ = nullptr;
    }
    // Closes now, so that a failing close is seen.
    bool close() {
        const bool closed = !valid() || ::CloseHandle(handle_) != 0;
        handle_ = nullptr;
        return closed;
    }

private:
    HANDLE handle_ = nullptr;
};

// UTF-8 to UTF-16. Without `strict`, bytes that are not UTF-8 become U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8, bool strict, bool* valid = nullptr);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8_from_wide(std::wstring_view wide);

// A path as UTF-8 text.
std::string text_of(const std::filesystem::path& path);

// The text of a message code in `module`'s table or the system's, without
// its final full stop; empty where neither has one.
std::string message_text(DWORD code, HMODULE module = nullptr);

// The system's message for an error code, without its final full stop.
std::string system_message(DWORD code);

// "<what> <path>: <the system's message>".
std::string failure_text(std::string_view what, const std::filesystem::path& path, DWORD code);

inline constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What a file call expects of the path it is denied, which tells another
// program's hold from a lasting refusal: Windows answers access denied both
// for a file held open without its deletion shared (or waiting to be
// deleted, or looked at by a scanner's filter) and for what no attempt will
// change: a folder where a file is expected, a read-only file, an access
// list that refuses this account what the call asks.
enum class Expects {
    file_to_read,      // its data read
    file_to_write,     // its data written, or the file made
    file_to_delete,    // it deleted or replaced by a rename
    anything_to_move,  // denied: something inside is held open
};

// Whether `code`, the error of a call on `path`, is another program's hold:
// a sharing or lock violation, a section another process maps, a folder
// that still holds a deletion pending, or access denied as above.
bool held_by_another_program(DWORD code, const std::filesystem::path& path, Expects expects);

// One attempt of a Win32 call that sets the last error when it returns
// false; the tests' faults may refuse it first. The refusal is judged on
// `other` where it is given (a rename's destination), else on `path`.
template <typename Call>
held::Attempt<DWORD> attempt(faults::Operation operation, const std::filesystem::path& path,
                             const std::filesystem::path& other, Expects expects, Call call) {
    if (const auto how = faults::refuse(operation, path, other)) {
        switch (*how) {
            case faults::HeldFile::sharing_violation:
                return {ERROR_SHARING_VIOLATION, true};
            case faults::HeldFile::lock_violation:
                return {ERROR_LOCK_VIOLATION, true};
            case faults::HeldFile::access_denied:
                return {ERROR_ACCESS_DENIED, true};
        }
    }
    DWORD code = ERROR_ACCESS_DENIED;
    if (!faults::deny(path, other)) {
        if (call()) {
            return {0, false};
        }
        code = ::GetLastError();
    }
    return {code, held_by_another_program(code, other.empty() ? path : other, expects)};
}

// failure_text for an attempt that failed, with what its code says.
FileError file_error(std::string_view what, const std::filesystem::path& path,
                     const held::Attempt<DWORD>& outcome);

}  // namespace platform::win32
