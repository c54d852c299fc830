// For tests: what Windows refuses about processes and Wine does not. Wine
// has no integrity levels, so nothing there runs "as administrator" out of
// a launcher's reach, and its Toolhelp snapshot never fails. The tests make
// those refusals here; the Windows process code asks before each call.
#pragma once

namespace platform::faults {

// While set, the system's own process list (a Toolhelp snapshot) fails as
// with access denied.
void fail_system_process_list(bool fail);
bool system_process_list_fails();

// While set, ending a process of the game is refused with access denied,
// as Windows refuses a launcher to end a game started as administrator.
void refuse_game_termination(bool refuse);
bool game_termination_refused();

}  // namespace platform::faults
