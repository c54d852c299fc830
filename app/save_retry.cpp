/*
 * Runs one save-back copy and decides whether it should be tried again. The window's thread builds
 * a SaveBack from the launcher's state, either new in save_back_for or as a retry in
 * held_save_retry. The worker runs run_save_back, which only writes lines and returns a
 * SaveOutcome. The window's thread then applies that outcome in settle_save_back, replacing the
 * pending held save. Every retry carries the first failure's time forward, so held_save_patience
 * counts from that failure.
 */
#include "app/save_retry.h"

#include <string>

#include "core/log.h"
#include "core/save_swap.h"
#include "core/utf8_path.h"

namespace app {

namespace {

// The held files of a failed save-back, for the lines: names within the
// live save folder, and the whole path of any other (a stored file the
// earlier state was to be copied from).
std::string held_names(const core::Folders& folders, const core::Error& error) {
    std::string names;
    for (const std::filesystem::path& file : error.held) {
        // lexically_relative gives a path starting with ".." for a file outside the folder, and an
        // empty path when no relative form exists; either way the whole path is used.
        const std::filesystem::path within = file.lexically_relative(folders.save_appdata_local);
        const bool inside = !within.empty() && *within.begin() != "..";
        names += (names.empty() ? "" : ", ") + core::utf8_from_path(inside ? within : file);
    }
    return names;
}

}  // namespace

SaveBack save_back_for(SaveFrom from) {
    const Launcher& state = launcher();
    // A Save button press that replaces a poll save-back still waiting on held files takes over
    // the sound that the poll save-back owed.
    const bool sound = from == SaveFrom::poll || (state.held_save && state.held_save->sound);
    return SaveBack{state.folders, state.clock, sound, state.clock(), std::nullopt};
}

std::optional<SaveBack> held_save_retry() {
    const Launcher& state = launcher();
    if (!state.held_save) {
        return std::nullopt;
    }
    const HeldSave& pending = *state.held_save;
    // The retry keeps the pending since, so repeated passes do not push the deadline back.
    return SaveBack{state.folders, state.clock, pending.sound, pending.since, pending.files};
}

SaveOutcome run_save_back(const SaveBack& save_back) {
    if (save_back.held_files) {
        core::log_line("save tried again, held by another program: " + *save_back.held_files);
    }
    const core::Result<void> saved = core::save(save_back.folders);
    if (saved) {
        return SaveOutcome{save_back.sound, std::nullopt};
    }
    core::log_failure("save", saved.error());
    // When no file was held, the failure is a lasting one: the empty outcome clears any pending
    // retry and plays nothing.
    if (saved.error().held.empty()) {
        return {};
    }
    const std::string files = held_names(save_back.folders, saved.error());
    // If the first failure was at 0 s and this try runs at 31 s, then 31 >= 30 and the save-back
    // is given up.
    if (save_back.clock() - save_back.since >= held_save_patience) {
        core::log_line("save given up after " + std::to_string(held_save_patience.count()) +
                       " s, still held by another program: " + files);
        return {};
    }
    // The sound is not played yet and rides along in HeldSave until a later try lands.
    return SaveOutcome{false, HeldSave{save_back.since, save_back.sound, files}};
}

void settle_save_back(const SaveOutcome& outcome) {
    Launcher& state = launcher();
    // Overwritten on every settle, so a save that lands or is given up also clears the retry.
    state.held_save = outcome.held_save;
    if (outcome.play_sound) {
        frontend().play_cue(launcher_file(core::save_sound_name));
    }
}

}  // namespace app
