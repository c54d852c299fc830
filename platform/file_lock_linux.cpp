// Locks between processes on Linux: flock() on a descriptor of the lock
// file, which the kernel releases when the descriptor closes, also when the
// process dies.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix_support.h"

namespace platform {

FileLock::~FileLock() {
    if (handle_) {
        ::close(static_cast<int>(*handle_));
    }
}

std::expected<std::optional<FileLock>, std::string> try_lock_file(
    const std::filesystem::path& file) {
    posix::FileDescriptor descriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!descriptor.valid()) {
        return std::unexpected(posix::failure_text("cannot open the lock file", file, errno));
    }
    for (;;) {
        if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) == 0) {
            FileLock lock(descriptor.get());
            [[maybe_unused]] const int kept = descriptor.release();
            return std::optional<FileLock>(std::move(lock));
        }
        if (errno == EWOULDBLOCK) {
            return std::optional<FileLock>();
        }
        if (errno != EINTR) {
            return std::unexpected(posix::failure_text("cannot lock", file, errno));
        }
    }
}

}  // namespace platform
