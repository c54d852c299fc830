/*
 * Keeps each stored save's history under <launcher>/history: it stamps and names entries, orders
 * them in time, bounds them by age, and moves whole states in and out of the store. Every removal
 * first renames the state to a discard name and flushes the folder before remove_tree runs. Every
 * copied state is built under the building name and then renamed into place. So
 * finish_cut_save_backs only has to clear hidden staging names and finish ready states. Changes
 * inside one history folder happen under lock_history, and the caller holds the lock for as long
 * as it keeps the returned FileLock. Only parse_entry_name tells entries apart from staging and
 * lock files, so counting, ordering and pruning skip any name it refuses.
 */
#include "core/history.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "core/anything_at.h"
#include "core/durable_file.h"
#include "core/history_retention.h"
#include "core/history_stamp.h"
#include "core/log.h"
#include "core/remove_tree.h"
#include "core/tree_copy.h"
#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

namespace fs = std::filesystem;

namespace {

// Added after the stamp of an entry made by Delete; parse_entry_name expects it right after the
// stamp and before any " (n)".
constexpr std::string_view deleted_suffix = " deleted";
// The length of the shape is_stamp checks; names are cut at this length before their suffixes are
// read.
constexpr std::size_t stamp_length = 19;  // YYYY-MM-DD HH-MM-SS

// A function-local static that stays empty until set_history_clock installs a clock; while it is
// empty, history_stamp uses std::time.
HistoryClock& installed_clock() {
    static HistoryClock clock;
    return clock;
}

// Checks the shape only: each 'd' position must be a decimal digit and every other position the
// same separator. Whether the digits form a real date is left to stamp_seconds.
bool is_stamp(std::string_view text) {
    static constexpr std::string_view shape = "dddd-dd-dd dd-dd-dd";
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// The stamp a ready folder's name carries, or nothing.
std::optional<std::string> ready_stamp(std::string_view name) {
    // A ready name is "." + stamp + staging_ready_suffix, as staging_ready_path builds it. Only
    // the first stamp_length characters after the dot are taken, and a middle that is shorter or
    // not stamp-shaped gives nothing.
    if (!name.starts_with('.') || !name.ends_with(staging_ready_suffix)) {
        return std::nullopt;
    }
    const std::string_view middle = name.substr(1, name.size() - 1 - staging_ready_suffix.size());
    if (middle.size() < stamp_length || !is_stamp(middle.substr(0, stamp_length))) {
        return std::nullopt;
    }
    return std::string(middle.substr(0, stamp_length));
}

// Returns the full paths of a folder's children, sorted so that every walk over a history folder
// meets them in one order. A folder that cannot be listed gives an empty list, not an error.
std::vector<fs::path> folder_entries(const fs::path& folder) {
    std::vector<fs::path> entries;
    if (const auto names = platform::list_folder(folder)) {
        for (const fs::path& name : *names) {
            entries.push_back(folder / name);
        }
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Turns platform::flush_folder's error string into a Result failure; callers use it to put renames
// in the folder on the disk before anything depends on them.
Result<void> flush(const fs::path& folder) {
    if (auto flushed = platform::flush_folder(folder); !flushed) {
        return fail(flushed.error());
    }
    return {};
}

// Moves one entry from history/<old> to history/<new>, renumbering it on a
// clash.
Result<fs::path> move_entry(const fs::path& entry, const EntryName& name, const fs::path& into) {
    // The name is rebuilt from its parsed parts, so the entry keeps its stamp, deleted mark and
    // clash number. Only when that name is taken in `into` does free_entry_path choose one. For
    // example, moving "<stamp> (2)" into a folder that holds "<stamp> (2)" but not "<stamp>" gives
    // "<stamp>".
    std::string base = name.stamp;
    if (name.deleted) {
        base += deleted_suffix;
    }
    fs::path target = into / path_from_utf8(base);
    if (name.clash > 1) {
        target = into / path_from_utf8(base + " (" + std::to_string(name.clash) + ")");
    }
    if (anything_at(target)) {
        target = free_entry_path(into, base);
    }
    if (auto moved = platform::rename_no_replace(entry, target); !moved) {
        return fail(moved.error());
    }
    return target;
}

// A ready folder left by a crash, for the stored save `stored`.
void finish_ready(const fs::path& ready, const std::string& stamp, const fs::path& stored) {
    const fs::path folder = ready.parent_path();
    // A missing stored save takes the ready state back under its own name. Each failure here is
    // only logged; nothing is returned to the start-up.
    if (!anything_at(stored)) {
        if (auto moved = platform::rename_no_replace(ready, stored); !moved) {
            log_line("sauvegarde interrompue non terminee: " + moved.error());
            return;
        }
        // The flush result is ignored: the stored save is already in place.
        [[maybe_unused]] auto flushed = flush(stored.parent_path());
        log_line("sauvegarde interrompue terminee: " + utf8_from_path(stored));
        return;
    }
    // The entry takes the stamp the ready name carried, with " (n)" added by free_entry_path when
    // an entry of that stamp already exists.
    const fs::path entry = free_entry_path(folder, stamp);
    if (auto moved = platform::rename_no_replace(ready, entry); !moved) {
        log_line("sauvegarde interrompue non terminee: " + moved.error());
        return;
    }
    [[maybe_unused]] auto flushed = flush(folder);
    log_history_entry(entry);
    // The new entry can push older ones outside the retention rule, so the folder is pruned as
    // after any new entry; a failure is only logged.
    if (auto pruned = prune_history(folder); !pruned) {
        log_failure("history", pruned.error());
    }
}

}  // namespace

HistoryClock set_history_clock(HistoryClock clock) {
    // std::exchange installs the new clock and returns the old one, so a test can put back what it
    // replaced.
    return std::exchange(installed_clock(), std::move(clock));
}

std::string history_stamp() {
    const HistoryClock& clock = installed_clock();
    const std::time_t now = clock ? clock() : std::time(nullptr);
    std::tm local{};
    // The GUI thread is the only caller; localtime's shared buffer is safe here.
    if (const std::tm* converted = std::localtime(&now)) {
        local = *converted;
    }
    // The 64-byte buffer holds the 19-character stamp with room to spare.
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return text;
}

fs::path history_folder(const Folders& folders) {
    return folders.var_launcher_path / path_from_utf8(history_folder_name);
}

fs::path history_of(const Folders& folders, std::string_view save_name) {
    return history_folder(folders) / path_from_utf8(save_name);
}

// Tries the bare base first, then numbers from 2 up: with "<base>" and "<base> (2)" taken, the
// result is "<base> (3)".
fs::path free_entry_path(const fs::path& folder, std::string_view base) {
    fs::path path = folder / path_from_utf8(base);
    for (int n = 2; anything_at(path); ++n) {
        path = folder / path_from_utf8(std::string(base) + " (" + std::to_string(n) + ")");
    }
    return path;
}

std::optional<EntryName> parse_entry_name(std::string_view name) {
    // The name must open with 19 stamp-shaped characters, then an optional " deleted", then either
    // nothing or " (n)".
    if (name.size() < stamp_length || !is_stamp(name.substr(0, stamp_length))) {
        return std::nullopt;
    }
    EntryName parsed{std::string(name.substr(0, stamp_length))};
    std::string_view rest = name.substr(stamp_length);
    if (rest.starts_with(deleted_suffix)) {
        parsed.deleted = true;
        rest.remove_prefix(deleted_suffix.size());
    }
    if (rest.empty()) {
        return parsed;
    }
    if (rest.size() < 4 || !rest.starts_with(" (") || !rest.ends_with(')')) {
        return std::nullopt;
    }
    // The number lies between " (" and ")". from_chars must consume all of it, and it must be 2 or
    // more with no leading zero. So "<stamp> (1)", "<stamp> (02)" and "<stamp> (x)" are refused,
    // and each clash number has only the spelling free_entry_path writes.
    const std::string_view number = rest.substr(2, rest.size() - 3);
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), parsed.clash);
    if (error != std::errc() || end != number.data() + number.size() || parsed.clash < 2 ||
        number.front() == '0') {
        return std::nullopt;
    }
    return parsed;
}

bool older_entry(const EntryName& a, const EntryName& b) {
    // Compares (stamp, clash, deleted) in that order. Stamps of one fixed-width shape, year first,
    // compare as text in time order, and false sorts before true, so a deleted entry follows a
    // plain one with the same stamp and clash.
    return std::tie(a.stamp, a.clash, a.deleted) < std::tie(b.stamp, b.clash, b.deleted);
}

std::optional<fs::path> newest_entry(const fs::path& folder) {
    // Names parse_entry_name refuses, such as the lock file and staging folders, are skipped; if
    // no name parses, the result is empty.
    std::optional<EntryName> newest_name;
    std::optional<fs::path> newest;
    for (const fs::path& path : folder_entries(folder)) {
        auto name = parse_entry_name(utf8_from_path(path.filename()));
        if (name && (!newest_name || older_entry(*newest_name, *name))) {
            newest_name = std::move(name);
            newest = path;
        }
    }
    return newest;
}

std::string next_entry_stamp(const fs::path& folder) {
    // The newest that is a date: one that is none cannot be counted on.
    std::optional<EntryName> newest;
    for (const fs::path& path : folder_entries(folder)) {
        auto name = parse_entry_name(utf8_from_path(path.filename()));
        if (name && stamp_seconds(name->stamp) && (!newest || older_entry(*newest, *name))) {
            newest = std::move(name);
        }
    }
    // The present stamp goes in together with the newest usable stamp, or with nothing when no
    // entry has one, and stamp_after chooses between them.
    return stamp_after(history_stamp(),
                       newest ? std::optional<std::string>(newest->stamp) : std::nullopt);
}

Result<void> prune_history(const fs::path& folder) {
    // `names` and `paths` are filled in step, so index i means the same entry in both and in
    // `kept`.
    std::vector<EntryName> names;
    std::vector<fs::path> paths;
    for (const fs::path& path : folder_entries(folder)) {
        if (auto name = parse_entry_name(utf8_from_path(path.filename()))) {
            names.push_back(std::move(*name));
            paths.push_back(path);
        }
    }
    // entries_to_keep judges every entry at the present stamp. The dropped ones are sorted oldest
    // first and cut to history_removals_per_prune, so with five surplus entries only the two
    // oldest go now.
    const std::vector<bool> kept = entries_to_keep(names, history_stamp());
    std::vector<std::size_t> oldest_first;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!kept[i]) {
            oldest_first.push_back(i);
        }
    }
    std::sort(oldest_first.begin(), oldest_first.end(),
              [&](std::size_t a, std::size_t b) { return older_entry(names[a], names[b]); });
    if (oldest_first.size() > history_removals_per_prune) {
        oldest_first.resize(history_removals_per_prune);
    }
    // Returns at the first failure; the remaining candidates are left for the next prune.
    for (const std::size_t i : oldest_first) {
        if (auto dropped = drop_state(folder, paths[i]); !dropped) {
            return dropped;
        }
    }
    return {};
}

