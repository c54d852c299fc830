// What the Linux files of the platform layer share: the system's message for
// an error number, a failure text naming a path, a file descriptor closed on
// every path out of a function, and the environment's values.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::posix {

inline std::string system_message(int error_number) { return std::strerror(error_number); }

inline std::string failure_text(std::string_view what, const std::filesystem::path& path,
                                int error_number) {
    return std::string(what) + " " + path.string() + ": " + system_message(error_number);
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
