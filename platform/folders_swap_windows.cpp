// Folder moves on Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING or
// MOVEFILE_COPY_ALLOWED, so a move never replaces nor copies. Windows has
// no call that swaps two folders; the caller uses two renames and the
// start-up finishes a swap that a crash cut in two.
#include "platform/win32_support.h"

#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using win32::system_message;
using win32::utf8_from_wide;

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
