// The program-wide values of the launcher: computed once at start, the
// windows other functions than their builder act on, and the installs under
// way; and the two things every part may do with them: find a widget of the
// main window, and end the program. One instance, GUI thread only (the
// folders may be read from any thread once start-up is done).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/frontend.h"
#include "app/summary_cache.h"
#include "app/work_queue.h"
#include "core/folders.h"
#include "core/install/install.h"
#include "core/install/install_job.h"
#include "core/save_watch.h"
#include "platform/platform.h"

namespace app {

// What the start button does when pressed; the poll pass switches it.
enum class StartAction { run, kill };

// A save-back that left files out because another program held them,
// tried again by the passes that follow (app/save_retry.cpp).
struct HeldSave {
    std::chrono::steady_clock::time_point since;  // when it first left them out
    bool sound = false;                           // save.wav is owed once it lands
    std::string files;                            // the held files, for the lines
};

// One install and the window that shows it (app/downloads.cpp).
struct Download {
    int serial = 0;
    WindowId window = 0;  // 0 once the window has closed
    bool failed = false;
    // Last, so it goes first: destroying the job cancels the install and
    // waits for its thread.
    std::optional<core::InstallJob> job;
};

struct Launcher {
    core::Folders folders;
    core::SaveWatch watch;  // holds last_time_save
    int screen_width = 0;
    int screen_height = 0;

    Frontend* frontend = nullptr;
    std::thread::id gui_thread;
    WindowId win_loading = 0;
    TimerId splash_timer = 0;
    WindowId win_menu = 0;
    StartAction start_action = StartAction::run;
    // Whether the last pass could tell if the game runs, and the game
    // state's console line it wrote last (app/game_state.h).
    bool game_state_known = true;
    std::string game_state_line;
    // The main window's title tells why the last Kill failed.
    bool kill_failure_shown = false;

    // Every piece of work that leaves the window's thread, in the order it
    // was asked for (app/work_queue.h).
    WorkQueue work;

    // The poll's one schedule: a single one-shot timer started again at the
    // end of every pass, so there is never a second rhythm.
    TimerId poll_timer = 0;
    bool polling = false;       // the schedule has started
    bool pass_running = false;  // a pass is waiting in the queue or under way
    bool refresh_requested = false;
    long long passes = 0;  // passes run so far (tests, bench)

    // What the poll last gave the boxes and read of the chosen stored save,
    // so that a pass with nothing new changes nothing on the screen. The
    // listings and the summary lie with a pass while it runs (app/poll.cpp).
    std::optional<std::vector<std::string>> versions_shown;
    std::optional<std::vector<std::string>> saves_shown;
    platform::SubFolderListing versions_listing;  // what the stores' last listings found
    platform::SubFolderListing saves_listing;
    SummaryCache summary_cache;

    std::optional<HeldSave> held_save;
    // The clock of held_save's patience; tests move their own.
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;

    // The installs started and not yet forgotten, and what they use: the
    // built-in settings unless others were given (tests).
    std::optional<core::InstallSettings> install_settings;
    std::vector<std::unique_ptr<Download>> downloads;
    int last_download_serial = 0;
};

Launcher& launcher();
Frontend& frontend();

// Forgets every value, so that a test can build the launcher again: the
// poll's schedule and every install stop, and the install settings go back
// to the built-in ones. The frontend's windows are the frontend's affair.
void reset_launcher();

// A widget of the main window, by its object name.
WidgetRef menu_widget(std::string_view name);

// Ends the poll's schedule: no pass runs after this until it starts again.
void stop_poll();

// Cancels every running install and waits for its thread; nothing they
// reported reaches a window afterwards.
void stop_every_install();

// Asks for a task of the launcher's queue, or its next step from a reply
// (app/work_queue.h).
void queue_work(std::string what, TaskBegin begin);
void continue_work(WorkStep step);

// A store action as a task: `act` runs on the worker with the launcher's
// folders; its failure writes "<what> failed: <why>", its success runs
// `succeeded` on the window's thread (a dialog closes).
void queue_store_action(std::string what,
                        std::function<core::Result<void>(const core::Folders&)> act,
                        std::function<void()> succeeded = {});

// Stops the poll; once the work asked for before has ended (a save-back
// under way lands first), logs "Fermeture en cours..", stops any install,
// destroys every window and leaves the event loop. Work asked for after it
// is refused. Bound to the close button of the main window and of a
// download window whose install is still running.
void quit_app();

// A data file of the launcher folder (the splash, the sounds).
std::filesystem::path launcher_file(std::string_view name);

Size screen_size();

// Whether the caller runs on the GUI thread.
bool on_gui_thread();

}  // namespace app
