// Folder moves on Linux: renameat2() swaps or renames without replacing
// where the file system supports it. Only the tests' faults refuse a move
// as held (file_faults.h).
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/file_faults.h"
#include "platform/held_retry.h"
#include "platform/platform.h"
#include "platform/posix_support.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// "cannot <verb> <from><link><to>: <reason>"
std::string failure_text(std::string_view verb, const fs::path& from, std::string_view link,
                         const fs::path& to, int error_number) {
    return "cannot " + std::string(verb) + " " + from.string() + std::string(link) + to.string() +
           ": " + std::strerror(error_number);
}

// What renameat2() answers on a kernel or file system without the flag.
bool flag_unsupported(int error_number) {
    return error_number == EINVAL || error_number == ENOSYS || error_number == ENOTSUP;
}

}  // namespace

std::expected<bool, std::string> exchange_folders(const fs::path& a, const fs::path& b) {
    const auto swapped = held::retry_while_held([&] {
        return posix::attempt(faults::rename, a, b, [&] {
            return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
        });
    });
    if (swapped.code == 0) {
        return true;
    }
    if (flag_unsupported(swapped.code)) {
        return false;
    }
    return std::unexpected(failure_text("swap", a, " with ", b, swapped.code));
}

namespace {

// One rename that replaces nothing; errno tells why it failed.
bool rename_once(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (!flag_unsupported(errno)) {
        return false;
    }
    // Without the flag: rename() replaces only an empty folder, never a file
    // by a folder, so refusing anything that exists is enough. The launcher
    // alone renames inside its folder, and only from one thread.
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::expected<void, std::string> rename_no_replace(const fs::path& from, const fs::path& to) {
    const auto renamed = held::retry_while_held([&] {
        return posix::attempt(faults::rename, from, to, [&] { return rename_once(from, to); });
    });
    if (renamed.code != 0) {
        return std::unexpected(failure_text("rename", from, " to ", to, renamed.code));
    }
    return {};
}

bool same_file_system(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev;
}

}  // namespace platform
