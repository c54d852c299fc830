// Where everything the launcher touches lives. Resolved once at start and
// only read afterwards, from any thread.
#pragma once

#include <filesystem>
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
};

// The working directory, the account name and the live save folder, as the
// platform gives them.
Result<Folders> resolve_folders();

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
inline constexpr std::string_view game_save_file_name = "file0";
inline constexpr std::string_view game_summary_file_name = "undertale.ini";

}  // namespace core
