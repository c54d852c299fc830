/*
 * Turns the main window's buttons into queued work. Each action reads the combo boxes' texts at
 * once, on the GUI thread. It then hands a WorkStep to queue_work or queue_store_action: a worker
 * part plus a reply part. Data passes from worker to reply through a shared_ptr that both lambdas
 * hold; the worker fills it and the reply reads it on the GUI thread. press_start chooses between
 * the launch and the forced kill from launcher state the poll sets, and the kill's reply sets or
 * clears the failure shown in the title.
 */
#include "app/actions.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/game_state.h"
#include "app/launcher.h"
#include "app/main_window.h"
#include "app/save_retry.h"
#include "app/widget_names.h"
#include "core/log.h"
#include "core/save_swap.h"
#include "core/store_ops.h"
#include "platform/platform.h"

namespace app {

void run_selected() {
    // Both names are read at the click and copied into the step, so changing the boxes afterwards
    // does not alter a run already queued.
    const std::string save_name = frontend().text(menu_widget(names::combobox_winmenu_saveslist));
    const std::string version_name =
        frontend().text(menu_widget(names::combobox_winmenu_versionslist));
    queue_work("run_undertale", [save_name, version_name]() -> std::optional<WorkStep> {
        // The cues come to the window's thread, which plays them.
        auto cues = std::make_shared<std::vector<std::filesystem::path>>();
        return WorkStep{
            [folders = launcher().folders, save_name, version_name, cues] {
                // Cues are only collected on the worker; the reply below plays them on the GUI
                // thread, in the order the launch asked for them.
                const auto play = [&](const std::filesystem::path& path) { cues->push_back(path); };
                if (auto launched = core::run_undertale(folders, save_name, version_name, play);
                    !launched) {
                    // The reply still runs after a failure, so cues collected before it are still
                    // played.
                    core::log_failure("run_undertale", launched.error());
                }
            },
            [cues] {
                for (const std::filesystem::path& cue : *cues) {
                    frontend().play_cue(cue);
                }
            }};
    });
}

void save_from_button() {
    queue_work("save", []() -> std::optional<WorkStep> {
        // Filled by the worker and read by the reply; the shared_ptr keeps it alive between the
        // two.
        auto outcome = std::make_shared<SaveOutcome>();
        return WorkStep{[save_back = save_back_for(SaveFrom::button), outcome] {
                            *outcome = run_save_back(save_back);
                        },
                        [outcome] { settle_save_back(*outcome); }};
    });
}

void forget_kill_failure() {
    Launcher& state = launcher();
    // Only a title this file changed is restored, so calling this after a successful Kill or at
    // the game's end costs nothing when no failure is shown.
    if (state.kill_failure_shown) {
        frontend().set_title(state.win_menu, win_menu_title);
        state.kill_failure_shown = false;
    }
}

void press_start() {
    Launcher& state = launcher();
    if (state.start_action == StartAction::kill) {
        queue_work("Kill", []() -> std::optional<WorkStep> {
            // Holds either the success text, which may be empty, or the KillError; it stays
            // default-constructed until the worker assigns it.
            auto killed = std::make_shared<std::expected<std::string, platform::KillError>>();
            return WorkStep{
                [killed] { *killed = platform::force_kill_undertale(); },
                [killed] {
                    Launcher& now = launcher();
                    // On failure the start button is left as it is; only the log, the title and
                    // the flag change.
                    if (!*killed) {
                        core::log_failure("Kill", core::Error{killed->error().text, {}});
                        frontend().set_title(now.win_menu, std::string(win_menu_title) + " - " +
                                                               kill_failure_text(killed->error()));
                        now.kill_failure_shown = true;
                        return;
                    }
                    // A non-empty success text means the kill went through the system's fallback,
                    // which gets its own console line.
                    if (!(*killed)->empty()) {
                        core::log_line("Kill: " + **killed +
                                       "; the system was asked to end the game "
                                       "instead");
                    }
                    forget_kill_failure();
                }};
        });
    } else if (!state.game_state_known) {
        core::log_line("Run refused: nothing tells whether the game runs (" +
                       state.game_state_line + ")");
    } else {
        run_selected();
    }
}

void delete_chosen_version() {
    // The version is read at the click; the store action removes whatever the box named then.
    const std::string name = frontend().text(menu_widget(names::combobox_winmenu_versionslist));
    queue_store_action("delete_version", [name](const core::Folders& folders) {
        return core::delete_version(folders, name);
    });
}

void delete_chosen_save() {
    const std::string name = frontend().text(menu_widget(names::combobox_winmenu_saveslist));
    queue_store_action("delete_save", [name](const core::Folders& folders) {
        return core::delete_save(folders, name);
    });
}

}  // namespace app