Result<void> drop_state(const fs::path& folder, const fs::path& state) {
    fs::path discarded = state;
    // A state that is not directly in `folder` under a discard name is first renamed to a fresh
    // one. A leftover already under a discard name there is deleted where it stands.
    if (state.parent_path() != folder || !is_discard_name(utf8_from_path(state.filename()))) {
        discarded = fresh_discard_path(folder);
        if (auto renamed = platform::rename_no_replace(state, discarded); !renamed) {
            return fail("cannot remove " + quoted(state) + ": " + renamed.error());
        }
    }
    // Until the rename is on the disk, a power cut could bring the name
    // back over a folder that the delete has already emptied in part.
    if (auto flushed = flush(folder); !flushed) {
        return flushed;
    }
    return remove_tree(discarded);
}

void log_history_entry(const fs::path& entry) { log_line("historique: " + utf8_from_path(entry)); }

Result<void> copy_into_history(const fs::path& folder, const fs::path& entry) {
    // The copy goes to a fresh building name in the entry's folder. On any failure the partial
    // copy is removed, with that result ignored, and the error is returned, so the entry name is
    // only ever given to a whole copy.
    const fs::path building = fresh_building_path(entry.parent_path());
    if (auto copied = tree_copy(folder, building, CopyMode::new_only); !copied) {
        [[maybe_unused]] auto removed = remove_tree(building);
        return copied;
    }
    if (auto renamed = platform::rename_no_replace(building, entry); !renamed) {
        [[maybe_unused]] auto removed = remove_tree(building);
        return fail(renamed.error());
    }
    return {};
}

