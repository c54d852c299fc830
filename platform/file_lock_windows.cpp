// Locks between processes on Windows: LockFileEx on the first byte of the
// lock file, which the system releases when the handle closes, also when
// the process dies. The file is opened shared, so that indexers and other
// launchers can open it too, and made hidden, as it is on Linux by its dot.
#include "platform/platform.h"
#include "platform/win32_support.h"

namespace platform {

FileLock::~FileLock() {
    if (handle_) {
        ::CloseHandle(reinterpret_cast<HANDLE>(*handle_));
    }
}

std::expected<std::optional<FileLock>, std::string> try_lock_file(
    const std::filesystem::path& file) {
    win32::Handle handle(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, win32::share_all,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (!handle.valid()) {
        return std::unexpected(
            win32::failure_text("cannot open the lock file", file, ::GetLastError()));
    }
    OVERLAPPED at{};
    if (!::LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &at)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
            return std::optional<FileLock>();
        }
        return std::unexpected(win32::failure_text("cannot lock", file, code));
    }
    return std::optional<FileLock>(FileLock(reinterpret_cast<std::intptr_t>(handle.release())));
}

}  // namespace platform
