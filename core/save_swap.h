// The two directions of the save swap: the launch puts a stored save into
// the live save folder and starts a version of the game; the save-back
// copies the live save folder into the stored save its marker names.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/error.h"
#include "core/folders.h"

namespace core {

// Plays a sound file; returns at once.
using SoundPlayer = std::function<void(const std::filesystem::path&)>;

// The launch (Run). Refuses names that fail the name rule and a stored save
// that does not exist, changing nothing. Progress in the live save folder
// that no stored save holds is first kept as a new stored save
// "backup <date> <time>". After the copy, the live marker always names the
// launched stored save. Plays start.wav after a successful start.
Result<void> run_undertale(const Folders& folders, std::string_view save_name,
                           std::string_view version_name, const SoundPlayer& sound_play);

// The save-back. A live save folder without marker copies nothing and
// succeeds; a marker without Info/name or with a refused name fails. The
// stored save changes as a whole and its earlier state is kept in history
// (core/save_back.h), which the last line names.
Result<void> save(const Folders& folders);

}  // namespace core