namespace {

// Moves `folder` into `entry`, a new path in a history folder: a rename
// where both lie on one file system, otherwise a copy and then a delete of
// the original, which stays whole when the copy fails. The original leaves
// its name before the delete, so that a delete cut short never leaves a
// part of it in the store under its name.
Result<void> move_into_history(const fs::path& folder, const fs::path& entry) {
    auto moved = platform::rename_no_replace(folder, entry);
    if (moved) {
        return flush(entry.parent_path());
    }
    // A rename that fails within one file system is returned as a failure; only a move across file
    // systems falls back to a copy.
    if (platform::same_file_system(folder, entry.parent_path())) {
        return fail(moved.error());
    }
    if (auto copied = copy_into_history(folder, entry); !copied) {
        return copied;
    }
    // The copy already stands whole in history before the original is touched. The original then
    // leaves its name, that rename is flushed, and only then is it deleted.
    const fs::path leaving = temporary_path_for(folder);
    if (auto renamed = platform::rename_no_replace(folder, leaving); !renamed) {
        return fail(renamed.error());
    }
    if (auto flushed = flush(folder.parent_path()); !flushed) {
        return flushed;
    }
    return remove_tree(leaving);
}

}  // namespace

Result<fs::path> keep_deleted_save(const Folders& folders, std::string_view name) {
    const fs::path stored = folders.Launcher_save_dir / path_from_utf8(name);
    const fs::path folder = history_of(folders, name);
    std::error_code error;
    // create_directories makes history and history/<name> as needed. An error, or a path that
    // exists but is not a folder, stops the Delete before the stored save is touched.
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder, error)) {
        return fail("cannot keep " + quoted(stored) + " in " + quoted(folder) + ": " +
                    (error ? error.message() : std::string("it is not a folder")));
    }
    // Not while another launcher saves back into it.
    auto locked = lock_history(folder, history_lock_patience);
    // `locked` keeps the lock until the function returns, so it covers the choice of stamp, the
    // move and the prune.
    if (!locked) {
        return fail("cannot keep " + quoted(stored) + " in " + quoted(folder) + ": " +
                    locked.error().message);
    }
    // next_entry_stamp keeps the deleted entry from sorting before an existing one;
    // free_entry_path adds " (n)" when that name is already used.
    const fs::path entry =
        free_entry_path(folder, next_entry_stamp(folder) + std::string(deleted_suffix));
    if (auto moved = move_into_history(stored, entry); !moved) {
        return fail("cannot keep " + quoted(stored) + " in " + quoted(folder) + ": " +
                    moved.error().message);
    }
    log_history_entry(entry);
    if (auto pruned = prune_history(folder); !pruned) {
        log_failure("history", pruned.error());
    }
    return entry;
}

