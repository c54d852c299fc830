// The main window's button actions. Each reads what it needs (the boxes'
// texts) at the click, asks no confirmation, and runs its work on the
// worker once the work asked for before it has ended (app/work_queue.h);
// on failure it writes the error and leaves everything else as it is.
#pragma once

namespace app {

// Runs the launch with the Saves and Versions boxes' texts.
void run_selected();
// The save-back, from the Save button: no toast, no sound. Files another
// program held out of it are tried again by the passes that follow, as for
// a save the game made (app/save_retry.h).
void save_from_button();
// The start button: run_selected or the forced kill, as the poll last set;
// Run is refused while the game's state is unknown. A Kill that fails
// leaves the button as it is and puts its reason into the main window's
// title, which a Kill that works, or the game's end, gives back.
void press_start();
// Gives the main window its own title again after a failed Kill.
void forget_kill_failure();
// The Delete buttons: the entry the box names goes. No refresh pass
// follows; the box's choices catch up at the next periodic pass.
void delete_chosen_version();
void delete_chosen_save();

}  // namespace app
