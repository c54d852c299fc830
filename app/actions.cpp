#include "app/actions.h"

#include <string>

#include "app/launcher.h"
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

void press_start() {
    if (launcher().start_action == StartAction::kill) {
        if (auto killed = platform::force_kill_undertale(); !killed) {
            core::log_failure("Kill", core::Error{killed.error(), {}});
        }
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
