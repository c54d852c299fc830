// Folder moves on Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING or
// MOVEFILE_COPY_ALLOWED, so a move never replaces nor copies. Windows has
// no call that swaps two folders; the caller uses two renames and the
// start-up finishes a swap that a crash cut in two.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

std::string utf8_from_wide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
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
    return message.empty() ? "system error " + std::to_string(code) : utf8_from_wide(message);
}

// The serial number of the volume holding `path`, or nothing.
bool volume_serial(const fs::path& path, DWORD& serial) {
    HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const bool read = ::GetFileInformationByHandle(handle, &information) != 0;
    ::CloseHandle(handle);
    serial = information.dwVolumeSerialNumber;
    return read;
}

}  // namespace

std::expected<bool, std::string> exchange_folders(const fs::path&, const fs::path&) {
    return false;
}

std::expected<void, std::string> rename_no_replace(const fs::path& from, const fs::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD code = ::GetLastError();
        return std::unexpected("cannot rename " + utf8_from_wide(from.native()) + " to " +
                               utf8_from_wide(to.native()) + ": " + system_message(code));
    }
    return {};
}

bool same_file_system(const fs::path& a, const fs::path& b) {
    DWORD first = 0;
    DWORD second = 0;
    return volume_serial(a, first) && volume_serial(b, second) && first == second;
}

}  // namespace platform
