#include "platform/win32_support.h"

#include <algorithm>
#include <vector>

namespace platform::win32 {

namespace fs = std::filesystem;

namespace {

// Most texts (names, labels, paths) are ASCII, and those need no call into
// the system: under Wine a call costs about a microsecond, and a store's
// listing converts every entry's name.
template <typename To, typename From>
bool convert_ascii(From text, To& into) {
    if (!std::all_of(text.begin(), text.end(),
                     [](auto c) { return static_cast<unsigned>(c) < 0x80; })) {
        return false;
    }
    into.resize(text.size());
    std::transform(text.begin(), text.end(), into.begin(),
                   [](auto c) { return static_cast<typename To::value_type>(c); });
    return true;
}

}  // namespace

std::wstring wide_from_utf8(std::string_view utf8, bool strict, bool* valid) {
    if (valid != nullptr) {
        *valid = true;
    }
    std::wstring wide;
    if (convert_ascii(utf8, wide)) {
        return wide;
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
    wide.resize(static_cast<size_t>(length));
    ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string utf8_from_wide(std::wstring_view wide) {
    std::string utf8;
    if (convert_ascii(wide, utf8)) {
        return utf8;
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    utf8.resize(static_cast<size_t>(length));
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

namespace {

// Whether the access list of `path` lets this thread's account have
// `wanted` (specific rights, no generic ones), as the system's own check
// reads it. An account that may not even read the list is refused; a list
// that cannot be read for another reason allows, so that the refusal is
// taken for a hold and tried again, as it was before this check.
bool access_list_allows(const fs::path& path, ACCESS_MASK wanted) {
    if (faults::access_denied(path)) {
        return false;
    }
    constexpr SECURITY_INFORMATION parts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    ::GetFileSecurityW(path.c_str(), parts, nullptr, 0, &size);
    if (size == 0) {
        return ::GetLastError() != ERROR_ACCESS_DENIED;
    }
    std::vector<unsigned char> descriptor(size);
    if (!::GetFileSecurityW(path.c_str(), parts, descriptor.data(), size, &size)) {
        return ::GetLastError() != ERROR_ACCESS_DENIED;
    }
    // AccessCheck takes an impersonation token: the thread's own where it
    // impersonates, else a copy of the process's.
    HANDLE token = nullptr;
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        HANDLE process_token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE,
                                &process_token)) {
            return true;
        }
        const Handle owned(process_token);
        if (!::DuplicateToken(process_token, SecurityImpersonation, &token)) {
            return true;
        }
    }
    const Handle owned_token(token);
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                            FILE_ALL_ACCESS};
    unsigned char privileges[sizeof(PRIVILEGE_SET) + 8 * sizeof(LUID_AND_ATTRIBUTES)] = {};
    DWORD privileges_size = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    if (!::AccessCheck(descriptor.data(), token, wanted, &mapping,
                       reinterpret_cast<PRIVILEGE_SET*>(privileges), &privileges_size, &granted,
                       &allowed)) {
        return true;
    }
    return allowed != FALSE;
}

// A delete needs DELETE on the file or the right to delete entries of its
// folder.
bool access_list_allows_deleting(const fs::path& path) {
    if (faults::access_denied(path)) {
        return false;
    }
    return access_list_allows(path, DELETE) ||
           access_list_allows(path.parent_path(), FILE_DELETE_CHILD);
}

}  // namespace

bool held_by_another_program(DWORD code, const fs::path& path, Expects expects) {
    switch (code) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
        case ERROR_DELETE_PENDING:
            return true;
        case ERROR_DIR_NOT_EMPTY:
            // Deleted files stay in their folder while another program
            // holds them open with their deletion shared.
            return expects == Expects::anything_to_move;
        case ERROR_ACCESS_DENIED:
            break;
        default:
            return false;
    }
    if (expects == Expects::anything_to_move) {
        return true;
    }
    // A file waiting to be deleted denies even this.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    switch (expects) {
        case Expects::file_to_read:
            return access_list_allows(path, FILE_READ_DATA);
        case Expects::file_to_write:
            return (attributes & FILE_ATTRIBUTE_READONLY) == 0 &&
                   access_list_allows(path, FILE_WRITE_DATA);
        case Expects::file_to_delete:
            return (attributes & FILE_ATTRIBUTE_READONLY) == 0 && access_list_allows_deleting(path);
        case Expects::anything_to_move:
            break;
    }
    return true;
}

namespace {

// The volume itself refused: no room, a device error, a read-only volume.
bool file_system_refused(DWORD code) {
    switch (code) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_FILE_TOO_LARGE:
        case ERROR_WRITE_PROTECT:
        case ERROR_NOT_READY:
        case ERROR_IO_DEVICE:
        case ERROR_CRC:
            return true;
        default:
            return false;
    }
}

}  // namespace

FileError file_error(std::string_view what, const fs::path& path,
                     const held::Attempt<DWORD>& outcome) {
    return {failure_text(what, path, outcome.code), system_message(outcome.code), outcome.held,
            file_system_refused(outcome.code)};
}

}  // namespace platform::win32
