// The main window's button actions. Each reads what it needs (the boxes'
// texts) at the moment it runs, asks no confirmation, and on failure writes
// the error and leaves everything else as it is.
#pragma once

// Runs the launch with the Saves and Versions boxes' texts.
void run_selected();
// The save-back, from the Save button: no toast, no sound.
void save_from_button();
// The start button: run_selected or the forced kill, as the poll last set.
void press_start();

// Store operations and dialogs.
void delete_version();
void delete_save();
void win_rename_version();
void win_rename_save();
void new_version();
void new_save();
