// The poll pass, the launcher's main loop: about every 700 ms, on the GUI
// thread, it brings the main window up to date with the disk and the
// process list and copies back every save the game makes.
#pragma once

namespace app {

// One pass: versions, game state, the chosen stored save's summary, save
// detection, saves; then the next pass is scheduled 700 ms after this one
// ends. A failing step writes its error and ends only that step.
void main_update();

// Starts the periodic schedule; its first pass runs at once. Run once, by
// the main window's builder.
void start_poll();

// Runs one extra pass now (after the store changed) without starting a
// second schedule: the periodic pass simply comes 700 ms after this one.
// From another thread, the pass is handed to the GUI thread. Before the
// schedule has started it does nothing (the first pass is still to come).
void request_refresh_pass();

}  // namespace app
