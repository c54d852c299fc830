#include "app/history_window.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include "app/guarded.h"
#include "app/placement.h"
#include "app/widget_names.h"
#include "core/log.h"
#include "core/save_summary.h"
#include "platform/platform.h"

namespace app {

namespace {

constexpr int pass_interval_ms = 700;
constexpr Size window_size{800, 500};
// Wide enough for a state's whole text in the "System" family.
constexpr int states_box_width = 620;

Frontend& screen() { return *history_window().frontend; }

WidgetPlan widget(WidgetPlan::Kind kind, std::string_view name, int parent, Placement place) {
    WidgetPlan plan;
    plan.kind = kind;
    plan.name = std::string(name);
    plan.parent = parent;
    plan.place = place;
    return plan;
}

WidgetPlan label(std::string_view name, int parent, std::string text, int points, Placement place) {
    WidgetPlan plan = widget(WidgetPlan::Kind::label, name, parent, place);
    plan.text = std::move(text);
    plan.foreground = "white";
    plan.background = "black";
    plan.font_points = points;
    return plan;
}

WidgetPlan box(std::string_view name, int parent, std::string text) {
    WidgetPlan plan = widget(WidgetPlan::Kind::box, name, parent, Placement::stack(10));
    plan.text = std::move(text);
    return plan;
}

WidgetPlan button(std::string_view name, int parent, std::string text, std::string foreground,
                  double x, std::string what, void (*action)()) {
    WidgetPlan plan = widget(WidgetPlan::Kind::button, name, parent, Placement::at(x, 0.9));
    plan.text = std::move(text);
    plan.foreground = std::move(foreground);
    plan.background = "black";
    plan.width_of_text = true;
    plan.on_click = guarded(std::move(what), action);
    return plan;
}

// Writes a listing's failure once, and again only when it changes.
void log_listing_failure(std::string& last, std::string_view what, const core::Error& error) {
    if (error.message == last) {
        return;
    }
    last = error.message;
    core::log_failure(what, error);
}

const core::HistoryName* find_name(const std::vector<core::HistoryName>& names,
                                   std::string_view name) {
    const auto found = std::ranges::find(names, name, &core::HistoryName::name);
    return found != names.end() ? &*found : nullptr;
}

// The states of `name` with their texts, newest first; the summaries in
// `known` are taken again, and `summaries` becomes those of the states
// listed.
core::Result<std::vector<ShownState>> shown_states(
    const core::Folders& folders, std::string_view name,
    const std::map<std::filesystem::path, std::string>& known,
    std::map<std::filesystem::path, std::string>& summaries) {
    auto states = core::list_history_states(folders, name);
    if (!states) {
        return std::unexpected(states.error());
    }
    summaries.clear();
    std::vector<ShownState> shown;
    shown.reserve(states->size());
    for (core::HistoryState& state : *states) {
        const auto found = known.find(state.folder);
        std::string summary = found != known.end() ? found->second : state_summary(state);
        std::string text = state_text(state, summary);
        summaries.emplace(state.folder, std::move(summary));
        shown.push_back(ShownState{std::move(state), std::move(text)});
    }
    return shown;
}

std::vector<std::string> texts_of(const std::vector<ShownState>& states) {
    std::vector<std::string> texts;
    texts.reserve(states.size());
    for (const ShownState& state : states) {
        texts.push_back(state.text);
    }
    return texts;
}

void show_status(std::string_view text, std::string_view colour) {
    screen().set_foreground(history_widget(names::label_winhistory_status), colour);
    screen().set_text(history_widget(names::label_winhistory_status), text);
}

// A button's failure: its console line, and the same text in the window,
// which a player who started the program from the desktop's menu sees.
void report_failure(std::string_view action, const core::Error& error) {
    core::log_failure(action, error);
    show_status(std::string(action) + " failed: " + error.message, "#ff0000");
}

// What a listing asks for, read on the window's thread when its turn comes.
struct ListingAsked {
    std::string chosen;  // the name whose states are listed
    bool names = false;  // list the names with history too
    bool states = false;
    bool first = false;  // the window's first: `chosen` becomes the first name
};

// What a listing found on the worker, for its reply.
struct Listing {
    ListingAsked asked;
    std::optional<core::Result<std::vector<core::HistoryName>>> names;
    std::optional<core::Result<std::vector<ShownState>>> states;
    std::map<std::filesystem::path, std::string> summaries;  // of the states listed
};

// On the worker: the names when asked, and the chosen name's states when it
// is one of them (those listed now, or else `known_names`); none for a name
// without history.
Listing list_history(const core::Folders& folders, ListingAsked asked,
                     const std::vector<core::HistoryName>& known_names,
                     const std::map<std::filesystem::path, std::string>& known) {
    Listing listing;
    const std::vector<core::HistoryName>* names = &known_names;
    if (asked.names) {
        listing.names = core::list_history_names(folders);
        if (*listing.names) {
            names = &**listing.names;
        }
    }
    if (asked.first) {
        asked.chosen = names->empty() ? std::string() : names->front().name;
    }
    if (asked.states) {
        listing.states = find_name(*names, asked.chosen) != nullptr
                             ? shown_states(folders, asked.chosen, known, listing.summaries)
                             : std::vector<ShownState>{};
    }
    listing.asked = std::move(asked);
    return listing;
}

// What the line under the names box says of a name, and in which colour:
// nothing for a name without history.
std::pair<std::string, std::string> name_state_of(const core::HistoryName* name) {
    if (name == nullptr) {
        return {"", "white"};
    }
    return name->deleted ? std::pair<std::string, std::string>{"deleted", "#ff0000"}
                         : std::pair<std::string, std::string>{"in saves", "white"};
}

// The states box's text for a name just chosen: its newest state as the
// current choice, so that one Down is the state before it; or nothing.
void offer_newest_state(bool any) {
    const WidgetRef box = history_widget(names::combobox_winhistory_states);
    if (any) {
        screen().set_current_choice(box, 0);
    } else {
        screen().set_text(box, "");
    }
}

// Gives the names box the names listed; a failing listing writes its line
// once and leaves the box as it was.
void show_names(core::Result<std::vector<core::HistoryName>>& names) {
    HistoryWindow& window = history_window();
    if (!names) {
        log_listing_failure(window.names_failure, "history names", names.error());
        return;
    }
    window.names_failure.clear();
    std::vector<std::string> texts;
    texts.reserve(names->size());
    for (const core::HistoryName& name : *names) {
        texts.push_back(name.name);
    }
    window.names = std::move(*names);
    if (window.names_shown != texts) {
        screen().set_choices(history_widget(names::combobox_winhistory_names), texts);
        window.names_shown = std::move(texts);
    }
}

// Gives the states box the states of `chosen`; its text changes only when
// `chosen` is another name than the one it lists. Returns whether the box
// was given other states.
bool show_states(const std::string& chosen, core::Result<std::vector<ShownState>>& listed,
                 std::map<std::filesystem::path, std::string>& summaries) {
    HistoryWindow& window = history_window();
    const auto [name_state, colour] = name_state_of(find_name(window.names, chosen));
    if (name_state != window.name_state_shown) {
        const WidgetRef label = history_widget(names::label_winhistory_name_state);
        screen().set_foreground(label, colour);
        screen().set_text(label, name_state);
        window.name_state_shown = name_state;
    }
    if (!listed) {
        log_listing_failure(window.states_failure, "history of " + chosen, listed.error());
        return false;
    }
    window.states_failure.clear();
    window.summaries = std::move(summaries);
    std::vector<std::string> texts = texts_of(*listed);
    const bool other_name = window.states_of != chosen;
    const bool changed = window.state_texts_shown != texts;
    if (changed) {
        // The box keeps its text and its current choice: a state typed or
        // picked stays as it was.
        screen().set_choices(history_widget(names::combobox_winhistory_states), texts);
        window.state_texts_shown = std::move(texts);
    }
    // Another name chosen: its newest state is offered, so that the box never
    // shows a state of the name chosen before.
    if (other_name) {
        offer_newest_state(!listed->empty());
        window.states_of = chosen;
    }
    return changed;
}

void open_window_with(Listing& listing);

// A listing's reply on the window's thread. States listed for a name the
// names box no longer holds are dropped: the name typed since has its own
// listing queued, and the states box keeps what the user put there
// meanwhile. Returns whether the states box was given other states.
bool show_listing(Listing& listing) {
    if (listing.asked.first) {
        open_window_with(listing);
        return false;
    }
    if (listing.names) {
        show_names(*listing.names);
    }
    const std::string chosen = screen().text(history_widget(names::combobox_winhistory_names));
    if (!listing.states || chosen != listing.asked.chosen) {
        return false;
    }
    return show_states(listing.asked.chosen, *listing.states, listing.summaries);
}

// A listing as a step of the window's queue: the copies it needs go to the
// worker, and `then` runs after its reply with whether the states changed.
WorkStep listing_step(ListingAsked asked, std::function<void(bool)> then) {
    const HistoryWindow& window = history_window();
    auto done = std::make_shared<Listing>();
    return WorkStep{[folders = window.folders, known_names = window.names, known = window.summaries,
                     asked = std::move(asked),
                     done] { *done = list_history(folders, asked, known_names, known); },
                    [done, then = std::move(then)] {
                        bool changed = false;
                        run_guarded("history listing", [&] { changed = show_listing(*done); });
                        then(changed);
                    }};
}

// The Saves box changed under the user's hands: the states box follows as
// soon as the name's states are listed rather than at the next pass, which
// would put its newest state over whatever the user typed or picked in the
// states box meanwhile.
void follow_chosen_name() {
    HistoryWindow& window = history_window();
    if (!window.passing) {
        return;
    }
    queue_task(window.work, screen(), "history names box", []() -> std::optional<WorkStep> {
        const HistoryWindow& begun = history_window();
        std::string chosen = screen().text(history_widget(names::combobox_winhistory_names));
        if (!begun.passing || chosen == begun.states_of) {
            return std::nullopt;
        }
        return listing_step(ListingAsked{std::move(chosen), false, true, false}, [](bool changed) {
            HistoryWindow& listed = history_window();
            listed.names_due = changed || listed.names_due;
        });
    });
}

void schedule_next_pass() {
    HistoryWindow& window = history_window();
    if (!window.passing) {
        return;
    }
    screen().cancel_timer(window.pass_timer);
    window.pass_timer =
        screen().start_timer(pass_interval_ms, guarded("history pass", history_pass));
}

// A pass is over: the next one is scheduled from now.
void end_pass() {
    HistoryWindow& window = history_window();
    window.pass_under_way = false;
    ++window.passes;
    schedule_next_pass();
}

// The first listing's reply: the window opens with the first name with
// history and that name's newest state.
void open_window_with(Listing& listing) {
    HistoryWindow& window = history_window();
    std::vector<std::string> listed;
    if (listing.names && *listing.names) {
        for (const core::HistoryName& name : **listing.names) {
            listed.push_back(name.name);
        }
        window.names = std::move(**listing.names);
    } else if (listing.names) {
        log_listing_failure(window.names_failure, "history names", listing.names->error());
    }
    const std::string& name = listing.asked.chosen;
    std::vector<std::string> states;
    if (listing.states && *listing.states) {
        states = texts_of(**listing.states);
        window.summaries = std::move(listing.summaries);
    } else if (listing.states) {
        log_listing_failure(window.states_failure, "history of " + name, listing.states->error());
    }
    WindowPlan plan = win_history_plan(name, states.empty() ? std::string() : states.front());
    for (WidgetPlan& widget : plan.widgets) {
        if (widget.name == names::label_winhistory_name_state) {
            std::tie(widget.text, widget.foreground) = name_state_of(find_name(window.names, name));
            window.name_state_shown = widget.text;
        }
    }
    window.win_history = screen().open_window(plan);
    // Given as choices rather than in the plan: that gives the boxes the
    // "System" family, as the launcher's boxes get it from its first pass.
    screen().set_choices(history_widget(names::combobox_winhistory_names), listed);
    screen().set_choices(history_widget(names::combobox_winhistory_states), states);
    offer_newest_state(!states.empty());
    window.names_shown = std::move(listed);
    window.state_texts_shown = std::move(states);
    window.states_of = name;
}

struct Chosen {
    std::string name;
    core::HistoryState state;
};

// The name and the state the boxes named at the click, listed afresh on the
// worker; the error when they name none.
core::Result<Chosen> chosen_state(const core::Folders& folders, const std::string& name,
                                  const std::string& text,
                                  const std::map<std::filesystem::path, std::string>& known) {
    std::map<std::filesystem::path, std::string> summaries;
    auto states = shown_states(folders, name, known, summaries);
    if (!states) {
        return std::unexpected(states.error());
    }
    const auto found = std::ranges::find(*states, text, &ShownState::text);
    if (found == states->end()) {
        return core::fail("\"" + name + "\" has no state \"" + text + "\"");
    }
    return Chosen{name, found->state};
}

// A button's work on the chosen state: `act` runs on the worker with it and
// gives the status line's text; a failure is reported as `action`'s.
void act_on_chosen_state(
    std::string action,
    std::function<core::Result<std::string>(const core::Folders&, const Chosen&)> act) {
    HistoryWindow& window = history_window();
    std::string name = screen().text(history_widget(names::combobox_winhistory_names));
    std::string text = screen().text(history_widget(names::combobox_winhistory_states));
    queue_task(window.work, screen(), action,
               [action, name = std::move(name), text = std::move(text),
                act = std::move(act)]() -> std::optional<WorkStep> {
                   const HistoryWindow& begun = history_window();
                   auto done = std::make_shared<core::Result<std::string>>();
                   return WorkStep{
                       [folders = begun.folders, known = begun.summaries, name, text, act, done] {
                           auto chosen = chosen_state(folders, name, text, known);
                           *done = chosen ? act(folders, *chosen) : std::unexpected(chosen.error());
                       },
                       [action, done] {
                           if (!*done) {
                               report_failure(action, done->error());
                           } else if (!done->value().empty()) {
                               show_status(done->value(), "#05c61b");
                           }
                       }};
               });
}

}  // namespace

HistoryWindow& history_window() {
    static HistoryWindow instance;
    return instance;
}

void reset_history_window() {
    HistoryWindow& window = history_window();
    window.passing = false;
    if (window.frontend != nullptr) {
        window.frontend->cancel_timer(window.pass_timer);
    }
    window = HistoryWindow{};
}

WidgetRef history_widget(std::string_view name) {
    return WidgetRef{history_window().win_history, name};
}

std::string state_summary(const core::HistoryState& state) {
    const core::SaveSummary summary = core::read_folder_summary(state.folder);
    std::string line;
    for (const std::optional<std::string>* part : {&summary.name, &summary.level, &summary.time}) {
        if (part->has_value()) {
            line += (line.empty() ? "" : " ") + **part;
        }
    }
    return line;
}

std::string state_text(const core::HistoryState& state, const std::string& summary) {
    std::string text = state.stamp;
    if (state.clash > 1) {
        text += " (" + std::to_string(state.clash) + ")";
    }
    if (state.deleted) {
        text += "  deleted";
    }
    if (!summary.empty()) {
        text += "  " + summary;
    }
    return text;
}

WindowPlan win_history_plan(const std::string& name, const std::string& state) {
    const HistoryWindow& window = history_window();
    WindowPlan plan;
    plan.kind = WindowPlan::Kind::menu;
    plan.name = std::string(names::win_history);
    plan.title = "Fennowick History";
    plan.geometry = centred_rect(Size{window.screen_width, window.screen_height}, window_size);
    plan.resizable = true;
    plan.background = "#000000";
    plan.on_close = guarded("quit_history", quit_history);

    std::vector<WidgetPlan>& widgets = plan.widgets;
    widgets.push_back(
        label(names::label_winhistory_title, -1, "Earlier saves", 30, Placement::stack(10)));
    // The launcher's white-rimmed panel: its widgets are children of the
    // white frame and stack over the black inner one.
    const int panel = static_cast<int>(widgets.size());
    WidgetPlan rim = widget(WidgetPlan::Kind::frame, names::frame_winhistory, -1,
                            Placement::sized(0.5, 0.58, 0.92, 0.74));
    rim.background = "#FFFFFF";
    widgets.push_back(std::move(rim));
    WidgetPlan inner = widget(WidgetPlan::Kind::frame, names::frame_winhistory_inner, panel,
                              Placement::sized(0.5, 0.5, 0.98, 0.96));
    inner.background = "#000000";
    widgets.push_back(std::move(inner));
    widgets.push_back(
        label(names::label_winhistory_names, panel, "Saves", 18, Placement::stack(10)));
    WidgetPlan names_box = box(names::combobox_winhistory_names, panel, name);
    names_box.on_change = guarded("history names box", follow_chosen_name);
    widgets.push_back(std::move(names_box));
    widgets.push_back(label(names::label_winhistory_name_state, panel, "", 15, Placement::stack()));
    widgets.push_back(
        label(names::label_winhistory_states, panel, "States", 18, Placement::stack(10)));
    WidgetPlan states = box(names::combobox_winhistory_states, panel, state);
    states.fixed_width = states_box_width;
    widgets.push_back(std::move(states));
    widgets.push_back(label(names::label_winhistory_status, panel, "", 12, Placement::stack(6)));
    widgets.push_back(button(names::button_winhistory_restore, panel, "Restore", "#05c61b", 0.3,
                             "restore", restore_chosen_state));
    widgets.push_back(button(names::button_winhistory_open, panel, "Open folder", "#fbff00", 0.7,
                             "open folder", open_chosen_folder));
    return plan;
}

void open_win_history() {
    HistoryWindow& window = history_window();
    window.passes = 0;
    window.passing = true;
    window.pass_under_way = true;
    queue_task(window.work, screen(), "history pass", []() -> std::optional<WorkStep> {
        // The listings are fresh: the first pass is the one after them.
        return listing_step(ListingAsked{"", true, true, true}, [](bool) { end_pass(); });
    });
}

void history_pass() {
    HistoryWindow& window = history_window();
    if (!window.passing || window.pass_under_way) {
        return;
    }
    window.pass_under_way = true;
    queue_task(window.work, screen(), "history pass", []() -> std::optional<WorkStep> {
        HistoryWindow& begun = history_window();
        if (!begun.passing) {
            begun.pass_under_way = false;
            return std::nullopt;
        }
        std::string chosen = screen().text(history_widget(names::combobox_winhistory_names));
        const bool names_due = begun.names_due || begun.passes % history_names_every == 0;
        const bool states_due =
            names_due || chosen != begun.states_of || begun.passes % history_states_every == 0;
        begun.names_due = false;
        if (!states_due) {
            end_pass();
            return std::nullopt;
        }
        return listing_step(ListingAsked{std::move(chosen), names_due, true, false},
                            [names_due](bool changed) {
                                // New states may come with a Delete, which
                                // changes the name's deleted mark: the names
                                // are listed at the next pass.
                                history_window().names_due = changed && !names_due;
                                end_pass();
                            });
    });
}

void restore_chosen_state() {
    act_on_chosen_state(
        "restore",
        [](const core::Folders& folders, const Chosen& chosen) -> core::Result<std::string> {
            auto restored = core::restore_state(folders, chosen.name, chosen.state);
            if (!restored) {
                return std::unexpected(restored.error());
            }
            return "Restored as " + *restored;
        });
}

void open_chosen_folder() {
    act_on_chosen_state(
        "open folder", [](const core::Folders&, const Chosen& chosen) -> core::Result<std::string> {
            if (auto shown = platform::show_folder(chosen.state.folder); !shown) {
                return std::unexpected(core::Error{shown.error(), {}});
            }
            return std::string();
        });
}

void quit_history() {
    HistoryWindow& window = history_window();
    if (window.work.closed) {
        return;
    }
    window.passing = false;
    screen().cancel_timer(window.pass_timer);
    window.pass_timer = 0;
    // After a restore under way, which lands first.
    queue_task(window.work, screen(), "quit_history", []() -> std::optional<WorkStep> {
        history_window().work.closed = true;
        screen().quit();
        return std::nullopt;
    });
    window.work.closed = true;
}

}  // namespace app
