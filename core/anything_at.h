// Whether a name is taken, asked the way that sees links for what they are.
#pragma once

#include <filesystem>

namespace core {

// Whether anything lies at `path`: a file, a folder, or a link or junction
// even where it leads nowhere (which std::filesystem::exists does not see,
// and MinGW's symlink_status follows).
bool anything_at(const std::filesystem::path& path);

}  // namespace core
