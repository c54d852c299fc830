/*
 * Both actions read the shared launcher state at the moment of the click; press_start routes to
 * the forced kill or to run_selected according to the start_action the poll last set.
 */
#include "ui/actions.h"

#include "core/log.h"
#include "core/save_swap.h"
#include "platform/platform.h"
#include "ui/launcher.h"
#include "ui/sound.h"

void run_selected() {
    const Launcher& state = launcher();
    // Until the main window has built both boxes there is nothing to read, so the launch quietly
    // does nothing.
    if (state.combobox_winmenu_saveslist == nullptr ||
        state.combobox_winmenu_versionslist == nullptr) {
        return;
    }
    const std::string save_name = state.combobox_winmenu_saveslist->currentText().toStdString();
    const std::string version_name =
        state.combobox_winmenu_versionslist->currentText().toStdString();
    // sound_play is handed to run_undertale for it to call, and any failure is logged under the
    // operation's name.
    if (auto launched = run_undertale(state.folders, save_name, version_name, sound_play);
        !launched) {
        log_failure("run_undertale", launched.error());
    }
}

void save_from_button() {
    if (auto saved = save(launcher().folders); !saved) {
        log_failure("save", saved.error());
    }
}

void press_start() {
    if (launcher().start_action == StartAction::kill) {
        platform::force_kill_undertale();
    } else {
        run_selected();
    }
}