void carry_history(const Folders& folders, std::string_view old_name, std::string_view new_name) {
    const fs::path from = history_of(folders, old_name);
    const fs::path into = history_of(folders, new_name);
    std::error_code error;
    // symlink_status stops a link under the old name from being followed. If the name has not
    // changed or there is no history under the old name, there is nothing to do.
    if (old_name == new_name || !fs::is_directory(fs::symlink_status(from, error))) {
        return;
    }
    // A change of case where the system ignores case: the same folder.
    if (fs::equivalent(from, into, error)) {
        return;
    }
    // When nothing stands under the new name, the whole folder is renamed at once, lock file and
    // staging folders included; a failure is only logged.
    if (!anything_at(into)) {
        if (auto moved = platform::rename_no_replace(from, into); !moved) {
            log_failure("history", Error{moved.error(), {}});
        }
        return;
    }
    // Otherwise only names parse_entry_name accepts are moved, one by one; the lock file and any
    // staging folders stay in the old folder.
    for (const fs::path& entry : folder_entries(from)) {
        const auto name = parse_entry_name(utf8_from_path(entry.filename()));
        if (!name) {
            continue;
        }
        if (auto moved = move_entry(entry, *name, into); !moved) {
            log_failure("history", moved.error());
        }
    }
    [[maybe_unused]] auto flushed = flush(into);
    // The removals go through the discard name, which a save-back into the
    // new name uses too.
    auto locked = lock_history(into, history_lock_patience);
    // The prune runs only when the lock was taken; `locked` keeps it until the function returns.
    if (!locked) {
        log_failure("history", locked.error());
    } else if (auto pruned = prune_history(into); !pruned) {
        log_failure("history", pruned.error());
    }
    // Only an emptied folder goes; anything else left in it stays.
    remove_empty_history(from);
}

