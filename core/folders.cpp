#include "core/folders.h"

#include <system_error>

#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

Folders make_folders(const std::filesystem::path& launcher, std::string username,
                     const std::filesystem::path& live_save_folder) {
    Folders folders;
    folders.var_launcher_path = launcher;
    folders.username = std::move(username);
    folders.Launcher_save_dir = launcher / path_from_utf8(saves_folder_name);
    folders.Launcher_version_dir = launcher / path_from_utf8(versions_folder_name);
    folders.save_appdata_local = live_save_folder;
    return folders;
}

Result<Folders> resolve_folders() {
    std::error_code error;
    const std::filesystem::path launcher = std::filesystem::current_path(error);
    if (error) {
        return fail("cannot read the working directory: " + error.message());
    }
    auto account = platform::account_name();
    if (!account) {
        return fail("cannot read the account name: " + account.error());
    }
    auto live = platform::live_save_folder(*account);
    return make_folders(launcher, std::move(*account), live);
}

}  // namespace core
