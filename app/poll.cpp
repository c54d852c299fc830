#include "app/poll.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/actions.h"
#include "app/game_state.h"
#include "app/guarded.h"
#include "app/launcher.h"
#include "app/save_retry.h"
#include "app/summary_cache.h"
#include "app/toast.h"
#include "app/widget_names.h"
#include "core/log.h"
#include "core/save_summary.h"
#include "core/store.h"
#include "platform/platform.h"
#include "platform/step_probe.h"

namespace app {

namespace {

constexpr int poll_interval_ms = 700;

void update_store_box(std::string_view box, const std::filesystem::path& store,
                      platform::SubFolderListing& listing,
                      std::optional<std::vector<std::string>>& shown, const char* what) {
    auto names = core::list_store(store, listing);
    if (!names) {
        core::log_failure(what, names.error());
        return;
    }
    if (shown == *names) {
        return;
    }
    frontend().set_choices(menu_widget(box), *names);
    shown = std::move(*names);
}

void update_game_state() {
    Launcher& state = launcher();
    const GameStateReading reading =
        read_game_state(platform::look_for_undertale(), platform::started_game_runs());
    if (reading.line != state.game_state_line) {
        if (!reading.line.empty()) {
            core::log_line(reading.line);
        }
        state.game_state_line = reading.line;
    }
    // Unknown, the button keeps what it does, so a game seen running is not
    // given a second Run.
    state.game_state_known = reading.action.has_value();
    // Unchanged most of the time; setting the button again would repaint it.
    if (!reading.action || *reading.action == state.start_action) {
        return;
    }
    const bool running = *reading.action == StartAction::kill;
    const WidgetRef start = menu_widget(names::button_winmenu_start);
    frontend().set_text(start, running ? "Kill" : "Run");
    frontend().set_foreground(start, running ? "red" : "green");
    state.start_action = *reading.action;
    if (!running) {
        forget_kill_failure();
    }
}

void update_summary() {
    Launcher& state = launcher();
    const std::string save_name = frontend().text(menu_widget(names::combobox_winmenu_saveslist));
    const core::SaveSummary& summary =
        chosen_summary(state.summary_cache, state.folders.Launcher_save_dir, save_name);
    if (!summary.found) {
        frontend().set_text(menu_widget(names::label_winmenu_save_name), "WTF");
        return;
    }
    const std::pair<std::string_view, const std::optional<std::string>*> labels[] = {
        {names::label_winmenu_save_name, &summary.name},
        {names::label_winmenu_save_lv, &summary.level},
        {names::label_winmenu_save_time, &summary.time},
    };
    for (const auto& [label, text] : labels) {
        if (!text->has_value()) {
            break;
        }
        frontend().set_text(menu_widget(label), **text);
    }
    if (summary.error) {
        core::log_failure("summary of " + save_name, *summary.error);
    }
}

// A pass that sees no new save tries again one that another program kept
// files out of; the toast was shown once, for the save itself.
void detect_save() {
    Launcher& state = launcher();
    if (!core::check_save_due(state.watch, state.folders)) {
        retry_held_save();
        return;
    }
    const WindowId toast = open_saving_toast();
    run_save(SaveFrom::poll);
    close_toast_later(toast);
}

// One step of the pass inside the guarded boundary; a measuring build also
// times it, or leaves it out (platform/step_probe.h).
void run_step(std::string_view what, const std::function<void()>& step) {
    if (platform::probe::skipped(what)) {
        return;
    }
    const platform::probe::Timed timed(what);
    run_guarded(what, step);
}

void schedule_next_pass() {
    Launcher& state = launcher();
    if (!state.polling) {
        return;
    }
    // One timer at a time is what keeps a single rhythm: an extra pass
    // postpones the periodic one instead of adding a second.
    frontend().cancel_timer(state.poll_timer);
    state.poll_timer =
        frontend().start_timer(poll_interval_ms, guarded("main_update", main_update));
}

}  // namespace

void main_update() {
    Launcher& state = launcher();
    if (state.pass_running) {
        state.refresh_requested = true;
        return;
    }
    state.pass_running = true;
    do {
        const platform::probe::Timed timed("pass");
        state.refresh_requested = false;
        run_step("versions list", [&] {
            update_store_box(names::combobox_winmenu_versionslist,
                             state.folders.Launcher_version_dir, state.versions_listing,
                             state.versions_shown, "versions list");
        });
        run_step("game state", update_game_state);
        run_step("summary", update_summary);
        run_step("save detection", detect_save);
        run_step("saves list", [&] {
            update_store_box(names::combobox_winmenu_saveslist, state.folders.Launcher_save_dir,
                             state.saves_listing, state.saves_shown, "saves list");
        });
        ++state.passes;
    } while (state.refresh_requested);
    state.pass_running = false;
    schedule_next_pass();
}

void start_poll() {
    launcher().polling = true;
    main_update();
}

void request_refresh_pass() {
    Launcher& state = launcher();
    if (state.frontend == nullptr) {
        return;
    }
    if (!on_gui_thread()) {
        frontend().post(guarded("refresh pass", request_refresh_pass));
        return;
    }
    if (!state.polling) {
        return;
    }
    main_update();
}

}  // namespace app
