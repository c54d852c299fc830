#include "app/actions.h"

#include <string>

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
    const Launcher& state = launcher();
    const std::string save_name = frontend().text(menu_widget(names::combobox_winmenu_saveslist));
    const std::string version_name =
        frontend().text(menu_widget(names::combobox_winmenu_versionslist));
    const auto play = [](const std::filesystem::path& path) { frontend().play_cue(path); };
    if (auto launched = core::run_undertale(state.folders, save_name, version_name, play);
        !launched) {
        core::log_failure("run_undertale", launched.error());
    }
}

void save_from_button() { run_save(SaveFrom::button); }

void forget_kill_failure() {
    Launcher& state = launcher();
    if (state.kill_failure_shown) {
        frontend().set_title(state.win_menu, win_menu_title);
        state.kill_failure_shown = false;
    }
}

void press_start() {
    Launcher& state = launcher();
    if (state.start_action == StartAction::kill) {
        auto killed = platform::force_kill_undertale();
        if (!killed) {
            core::log_failure("Kill", core::Error{killed.error().text, {}});
            frontend().set_title(state.win_menu, std::string(win_menu_title) + " - " +
                                                     kill_failure_text(killed.error()));
            state.kill_failure_shown = true;
            return;
        }
        if (!killed->empty()) {
            core::log_line("Kill: " + *killed + "; the system was asked to end the game instead");
        }
        forget_kill_failure();
    } else if (!state.game_state_known) {
        core::log_line("Run refused: nothing tells whether the game runs (" +
                       state.game_state_line + ")");
    } else {
        run_selected();
    }
}

void delete_chosen_version() {
    const std::string name = frontend().text(menu_widget(names::combobox_winmenu_versionslist));
    if (auto deleted = core::delete_version(launcher().folders, name); !deleted) {
        core::log_failure("delete_version", deleted.error());
    }
}

void delete_chosen_save() {
    const std::string name = frontend().text(menu_widget(names::combobox_winmenu_saveslist));
    if (auto deleted = core::delete_save(launcher().folders, name); !deleted) {
        core::log_failure("delete_save", deleted.error());
    }
}

}  // namespace app
