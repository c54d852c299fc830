// What the Linux files of the platform layer share: the system's message for
// an error number, a failure text naming a path, one attempt of a file call
// that the faults of the tests may refuse, a file descriptor closed on every
// path out of a function, and the environment's values.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_faults.h"
#include "platform/held_retry.h"
#include "platform/platform.h"

namespace platform::posix {

inline std::string system_message(int error_number) { return std::strerror(error_number); }

inline std::string failure_text(std::string_view what, const std::filesystem::path& path,
                                int error_number) {
    return std::string(what) + " " + path.string() + ": " + system_message(error_number);
}

// One attempt of a call that sets errno when it returns false. Linux has
// no holds on files; only the tests' faults refuse an attempt as held (with
// EBUSY), before the call is made.
template <typename Call>
held::Attempt<int> attempt(faults::Operation operation, const std::filesystem::path& path,
                           const std::filesystem::path& other, Call call) {
    if (faults::refuse(operation, path, other)) {
        return {EBUSY, true};
    }
    return {call() ? 0 : errno, false};
}

// The file system itself refused: no room, a device error, a read-only volume.
inline bool file_system_refused(int error_number) {
    return error_number == ENOSPC || error_number == EDQUOT || error_number == EIO ||
           error_number == EROFS || error_number == EFBIG;
}

// "<what> <path>: <the system's message>" for an attempt that failed.
inline FileError file_error(std::string_view what, const std::filesystem::path& path,
                            const held::Attempt<int>& outcome) {
    return {failure_text(what, path, outcome.code), system_message(outcome.code), outcome.held,
            file_system_refused(outcome.code)};
}

// An unset variable reads as empty.
inline std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Closes a file descriptor on every path out of a function.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor over, to be closed by its new owner.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now, so that a failing close (a late write error) is seen.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

}  // namespace platform::posix
