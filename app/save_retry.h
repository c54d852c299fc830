// The save-back as the launcher runs it, from a poll pass that saw the game
// save or from the Save button, and its later tries while another program
// (a virus scanner, the search indexer, a sync client) keeps files out.
// Each runs in three parts: what to do is read on the window's thread, the
// save-back itself runs on the worker, and its outcome is kept and heard on
// the window's thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/launcher.h"
#include "core/folders.h"

namespace app {

// How long a save-back that left held files out is tried again.
inline constexpr std::chrono::seconds held_save_patience{30};

enum class SaveFrom {
    poll,    // the game saved: the pass shows the toast, save.wav follows
    button,  // the Save button: no toast, no sound
};

// One save-back, with copies of all it needs.
struct SaveBack {
    core::Folders folders;
    std::function<std::chrono::steady_clock::time_point()> clock;
    bool sound = false;  // save.wav is owed once it lands
    std::chrono::steady_clock::time_point since;
    std::optional<std::string> held_files;  // a try again of these
};

// What the window's thread keeps of it.
struct SaveOutcome {
    bool play_sound = false;
    std::optional<HeldSave> held_save;  // to be tried again
};

// Window's thread: the save-back of a new save. The sound a poll's
// save-back still owes is owed by this one, which takes its place.
SaveBack save_back_for(SaveFrom from);
// Window's thread: the try again of the save-back that left held files out;
// nothing when no try is pending.
std::optional<SaveBack> held_save_retry();

// Worker: runs the save-back and writes its lines. One that left files out
// because another program held them, beyond the platform's own second of
// tries, is to be tried again by the passes that follow, so that the
// progress never waits for the game's next save, until it lands or until
// held_save_patience has passed since it first left them out; then one
// line says it is given up. From a poll, save.wav plays once the save-back
// lands whole, at once or at a later try. A save-back whose failures are
// all lasting ones (a pipe, a link to nothing, a read-only stored file) is
// not tried again and plays nothing.
SaveOutcome run_save_back(const SaveBack& save_back);

// Window's thread: keeps the try that is due and plays save.wav when owed.
void settle_save_back(const SaveOutcome& outcome);

}  // namespace app
