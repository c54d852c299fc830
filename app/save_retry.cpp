#include "app/save_retry.h"

#include <string>

#include "app/launcher.h"
#include "core/log.h"
#include "core/save_swap.h"
#include "core/utf8_path.h"

namespace app {

namespace {

// The held files of a failed save-back, for the lines: names within the
// live save folder, and the whole path of any other (a stored file the
// earlier state was to be copied from).
std::string held_names(const core::Error& error) {
    std::string names;
    for (const std::filesystem::path& file : error.held) {
        const std::filesystem::path within =
            file.lexically_relative(launcher().folders.save_appdata_local);
        const bool inside = !within.empty() && *within.begin() != "..";
        names += (names.empty() ? "" : ", ") + core::utf8_from_path(inside ? within : file);
    }
    return names;
}

// What a save-back came to, and whether it is to be tried again: only while
// another program held some of the files it left out.
void settle(const core::Result<void>& saved, bool sound,
            std::chrono::steady_clock::time_point since) {
    Launcher& state = launcher();
    state.held_save.reset();
    if (saved) {
        if (sound) {
            frontend().play_cue(launcher_file(core::save_sound_name));
        }
        return;
    }
    core::log_failure("save", saved.error());
    if (saved.error().held.empty()) {
        return;
    }
    if (state.clock() - since >= held_save_patience) {
        core::log_line("save given up after " + std::to_string(held_save_patience.count()) +
                       " s, still held by another program: " + held_names(saved.error()));
        return;
    }
    state.held_save = HeldSave{since, sound, held_names(saved.error())};
}

}  // namespace

void run_save(SaveFrom from) {
    const Launcher& state = launcher();
    // The sound a poll's save-back still owes is owed by this one, which
    // takes its place.
    const bool sound = from == SaveFrom::poll || (state.held_save && state.held_save->sound);
    settle(core::save(state.folders), sound, state.clock());
}

void retry_held_save() {
    const Launcher& state = launcher();
    if (!state.held_save) {
        return;
    }
    const HeldSave pending = *state.held_save;
    core::log_line("save tried again, held by another program: " + pending.files);
    settle(core::save(state.folders), pending.sound, pending.since);
}

}  // namespace app
