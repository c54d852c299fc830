// Waiting for a lock between processes, the same on every system, over each
// system's try_lock_file (file_lock_linux.cpp, file_lock_windows.cpp).
#include <algorithm>
#include <thread>

#include "platform/platform.h"

namespace platform {

std::expected<FileLock, std::string> lock_file(const std::filesystem::path& file,
                                               std::chrono::milliseconds patience) {
    using clock = std::chrono::steady_clock;
    const auto give_up = clock::now() + patience;
    // Short at first: the other process's save-back usually takes
    // milliseconds.
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        auto taken = try_lock_file(file);
        if (!taken) {
            return std::unexpected(std::move(taken.error()));
        }
        if (*taken) {
            return std::move(**taken);
        }
        if (clock::now() >= give_up) {
            return std::unexpected("another process holds " + file.generic_string() +
                                   " locked; gave up waiting after " +
                                   std::to_string(patience.count()) + " ms");
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

}  // namespace platform
