/*
 * Reports a path as taken when the platform sees a link there or its unfollowed status exists.
 */
#include "core/anything_at.h"

#include <system_error>

#include "platform/platform.h"

namespace core {

bool anything_at(const std::filesystem::path& path) {
    std::error_code ignored;
    return platform::is_link(path) ||
           std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace core
