/*
 * Maps one process search, plus whether the launcher's own game runs, to a start action and a
 * console line. With the game not started, running holding false and no command failure, the
 * result is Run with an empty line. With running empty, command_failure "x" and system_failure
 * "y", there is no action and the line is "game state unknown: x; the system's process list failed
 * too: y".
 */
#include "app/game_state.h"

namespace app {

GameStateReading read_game_state(const platform::GameSearch& search, bool started_game_runs) {
    GameStateReading reading;
    if (started_game_runs) {
        reading.action = StartAction::kill;
    } else if (search.running) {
        reading.action = *search.running ? StartAction::kill : StartAction::run;
    }
    if (search.command_failure.empty()) {
        return reading;
    }
    if (search.running) {
        reading.line = "game state: " + search.command_failure +
                       "; the system's process list was read instead";
    } else {
        reading.line = "game state unknown: " + search.command_failure;
        if (!search.system_failure.empty()) {
            reading.line += "; the system's process list failed too: " + search.system_failure;
        }
    }
    return reading;
}

std::string kill_failure_text(const platform::KillError& error) {
    // Access denied gets its own advice text instead of the raw error.
    if (error.access_denied) {
        return "the game runs as administrator: close it from the game";
    }
    return "Kill failed: " + error.text;
}

}  // namespace app
