// The history program's window: a box of the names that have history, a box
// of the chosen name's kept states, Restore and Open folder. The states box
// follows the names box as soon as the user changes it (typed or picked),
// offering the name's newest state as its current choice; from then on only
// another name changes the states box's text. A pass about every 700 ms
// lists the chosen name's states again under that text; history/ itself (a
// launcher beside it may be saving back) is read at a slower rhythm, since a listing of every
// name's states costs about 30 ms on Linux and 200 ms under Wine at 20 names of 180 states. The
// buttons read the boxes' texts when pressed.
//
// Every listing, like Restore and Open folder, is a task of the window's
// queue: it runs on the worker on copies, and its reply gives the boxes what
// it found. The next pass is scheduled once the last one's reply has run.
//
// The program needs no launcher running and changes nothing but saves/,
// where Restore adds a stored save. One instance, GUI thread only.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/frontend.h"
#include "app/work_queue.h"
#include "core/folders.h"
#include "core/history_states.h"

namespace app {

// A state as the states box shows it.
struct ShownState {
    core::HistoryState state;
    std::string text;
};

struct HistoryWindow {
    core::Folders folders;
    Frontend* frontend = nullptr;
    int screen_width = 0;
    int screen_height = 0;
    WindowId win_history = 0;

    // The pass's one schedule, a one-shot timer started again after each.
    TimerId pass_timer = 0;
    bool passing = false;
    bool pass_under_way = false;  // queued or with the worker: the next waits for its reply
    long long passes = 0;         // passes run so far
    bool names_due = false;       // the chosen name's states changed: list the names next

    // What the boxes and labels were last given.
    std::optional<std::vector<std::string>> names_shown;
    std::vector<core::HistoryName> names;
    std::optional<std::string> states_of;  // the name the states box lists
    std::optional<std::vector<std::string>> state_texts_shown;
    std::string name_state_shown;
    // The summaries of the states listed, by folder: an entry never changes
    // once it stands under its name, so each is read once.
    std::map<std::filesystem::path, std::string> summaries;
    // The last failure of each listing, written once until it changes.
    std::string names_failure;
    std::string states_failure;

    // The listings, Restore and Open folder, off the window's thread in the
    // order asked for (app/work_queue.h).
    WorkQueue work;
};

HistoryWindow& history_window();

// Forgets every value (the schedule stops), so that a test can start again.
void reset_history_window();

// A widget of the history window, by its object name.
WidgetRef history_widget(std::string_view name);

// The window's widget table; the boxes start with `name` and `state`.
WindowPlan win_history_plan(const std::string& name, const std::string& state);

// Queues the first listing of the folders already resolved; its reply
// opens the window, its boxes showing the first name with history and that
// name's newest state, and starts the pass.
void open_win_history();

// The passes at which the listings are read: the chosen name's states every
// second pass, and at once when another name is chosen; the names every
// twentieth, and in the pass after the chosen name's states changed (a
// Delete beside it, say).
inline constexpr int history_states_every = 2;
inline constexpr int history_names_every = 20;

// One pass: the names, the chosen name's deleted mark and its states, each
// when due, listed on the worker; the next pass is scheduled after its
// reply, and a pass asked for while one is under way is none. A failing
// listing writes its error once and leaves that box as it was; states
// listed for a name no longer in the names box are dropped.
void history_pass();

// "2026-12-17 15-24-55 (2)  deleted  Name:Ann Lv:1 Time: 543.0": the stamp,
// the clash number, "deleted" where it was deleted, and what the summary of
// its undertale.ini reads (as the launcher reads a stored save's); each text
// names one state of a name.
std::string state_text(const core::HistoryState& state, const std::string& summary);

// The summary of a state's undertale.ini in one line: the label texts read,
// separated by blanks; empty without the file.
std::string state_summary(const core::HistoryState& state);

// The buttons. Each reads the boxes at the click and, on the worker after
// what was pressed before, lists the chosen name's states again and takes
// the one whose text is exactly the states box's; a text that names none
// writes one line and changes nothing.
// Restore: the state becomes a new stored save (core::restore_state); the
// status label says under which name, or why not.
void restore_chosen_state();
// Open folder: the state's folder in the file manager.
void open_chosen_folder();

// Stops the pass and, after a restore under way, ends the program. Bound to
// the window's close button.
void quit_history();

}  // namespace app
