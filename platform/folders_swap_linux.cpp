// Folder moves on Linux: renameat2() swaps or renames without replacing
// where the file system supports it.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "platform/rename_faults.h"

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
    if (faults::refuse_move(a, b)) {
        return std::unexpected(failure_text("swap", a, " with ", b, EBUSY));
    }
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    if (flag_unsupported(errno)) {
        return false;
    }
    return std::unexpected(failure_text("swap", a, " with ", b, errno));
}

std::expected<void, std::string> rename_no_replace(const fs::path& from, const fs::path& to) {
    if (faults::refuse_move(from, to)) {
        return std::unexpected(failure_text("rename", from, " to ", to, EBUSY));
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    if (!flag_unsupported(errno)) {
        return std::unexpected(failure_text("rename", from, " to ", to, errno));
    }
    // Without the flag: rename() replaces only an empty folder, never a file
    // by a folder, so refusing anything that exists is enough. The launcher
    // alone renames inside its folder, and only from one thread.
    struct stat status {};
    if (::lstat(to.c_str(), &status) == 0) {
        return std::unexpected(failure_text("rename", from, " to ", to, EEXIST));
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return std::unexpected(failure_text("rename", from, " to ", to, errno));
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
