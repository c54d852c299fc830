#include "core/remove_tree.h"

#include <string>
#include <system_error>
#include <vector>

#include "core/file_failure.h"
#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

namespace fs = std::filesystem;

namespace {

// Windows refuses to delete a read-only file, and players mark files they
// mean to keep read-only, which the tree copy keeps. What is removed here
// is the launcher's own to remove (a state it no longer keeps, a staging
// folder, a version the player deletes), so its name goes all the same;
// a file that another name shares (a kept state's hard link to the stored
// save's file) keeps its flag there. Never a link: its target lies outside
// the tree.
bool read_only_file(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return !error && !platform::is_link(path) && fs::is_regular_file(status) &&
           (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

}  // namespace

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
    auto removed = platform::remove_entry(path);
    if (!removed && read_only_file(path)) {
        removed = platform::remove_read_only_file(path);
    }
    if (!removed) {
        return fail("cannot delete " + quoted(path) + ": " + failure_reason(removed.error()));
    }
    return {};
}

}  // namespace core
