// Folder moves on Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING or
// MOVEFILE_COPY_ALLOWED, so a move never replaces nor copies. Windows has
// no call that swaps two folders; the caller uses two renames and the
// start-up finishes a swap that a crash cut in two. A folder cannot be
// moved while a program holds a file inside it open (the indexer, a virus
// scan right after a write, a sync client): such a refusal is tried again
// (held_retry.h).
#include "platform/win32_support.h"

#include <string>

#include "platform/file_faults.h"
#include "platform/held_retry.h"
#include "platform/platform.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using win32::system_message;
using win32::utf8_from_wide;

// The serial number of the volume holding `path`, or nothing.
bool volume_serial(const fs::path& path, DWORD& serial) {
    win32::Handle handle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, win32::share_all,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                       nullptr));
    if (!handle.valid()) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle.get(), &information)) {
        return false;
    }
    serial = information.dwVolumeSerialNumber;
    return true;
}

}  // namespace

std::expected<bool, std::string> exchange_folders(const fs::path&, const fs::path&) {
    return false;
}

std::expected<void, std::string> rename_no_replace(const fs::path& from, const fs::path& to) {
    const auto renamed = held::retry_while_held([&] {
        return win32::attempt(faults::rename, from, to, win32::Expects::anything_to_move, [&] {
            return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
        });
    });
    if (renamed.code != 0) {
        return std::unexpected("cannot rename " + utf8_from_wide(from.native()) + " to " +
                               utf8_from_wide(to.native()) + ": " + system_message(renamed.code));
    }
    return {};
}

bool same_file_system(const fs::path& a, const fs::path& b) {
    DWORD first = 0;
    DWORD second = 0;
    return volume_serial(a, first) && volume_serial(b, second) && first == second;
}

}  // namespace platform
