// Where everything the launcher touches lives. Resolved once at start and
// only read afterwards, from any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace core {

struct Folders {
    std::filesystem::path var_launcher_path;     // the working directory at start
    std::string username;                        // the account, from the system
    std::filesystem::path Launcher_save_dir;     // <launcher>/saves
    std::filesystem::path Launcher_version_dir;  // <launcher>/versions
    std::filesystem::path save_appdata_local;    // the game's live save folder
    // The folder named after the account, where the game's own folder is
    // another one (save_appdata_local); empty where they are the same.
    std::filesystem::path account_appdata_local;
};

// The working directory (or, for an installed program started in the
// folder it was installed in, the launcher folder the installer made), the
// account name and the live save folder, as the platform gives them. The
// live save folder is "C:\Users\<account>\AppData\Local\UNDERTALE"
// wherever that is the game's own folder; where the system gives the game
// another local application data folder (a profile folder not named after
// the account, a folder moved in the registry), it is the game's, and
// account_appdata_local keeps the other.
Result<Folders> resolve_folders();

// The start-up line that names the live save folder, where it is not the
// one named after the account; nothing where it is.
std::optional<std::string> live_save_folder_line(const Folders& folders);

// The same from given parts (tests, tools).
Folders make_folders(const std::filesystem::path& launcher, std::string username,
                     const std::filesystem::path& live_save_folder);

// Fixed names in the launcher folder and in save folders.
inline constexpr std::string_view saves_folder_name = "saves";
inline constexpr std::string_view versions_folder_name = "versions";
inline constexpr std::string_view transfer_file_name = "temp.zip";
inline constexpr std::string_view splash_file_name = "loading.png";
inline constexpr std::string_view start_sound_name = "start.wav";
inline constexpr std::string_view save_sound_name = "save.wav";
inline constexpr std::string_view new_sound_name = "new.wav";
inline constexpr std::string_view game_executable_name = "UNDERTALE.exe";
inline constexpr std::string_view game_save_folder_name = "UNDERTALE";
inline constexpr std::string_view game_save_file_name = "file0";
inline constexpr std::string_view game_summary_file_name = "undertale.ini";
// The installer's, beside the installed programs; the launcher folder it
// makes, in the local application data folder.
inline constexpr std::string_view installed_marker_name = "installed.txt";
inline constexpr std::string_view installed_launcher_folder_name = "Fennowick";

}  // namespace core