fs::path staging_ready_path(const fs::path& folder, std::string_view stamp) {
    return folder / path_from_utf8("." + std::string(stamp) + std::string(staging_ready_suffix));
}

namespace {

// The first of "<base>", "<base> (2)", "<base> (3)"... in `folder` with
// nothing under it, once a leftover under it is removed.
fs::path fresh_staging_path(const fs::path& folder, std::string_view base) {
    // Unlike free_entry_path, a taken name is cleared by remove_tree when that works. The loop
    // moves on to " (n)" only when the removal fails, so usually the bare base comes back.
    fs::path path = folder / path_from_utf8(base);
    for (int n = 2; anything_at(path) && !remove_tree(path); ++n) {
        path = folder / path_from_utf8(std::string(base) + " (" + std::to_string(n) + ")");
    }
    return path;
}

}  // namespace

bool is_discard_name(std::string_view name) {
    if (!name.starts_with(staging_discard_name)) {
        return false;
    }
    const std::string_view rest = name.substr(staging_discard_name.size());
    // Any " (...)" ending is accepted without checking what is inside, so every name
    // fresh_discard_path can return is recognised.
    return rest.empty() || (rest.starts_with(" (") && rest.ends_with(')'));
}

fs::path fresh_discard_path(const fs::path& folder) {
    return fresh_staging_path(folder, staging_discard_name);
}

fs::path fresh_building_path(const fs::path& folder) {
    return fresh_staging_path(folder, staging_building_name);
}

Result<platform::FileLock> lock_history(const fs::path& folder,
                                        std::chrono::milliseconds patience) {
    // The lock is the file history_lock_name inside the folder. The FileLock is moved out to the
    // caller, who holds the lock for as long as it keeps the value.
    auto locked = platform::lock_file(folder / path_from_utf8(history_lock_name), patience);
    if (!locked) {
        return fail(locked.error());
    }
    return std::move(*locked);
}

void remove_empty_history(const fs::path& folder) {
    std::error_code error;
    const std::vector<fs::path> left = folder_entries(folder);
    // A lone lock file is deleted before the folder. fs::remove deletes only an empty directory
    // and reports anything else through `error`, which is ignored, so a folder holding anything
    // else stays.
    if (left.size() == 1 && left.front().filename() == path_from_utf8(history_lock_name)) {
        fs::remove(left.front(), error);
    }
    fs::remove(folder, error);
}

void finish_cut_save_backs(const Folders& folders) {
    std::error_code error;
    if (!fs::is_directory(history_folder(folders), error)) {
        return;
    }
    for (const fs::path& folder : folder_entries(history_folder(folders))) {
        // Links and anything that is not a folder are skipped, so the repair never follows a link
        // out of history.
        if (platform::is_link(folder) || !fs::is_directory(fs::symlink_status(folder, error))) {
            continue;
        }
        // Held: another launcher is in the middle of a save-back there, and
        // what lies there is its work, not a crash's. One that cannot be
        // locked at all is repaired as before.
        auto locked = platform::try_lock_file(folder / path_from_utf8(history_lock_name));
        // When the lock was taken here, `locked` keeps it through the entry loop below.
        if (locked && !*locked) {
            continue;
        }
        // The history folder's own name is the stored save's name, so it locates the stored save
        // in the save store.
        const fs::path stored = folders.Launcher_save_dir / folder.filename();
        for (const fs::path& entry : folder_entries(folder)) {
            const std::string name = utf8_from_path(entry.filename());
            // Building names match by prefix, so numbered leftovers go too. Ready names go to
            // finish_ready, and every other name, entries included, is left alone.
            if (name.starts_with(staging_building_name) || is_discard_name(name)) {
                if (auto removed = remove_tree(entry); !removed) {
                    log_failure("history", removed.error());
                }
            } else if (auto stamp = ready_stamp(name)) {
                finish_ready(entry, *stamp, stored);
            }
        }
    }
}

}  // namespace core
