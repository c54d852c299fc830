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

namespace {

namespace fs = std::filesystem;

// An installed program started in its own folder (a double-click there, a
// shortcut made there) would otherwise make a second pair of stores beside
// itself, without the data files: it takes the launcher folder that its
// Start menu entries give it. A portable copy has no marker and keeps its
// working folder.
fs::path launcher_folder_for(const fs::path& working_folder) {
    const auto programs = platform::program_folder();
    const auto local = platform::local_app_data_folder();
    if (!programs || !local) {
        return working_folder;
    }
    std::error_code error;
    if (!fs::is_regular_file(*programs / path_from_utf8(installed_marker_name), error) ||
        !fs::equivalent(working_folder, *programs, error) || error) {
        return working_folder;
    }
    return *local / path_from_utf8(installed_launcher_folder_name);
}

}  // namespace

Result<Folders> resolve_folders() {
    std::error_code error;
    const fs::path working_folder = fs::current_path(error);
    if (error) {
        return fail("cannot read the working directory: " + error.message());
    }
    auto account = platform::account_name();
    if (!account) {
        return fail("cannot read the account name: " + account.error());
    }
    const fs::path named = platform::live_save_folder(*account);
    fs::path live = named;
    if (const auto local = platform::local_app_data_folder()) {
        const fs::path game = *local / path_from_utf8(game_save_folder_name);
        if (!platform::same_path_text(game, named)) {
            live = game;
        }
    }
    Folders folders = make_folders(launcher_folder_for(working_folder), std::move(*account), live);
    if (live != named) {
        folders.account_appdata_local = named;
    }
    return folders;
}

std::optional<std::string> live_save_folder_line(const Folders& folders) {
    if (folders.account_appdata_local.empty()) {
        return std::nullopt;
    }
    return "the game keeps its saves in " + utf8_from_path(folders.save_appdata_local) + ", not " +
           utf8_from_path(folders.account_appdata_local) + ": that folder is used";
}

}  // namespace core
