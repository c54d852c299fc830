#include "core/remove_tree.h"

#include <string>
#include <system_error>
#include <vector>

#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

namespace fs = std::filesystem;

Result<void> remove_tree(const fs::path& path) {
    std::error_code error;
    if (!platform::is_link(path) && fs::is_directory(fs::symlink_status(path, error))) {
        const auto children = platform::list_folder(path);
        if (!children) {
            return fail("cannot list " + quoted(path) + ": " + children.error());
        }
        for (const fs::path& child : *children) {
            if (auto removed = remove_tree(path / child); !removed) {
                return removed;
            }
        }
    }
    // A file another program holds open is tried again for about a second.
    if (auto removed = platform::remove_entry(path); !removed) {
        return fail("cannot delete " + quoted(path) + ": " + removed.error().cause);
    }
    return {};
}

}  // namespace core
