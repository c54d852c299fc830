#include "app/poll.h"

#include <chrono>
#include <memory>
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

constexpr std::chrono::milliseconds poll_interval{700};

using Listed = core::Result<std::vector<std::string>>;

// One pass as the worker runs it: copies of what the pass's steps keep from
// one pass to the next, taken from the launcher when the pass begins and
// given back when it ends, and what each step found. Between the two, the
// launcher holds none of these, and nothing but this pass could use them.
struct Pass {
    core::Folders folders;
    core::SaveWatch watch;
    platform::SubFolderListing versions_listing;
    platform::SubFolderListing saves_listing;
    SummaryCache summary_cache;
    std::string save_name;  // the Saves box's text when the pass began

    std::optional<Listed> versions;
    std::optional<platform::GameSearch> game;
    bool started_game_runs = false;  // the game the launcher started
    std::optional<core::SaveSummary> summary;
    bool save_due = false;
    std::optional<SaveBack> save_back;  // the save-back of this pass, if any
    std::optional<SaveOutcome> saved;
    std::optional<Listed> saves;
    WindowId toast = 0;
};

void update_store_box(std::string_view box, const std::optional<Listed>& names,
                      std::optional<std::vector<std::string>>& shown, const char* what) {
    if (!names) {
        return;
    }
    if (!*names) {
        core::log_failure(what, names->error());
        return;
    }
    if (shown == **names) {
        return;
    }
    frontend().set_choices(menu_widget(box), **names);
    shown = **names;
}

void update_game_state(const platform::GameSearch& game, bool started_game_runs) {
    Launcher& state = launcher();
    const GameStateReading reading = read_game_state(game, started_game_runs);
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

void update_summary(const std::string& save_name, const core::SaveSummary& summary) {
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

// One step of the pass's work inside the guarded boundary; a measuring
// build also times it, or leaves it out (platform/step_probe.h).
void run_step(std::string_view what, const std::function<void()>& step) {
    if (platform::probe::skipped(what)) {
        return;
    }
    const platform::probe::Timed timed(what);
    run_guarded(what, step);
}

// The work of steps 1 to 3 and the change check: the disk and the task
// list. Their lines are written by the reply, in the steps' order.
void find_first(Pass& pass) {
    const platform::probe::Timed timed("pass: work");
    run_step("versions list", [&] {
        pass.versions = core::list_store(pass.folders.Launcher_version_dir, pass.versions_listing);
    });
    run_step("game state", [&] {
        pass.game = platform::look_for_undertale();
        pass.started_game_runs = platform::started_game_runs();
    });
    run_step("summary", [&] {
        pass.summary =
            chosen_summary(pass.summary_cache, pass.folders.Launcher_save_dir, pass.save_name);
    });
    run_step("save detection",
             [&] { pass.save_due = core::check_save_due(pass.watch, pass.folders); });
}

// The save-back the change check asked for, or the try again of one that
// another program kept files out of; then the saves. The save-back writes
// its own lines as it goes.
void find_second(Pass& pass) {
    const platform::probe::Timed timed("pass: work");
    if (pass.save_back) {
        run_step("save detection", [&] { pass.saved = run_save_back(*pass.save_back); });
    }
    run_step("saves list", [&] {
        pass.saves = core::list_store(pass.folders.Launcher_save_dir, pass.saves_listing);
    });
}

void schedule_next_pass() {
    Launcher& state = launcher();
    if (!state.polling) {
        return;
    }
    // One timer at a time is what keeps a single rhythm: an extra pass
    // postpones the periodic one instead of adding a second. It starts when
    // the window hears that the pass's work has ended, which is at once
    // since the window's thread never waits.
    frontend().cancel_timer(state.poll_timer);
    state.poll_timer = frontend().start_timer(static_cast<int>(poll_interval.count()),
                                              guarded("main_update", main_update));
}

// The pass's end on the window's thread: the save-back's outcome, the
// toast's close, the saves; then the next pass, at once when a refresh was
// asked for meanwhile.
void finish_pass(const std::shared_ptr<Pass>& pass) {
    Launcher& state = launcher();
    const platform::probe::Timed timed("pass: window");
    if (pass->saved) {
        run_guarded("save detection", [&] { settle_save_back(*pass->saved); });
    }
    if (pass->toast != 0) {
        run_guarded("save detection", [&] { close_toast_later(pass->toast); });
    }
    run_guarded("saves list", [&] {
        update_store_box(names::combobox_winmenu_saveslist, pass->saves, state.saves_shown,
                         "saves list");
    });
    state.watch = std::move(pass->watch);
    state.versions_listing = std::move(pass->versions_listing);
    state.saves_listing = std::move(pass->saves_listing);
    state.summary_cache = std::move(pass->summary_cache);
    ++state.passes;
    state.pass_running = false;
    if (state.refresh_requested && state.polling) {
        state.refresh_requested = false;
        main_update();
        return;
    }
    state.refresh_requested = false;
    schedule_next_pass();
}

// Steps 1 to 3 shown, and the save detection's toast opened before its
// save-back runs; then the pass's second step.
void show_first(const std::shared_ptr<Pass>& pass) {
    Launcher& state = launcher();
    const platform::probe::Timed timed("pass: window");
    run_guarded("versions list", [&] {
        update_store_box(names::combobox_winmenu_versionslist, pass->versions, state.versions_shown,
                         "versions list");
    });
    if (pass->game) {
        run_guarded("game state", [&] { update_game_state(*pass->game, pass->started_game_runs); });
    }
    if (pass->summary) {
        run_guarded("summary", [&] { update_summary(pass->save_name, *pass->summary); });
    }
    // A pass that sees no new save tries again one that another program
    // kept files out of; the toast was shown once, for the save itself.
    run_guarded("save detection", [&] {
        if (pass->save_due) {
            pass->toast = open_saving_toast();
            pass->save_back = save_back_for(SaveFrom::poll);
        } else {
            pass->save_back = held_save_retry();
        }
    });
    continue_work(WorkStep{[pass] { find_second(*pass); }, [pass] { finish_pass(pass); }});
}

std::optional<WorkStep> begin_pass() {
    Launcher& state = launcher();
    // A refresh asked for before the pass began is served by it.
    state.refresh_requested = false;
    if (state.work.closed) {
        state.pass_running = false;  // closing: no pass is due any more
        return std::nullopt;
    }
    auto pass = std::make_shared<Pass>();
    pass->folders = state.folders;
    pass->watch = state.watch;
    pass->versions_listing = std::move(state.versions_listing);
    pass->saves_listing = std::move(state.saves_listing);
    pass->summary_cache = std::move(state.summary_cache);
    run_guarded("summary", [&] {
        pass->save_name = frontend().text(menu_widget(names::combobox_winmenu_saveslist));
    });
    return WorkStep{[pass] { find_first(*pass); }, [pass] { show_first(pass); }};
}

}  // namespace

void main_update() {
    Launcher& state = launcher();
    // A pass asked for while one is waiting or under way is not stacked:
    // the one under way runs again at its end, once.
    if (state.pass_running) {
        state.refresh_requested = true;
        return;
    }
    state.pass_running = true;
    queue_work("main_update", begin_pass);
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
