// The main window's Delete buttons: the entry named by the box's current
// text goes, without confirmation. No refresh pass follows; the box's
// choices catch up at the next periodic pass.
#include <QComboBox>
#include <string>

#include "core/log.h"
#include "core/store_ops.h"
#include "ui/actions.h"
#include "ui/launcher.h"

void delete_version() {
    const Launcher& state = launcher();
    if (state.combobox_winmenu_versionslist == nullptr) {
        return;
    }
    const std::string name = state.combobox_winmenu_versionslist->currentText().toStdString();
    if (auto deleted = delete_version(state.folders, name); !deleted) {
        log_failure("delete_version", deleted.error());
    }
}

void delete_save() {
    const Launcher& state = launcher();
    if (state.combobox_winmenu_saveslist == nullptr) {
        return;
    }
    const std::string name = state.combobox_winmenu_saveslist->currentText().toStdString();
    if (auto deleted = delete_save(state.folders, name); !deleted) {
        log_failure("delete_save", deleted.error());
    }
}
