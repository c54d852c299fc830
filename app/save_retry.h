// The save-back as the launcher runs it, from a poll pass that saw the game
// save or from the Save button, and its later tries while another program
// (a virus scanner, the search indexer, a sync client) keeps files out.
#pragma once

#include <chrono>

namespace app {

// How long a save-back that left held files out is tried again.
inline constexpr std::chrono::seconds held_save_patience{30};

enum class SaveFrom {
    poll,    // the game saved: the pass shows the toast, save.wav follows
    button,  // the Save button: no toast, no sound
};

// Runs the save-back and writes its failure. One that left files out
// because another program held them, beyond the platform's own second of
// tries, is tried again by the passes that follow (retry_held_save), so
// that the progress never waits for the game's next save. From a poll,
// save.wav plays once the save-back lands whole, at once or at a later try.
// A save-back whose failures are all lasting ones (a pipe, a link to
// nothing, a read-only stored file) is not tried again and plays nothing.
void run_save(SaveFrom from);

// A pass that found no new save: the save-back that left held files out is
// tried again, with its lines, until it lands or until held_save_patience
// has passed since it first left them out; then one line says it is given
// up. Does nothing when no try is pending.
void retry_held_save();

}  // namespace app
