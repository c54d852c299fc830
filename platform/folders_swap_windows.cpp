// Folder moves on Windows: MoveFileExW without MOVEFILE_REPLACE_EXISTING or
// MOVEFILE_COPY_ALLOWED, so a move never replaces nor copies. Windows has
// no call that swaps two folders; the caller uses two renames and the
// start-up finishes a swap that a crash cut in two.
#include "platform/win32_support.h"

#include <string>

#include "platform/platform.h"
#include "platform/rename_faults.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using win32::system_message;
using win32::utf8_from_wide;

// A folder cannot be moved while a program holds a file inside it open: the
// indexer, a virus scan right after a write, a sync client. They hold on for
// moments, so such a refusal is tried again after a pause that grows each
// time, as SQLite's Windows layer does against virus scanners: about a
// second in all.
constexpr int move_tries = 10;
constexpr DWORD pause_step_ms = 25;

bool held_open(DWORD code) {
    return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
}

// One attempt: 0, or the error code.
DWORD move_once(const fs::path& from, const fs::path& to) {
    if (const auto held = faults::refuse_move(from, to)) {
        return *held == faults::HeldFile::sharing_violation ? ERROR_SHARING_VIOLATION
                                                            : ERROR_ACCESS_DENIED;
    }
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : ::GetLastError();
}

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
    DWORD code = 0;
    for (int attempt = 1; attempt <= move_tries; ++attempt) {
        code = move_once(from, to);
        if (code == 0) {
            return {};
        }
        if (!held_open(code) || attempt == move_tries) {
            break;
        }
        ::Sleep(pause_step_ms * static_cast<DWORD>(attempt));
    }
    return std::unexpected("cannot rename " + utf8_from_wide(from.native()) + " to " +
                           utf8_from_wide(to.native()) + ": " + system_message(code));
}

bool same_file_system(const fs::path& a, const fs::path& b) {
    DWORD first = 0;
    DWORD second = 0;
    return volume_serial(a, first) && volume_serial(b, second) && first == second;
}

}  // namespace platform
