// Deleting a folder with everything below it, never through a link.
#pragma once

#include <filesystem>

#include "core/error.h"

namespace core {

// Removes `path` with everything below it, depth first, and stops at the
// first entry that cannot be removed; what was removed stays removed. A link
// is removed as a link: the walk never enters it, so nothing outside the
// tree is touched. A read-only file is removed too (on Windows, by clearing
// its flag first).
Result<void> remove_tree(const std::filesystem::path& path);

}  // namespace core
