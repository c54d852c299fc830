#include "app/actions.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "app/save_retry.h"
#include "app/widget_names.h"
#include "core/log.h"
#include "core/save_swap.h"
#include "core/store_ops.h"
#include "platform/platform.h"

namespace app {

void run_selected() {
    const std::string save_name = frontend().text(menu_widget(names::combobox_winmenu_saveslist));
    const std::string version_name =
        frontend().text(menu_widget(names::combobox_winmenu_versionslist));
    queue_work("run_undertale", [save_name, version_name]() -> std::optional<WorkStep> {
        // The cues come to the window's thread, which plays them.
        auto cues = std::make_shared<std::vector<std::filesystem::path>>();
        return WorkStep{
            [folders = launcher().folders, save_name, version_name, cues] {
                const auto play = [&](const std::filesystem::path& path) { cues->push_back(path); };
                if (auto launched = core::run_undertale(folders, save_name, version_name, play);
                    !launched) {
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
        auto outcome = std::make_shared<SaveOutcome>();
        return WorkStep{[save_back = save_back_for(SaveFrom::button), outcome] {
                            *outcome = run_save_back(save_back);
                        },
                        [outcome] { settle_save_back(*outcome); }};
    });
}

void press_start() {
    if (launcher().start_action == StartAction::kill) {
        queue_work("Kill", []() -> std::optional<WorkStep> {
            return WorkStep{[] {
                                if (auto killed = platform::force_kill_undertale(); !killed) {
                                    core::log_failure("Kill", core::Error{killed.error(), {}});
                                }
                            },
                            [] {}};
        });
    } else {
        run_selected();
    }
}

void delete_chosen_version() {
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
