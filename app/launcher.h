// The program-wide values of the launcher: computed once at start, and the
// windows other functions than their builder act on. One instance, GUI
// thread only (the folders may be read from any thread once start-up is
// done).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/frontend.h"
#include "app/summary_cache.h"
#include "core/folders.h"
#include "core/save_watch.h"

namespace app {

// What the start button does when pressed; the poll pass switches it.
enum class StartAction { run, kill };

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

    // The poll's one schedule: a single one-shot timer started again at the
    // end of every pass, so there is never a second rhythm.
    TimerId poll_timer = 0;
    bool polling = false;  // the schedule has started
    bool pass_running = false;
    bool refresh_requested = false;
    long long passes = 0;  // passes run so far (tests, bench)

    // What the poll last gave the boxes and read of the chosen stored save,
    // so that a pass with nothing new changes nothing on the screen.
    std::optional<std::vector<std::string>> versions_shown;
    std::optional<std::vector<std::string>> saves_shown;
    SummaryCache summary_cache;
};

Launcher& launcher();
Frontend& frontend();

// Forgets every value, so that a test can build the launcher again. The
// frontend's windows are the frontend's affair.
void reset_launcher();

// A data file of the launcher folder (the splash, the sounds).
std::filesystem::path launcher_file(std::string_view name);

Size screen_size();

// Whether the caller runs on the GUI thread.
bool on_gui_thread();

}  // namespace app
