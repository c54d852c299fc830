// What the start button offers, read from one look for the game and from
// the game the launcher started itself; kept apart from the pass, which
// only gathers the two and shows the answer.
#pragma once

#include <optional>
#include <string>

#include "app/launcher.h"
#include "platform/platform.h"

namespace app {

struct GameStateReading {
    // Nothing when the game's state is unknown: the button keeps what it
    // offers, and Run is refused while it does.
    std::optional<StartAction> action;
    // The console line this look calls for: empty when the task list was
    // read. The pass writes it once, until it changes.
    std::string line;
};

// While the game the launcher started runs, the button is Kill, whatever
// the look found.
GameStateReading read_game_state(const platform::GameSearch& search, bool started_game_runs);

// The text the main window shows for a Kill that failed.
std::string kill_failure_text(const platform::KillError& error);

}  // namespace app
