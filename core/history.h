// Earlier states and deleted stored saves, kept in <launcher>/history so
// that no save-back, Save or Delete loses a stored save for good:
//   history/<stored save name>/<YYYY-MM-DD HH-MM-SS>[ deleted][ (n)]/
// Each entry is a plain stored save folder with its marker; moving it back
// into saves/ gives a working stored save. Entries are kept by their age
// (core/history_retention.h); the rest are removed once a new one is
// written, each under the discard name first, so that a removal cut short
// never leaves a part of a state under an entry's name.
//
// A save-back in progress stages its folders beside the entries under
// hidden names, which the entries' order and the bound never count.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/folders.h"
#include "platform/platform.h"

namespace core {

inline constexpr std::string_view history_folder_name = "history";

// The clock that stamps entries, in seconds since the epoch; stamps are in
// local time. Tests install their own; an empty clock restores the
// system's. Returns the clock installed before.
using HistoryClock = std::function<std::time_t()>;
HistoryClock set_history_clock(HistoryClock clock);

// "YYYY-MM-DD HH-MM-SS" of the clock's present time.
std::string history_stamp();

// <launcher>/history and <launcher>/history/<stored save name>.
std::filesystem::path history_folder(const Folders& folders);
std::filesystem::path history_of(const Folders& folders, std::string_view save_name);

// The first of "<base>", "<base> (2)", "<base> (3)"... under which nothing
// exists in `folder`.
std::filesystem::path free_entry_path(const std::filesystem::path& folder, std::string_view base);

// What an entry's name says: its stamp, whether it is a deleted save, and
// its clash number (1 without " (n)"). Nothing for names of other forms.
struct EntryName {
    std::string stamp;
    bool deleted = false;
    int clash = 1;
};
std::optional<EntryName> parse_entry_name(std::string_view name);

// The order of entries in time: by stamp, then by clash number; of a plain
// and a deleted entry alike in both, the deleted one is the later (a Delete
// comes after the save-backs of the same second).
bool older_entry(const EntryName& a, const EntryName& b);

// The latest entry of one history folder by older_entry, if it has any.
std::optional<std::filesystem::path> newest_entry(const std::filesystem::path& folder);

// The stamp of the next entry of one history folder (core/history_stamp.h):
// the clock's, or one second after the newest entry's where the clock lies
// before it, so that the entries' order is the order they were written in
// whatever the clock said. Worked out once per save-back or Delete, whose
// lock is held; the ready name and the entry share it.
std::string next_entry_stamp(const std::filesystem::path& folder);

// Removes the entries of one history folder that the rule of
// core/history_retention.h keeps no longer at the clock's present time,
// oldest first, each by drop_state, but never more than
// `history_removals_per_prune` of them: a clock far ahead makes most of a
// year's states look surplus at once, and this way one save-back under it
// costs two states, the oldest, rather than the year. What is left over goes
// at the next prunes, each of which follows one new entry. Folders of other
// names are left alone. The caller holds the folder's lock. Stops at the
// first entry that cannot be removed.
inline constexpr std::size_t history_removals_per_prune = 2;
Result<void> prune_history(const std::filesystem::path& folder);

// Removes `state`, a whole state in the history folder `folder` (an entry,
// or a save-back's earlier or ready state), so that no crash or power cut
// can leave a part of it under its own name: it is renamed to a discard
// name (fresh_discard_path), the folder is flushed, and only then is it
// deleted. A delete cut short leaves the rest under that discard name,
// which a later removal tries again and the start-up clears; one that
// cannot be removed never stops a later removal, which takes a fresh
// discard name beside it. A state already under a discard name is flushed
// and deleted. The caller holds the folder's lock. Fails, having removed
// nothing of the state, when it cannot be renamed (another program holds a
// file in it, on Windows) or the folder not flushed.
Result<void> drop_state(const std::filesystem::path& folder, const std::filesystem::path& state);

// The log line that tells where an entry was written.
void log_history_entry(const std::filesystem::path& entry);

// Copies `folder` to `entry`, a new path in a history folder. The copy is
// made under the building name beside it and then renamed, so that a copy
// cut short never stands under an entry's name.
Result<void> copy_into_history(const std::filesystem::path& folder,
                               const std::filesystem::path& entry);

// Delete of a stored save: moves its folder to history as
// "<stamp> deleted", then bounds the history. Returns the entry. Fails,
// having changed nothing in the save store, when the move cannot be made.
Result<std::filesystem::path> keep_deleted_save(const Folders& folders, std::string_view name);

// Rename of a stored save: moves the history kept under the old name under
// the new one, joining entries already there (a clash gets " (n)"). Never
// fails: what cannot be moved stays and is logged.
void carry_history(const Folders& folders, std::string_view old_name, std::string_view new_name);

// Names of a save-back's staging folders inside history/<name>/.
//   building: the new state being assembled; only ever a leftover to remove
//   ready:    a complete state waiting to be swapped in (or, after the swap,
//             the earlier state waiting to become an entry)
//   discard:  a state being removed (an entry the bound keeps no longer,
//             an earlier state equal to the new one); numbered like the
//             building name when a leftover under it cannot be removed
inline constexpr std::string_view staging_building_name = ".fennowick-building";
inline constexpr std::string_view staging_discard_name = ".fennowick-discard";
inline constexpr std::string_view staging_ready_suffix = ".fennowick-ready";
std::filesystem::path staging_ready_path(const std::filesystem::path& folder,
                                         std::string_view stamp);

// Whether a name is the discard name or one of its numbered forms.
bool is_discard_name(std::string_view name);

// A discard name in `folder` (whose lock is held) with nothing under it:
// the discard name once a leftover under it is removed, or, when that
// leftover cannot be removed, the next of "<discard name> (2)", "(3)"...
// that is free or whose leftover goes.
std::filesystem::path fresh_discard_path(const std::filesystem::path& folder);

// Where to build a new state in `folder` (whose lock is held): the building
// name, once a crash's leftover under it is removed. A leftover that cannot
// be removed (another program holds a file inside it open) is left for the
// start-up, and the next of "<building name> (2)", "(3)"... that is free,
// or whose leftover goes, is given instead.
std::filesystem::path fresh_building_path(const std::filesystem::path& folder);

// The lock of one stored save's history folder (history/<name>/), between
// processes: whoever stages, swaps or repairs in it holds it, so that two
// launchers on one launcher folder never take each other's staging for a
// crash's leftover. The lock file lies beside the entries and is never
// counted as one.
inline constexpr std::string_view history_lock_name = ".fennowick-lock";
// How long a change waits for another launcher's change of the same stored
// save to end; its save-backs take milliseconds, so this is only ever a
// launcher that hangs.
inline constexpr std::chrono::milliseconds history_lock_patience{20000};
Result<platform::FileLock> lock_history(const std::filesystem::path& folder,
                                        std::chrono::milliseconds patience);

// Removes a history folder that holds nothing but its lock file, which must
// not be held then; one that holds anything else stays.
void remove_empty_history(const std::filesystem::path& folder);

// Start-up: finishes the save-backs that a crash cut. A stored save found
// missing beside a ready state gets that state back (the crash fell between
// the two renames of a swap); a ready state beside its stored save, always
// whole, becomes an entry; building and discard leftovers (numbered ones
// too) are removed. Logs one line for each state it puts in place and
// nothing when there was nothing to do. A history folder whose lock another
// process holds (another launcher is saving back into that stored save) is
// left alone. Never creates the history folder.
void finish_cut_save_backs(const Folders& folders);

}  // namespace core
