#include "core/save_back.h"

#include <array>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/anything_at.h"
#include "core/durable_file.h"
#include "core/history.h"
#include "core/log.h"
#include "core/remove_tree.h"
#include "core/tree_copy.h"
#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

namespace fs = std::filesystem;

namespace {

std::expected<std::vector<fs::path>, std::string> names_in(const fs::path& folder) {
    auto names = platform::list_folder(folder);
    if (names) {
        std::erase_if(*names, [](const fs::path& name) { return is_temporary_name(name); });
    }
    return names;
}

// Gives `destination` every file of `source` as a hard link, in folders of
// its own with the source folders' permission bits and times. Nothing is
// written into the linked files themselves: they are the source's. The top
// folder is left unflushed: the copy of the live files into it flushes it.
Result<void> link_tree(const fs::path& source, const fs::path& destination, bool top = true) {
    std::error_code error;
    const fs::file_status status = fs::status(source, error);
    // Read before the listing, which moves the folder's access time.
    auto times = platform::read_file_times(source);
    if (error || !times) {
        return fail("cannot read " + quoted(source) + ": " +
                    (error ? error.message() : times.error()));
    }
    const auto names = names_in(source);
    if (!names) {
        return fail("cannot list " + quoted(source) + ": " + names.error());
    }
    if (!fs::create_directory(destination, error) || error) {
        return fail("cannot create " + quoted(destination) + ": " +
                    (error ? error.message() : std::string("it exists already")));
    }
    for (const fs::path& name : *names) {
        // A link is linked as it is, never walked into: hard links cannot
        // reach through it, and where the system cannot link a link (a
        // junction), the copy that follows a failure goes through it.
        if (!platform::is_link(source / name) &&
            fs::is_directory(fs::symlink_status(source / name, error))) {
            if (auto linked = link_tree(source / name, destination / name, false); !linked) {
                return linked;
            }
            continue;
        }
        fs::create_hard_link(source / name, destination / name, error);
        if (error) {
            return fail("cannot link " + quoted(source / name) + ": " + error.message());
        }
    }
    fs::permissions(destination, status.permissions() & fs::perms::mask, error);
    if (error) {
        return fail("cannot set the permissions of " + quoted(destination) + ": " +
                    error.message());
    }
    if (auto set = platform::write_file_times(destination, *times); !set) {
        return fail(set.error());
    }
    if (!top) {
        if (auto flushed = platform::flush_folder(destination); !flushed) {
            return fail(flushed.error());
        }
    }
    return {};
}

bool same_bytes(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) {
        return true;
    }
    const auto size_a = fs::file_size(a, error);
    if (error || size_a != fs::file_size(b, error) || error) {
        return false;
    }
    std::ifstream in_a(a, std::ios::binary);
    std::ifstream in_b(b, std::ios::binary);
    std::array<char, 1 << 16> buffer_a{};
    std::array<char, 1 << 16> buffer_b{};
    while (in_a && in_b) {
        in_a.read(buffer_a.data(), buffer_a.size());
        in_b.read(buffer_b.data(), buffer_b.size());
        if (in_a.gcount() != in_b.gcount() ||
            !std::equal(buffer_a.begin(), buffer_a.begin() + in_a.gcount(), buffer_b.begin())) {
            return false;
        }
    }
    return in_a.eof() && in_b.eof();
}

// Whether every file and folder of `from` is in `in` with the same bytes,
// links followed as the tree copy follows them. Anything that cannot be
// read counts as a difference: a doubt keeps a snapshot.
bool covers(const fs::path& from, const fs::path& in) {
    const auto names = names_in(from);
    if (!names) {
        return false;
    }
    std::error_code error;
    for (const fs::path& name : *names) {
        const fs::file_status kind = fs::status(from / name, error);
        if (error) {
            return false;
        }
        const fs::file_status other = fs::status(in / name, error);
        if (error || kind.type() != other.type()) {
            return false;
        }
        if (fs::is_directory(kind)
                ? !covers(from / name, in / name)
                : !fs::is_regular_file(kind) || !same_bytes(from / name, in / name)) {
            return false;
        }
    }
    return true;
}

void discard(const fs::path& folder) { [[maybe_unused]] auto removed = remove_tree(folder); }

fs::path free_ready_path(const fs::path& folder, const std::string& stamp) {
    fs::path ready = staging_ready_path(folder, stamp);
    for (int n = 2; anything_at(ready); ++n) {
        ready = staging_ready_path(folder, stamp + " (" + std::to_string(n) + ")");
    }
    return ready;
}

struct Places {
    fs::path live;
    fs::path stored;
    fs::path history;  // history/<name>
};

// A removal cut short under the ready name would pass for a whole state at
// the next start-up. A state that cannot be dropped stays whole where it
// is; under the ready name, the start-up makes it an entry.
void drop(const Places& places, const fs::path& folder) {
    [[maybe_unused]] auto dropped = drop_state(places.history, folder);
}

// The new state is in by now: a failure to remove old entries is told but
// does not fail the save-back.
void bound_history(const Places& places) {
    if (auto pruned = prune_history(places.history); !pruned) {
        log_failure("history", pruned.error());
    }
}

Error cannot_keep(const Places& places, std::string why) {
    return Error{"cannot keep the earlier state of " + quoted(places.stored) + " in " +
                     quoted(places.history) + ": " + std::move(why),
                 {}};
}

// The same for a copy of the stored save that failed, keeping the files it
// names: one another program held makes the save-back worth a later try.
Error cannot_keep(const Places& places, const Error& copy) {
    Error error = cannot_keep(places, copy.message);
    error.files = copy.files;
    error.held = copy.held;
    return error;
}

// Whether the newest entry already holds the stored save as it is: the
// case of a save-back tried again while another program holds a file, whose
// earlier tries kept the state and left the stored save as it is now.
bool kept_already(const Places& places) {
    const std::optional<fs::path> newest = newest_entry(places.history);
    return newest && covers(places.stored, *newest) && covers(*newest, places.stored);
}

// Copies the live files into the stored save file by file, after its
// earlier state has been copied into history: for history/ on another file
// system than the stored save, which no rename can cross, and for a swap
// that cannot be made. A crash in the middle leaves some files old and some
// new, each of them whole.
Result<CopiedBack> copy_back_file_by_file(const Places& places, const std::string& stamp) {
    CopiedBack outcome;
    if (!covers(places.live, places.stored) && !kept_already(places)) {
        outcome.entry = free_entry_path(places.history, stamp);
        if (auto copied = copy_into_history(places.stored, *outcome.entry); !copied) {
            return std::unexpected(cannot_keep(places, copied.error()));
        }
    }
    if (auto copied = tree_copy(places.live, places.stored, CopyMode::merge); !copied) {
        if (!outcome.entry && copied.error().files.empty()) {
            return std::unexpected(copied.error());
        }
        outcome.incomplete = copied.error();
    }
    if (outcome.entry) {
        bound_history(places);
    }
    return outcome;
}

// The new state, assembled in history/<name>/ under the building name.
struct Staged {
    fs::path folder;
    bool changed = false;
    std::optional<Error> incomplete;
};

// Builds the new state of the stored save beside its history. The stored
// save is not touched. Fails when the state cannot be built whole: a stored
// file that cannot be linked or copied, no room, an I/O error.
Result<Staged> stage_new_state(const Places& places) {
    // The lock is held: a building folder left here can only be a crash's,
    // never more than a part.
    const fs::path building = fresh_building_path(places.history);
    if (auto linked = link_tree(places.stored, building); !linked) {
        discard(building);
        if (auto copied = tree_copy(places.stored, building, CopyMode::new_only); !copied) {
            discard(building);
            return std::unexpected(cannot_keep(places, copied.error()));
        }
    }
    Staged staged{building, false, std::nullopt};
    if (auto copied = tree_copy(places.live, building, CopyMode::merge); !copied) {
        // A file that fails keeps the stored version linked in above; a
        // failure of the copy as a whole, or of the file system under it,
        // leaves no state worth swapping in.
        if (copied.error().files.empty() || copied.error().destination_failed) {
            discard(building);
            return std::unexpected(as_copied_into(copied.error(), building, places.stored));
        }
        staged.incomplete = as_copied_into(copied.error(), building, places.stored);
    }
    staged.changed = !covers(building, places.stored);
    return staged;
}

// Puts the earlier state, now at `old_place`, where it belongs: the entry
// `entry` when it differs from the new state, otherwise nowhere. The new
// state is in by now, so a failure here is told in a line and the
// save-back still succeeds; the start-up makes a state left under the ready
// name an entry.
std::optional<fs::path> settle_earlier_state(const Places& places, const fs::path& old_place,
                                             const std::optional<fs::path>& entry) {
    if (!entry) {
        drop(places, old_place);
        return std::nullopt;
    }
    // Left unflushed: should a power loss undo this rename, the start-up
    // finds the ready name beside the stored save and makes it this entry.
    if (old_place != *entry) {
        if (auto renamed = platform::rename_no_replace(old_place, *entry); !renamed) {
            log_failure("history",
                        Error{"the earlier state of " + quoted(places.stored) + " stays in " +
                                  quoted(old_place) + ": " + renamed.error(),
                              {}});
            return std::nullopt;
        }
    }
    bound_history(places);
    return entry;
}

// Why the swap could not be made, having changed nothing; nothing when it
// was made.
using NoSwap = std::optional<std::string>;

// Swaps the ready state in for the stored save; the earlier state is then
// settled. When the folders cannot be moved (a program holds a file inside
// one open), nothing changes and the answer says why.
Result<NoSwap> swap_in(const Places& places, const Folders& folders, const fs::path& ready,
                       const std::optional<fs::path>& entry, CopiedBack& outcome) {
    auto exchanged = platform::exchange_folders(ready, places.stored);
    if (!exchanged) {
        return NoSwap(exchanged.error());
    }
    if (*exchanged) {
        const auto flushed = platform::flush_folder(folders.Launcher_save_dir);
        outcome.entry = settle_earlier_state(places, ready, entry);
        if (!flushed) {
            return fail(flushed.error());
        }
        return NoSwap();
    }

    // Two renames. A crash between them leaves no stored save beside the
    // ready state, which the start-up then puts in place.
    const fs::path old_place = entry ? *entry : fresh_discard_path(places.history);
    if (auto moved = platform::rename_no_replace(places.stored, old_place); !moved) {
        return NoSwap(moved.error());
    }
    if (auto moved = platform::rename_no_replace(ready, places.stored); !moved) {
        if (platform::rename_no_replace(old_place, places.stored)) {
            return NoSwap(moved.error());
        }
        return fail("cannot put the new state of " + quoted(places.stored) +
                    " in place: " + moved.error());
    }
    const auto flushed = platform::flush_folder(folders.Launcher_save_dir);
    outcome.entry = settle_earlier_state(places, old_place, entry);
    if (!flushed) {
        return fail(flushed.error());
    }
    return NoSwap();
}

}  // namespace

Result<CopiedBack> copy_back(const Folders& folders, std::string_view name) {
    const Places places{folders.save_appdata_local,
                        folders.Launcher_save_dir / path_from_utf8(name),
                        history_of(folders, name)};
    std::error_code error;
    // A stored save made anew has no earlier state, and one that is a link
    // (or a junction) is written through into its target, as it always was;
    // a file where its folder belongs fails the copy.
    if (platform::is_link(places.stored) ||
        !fs::is_directory(fs::symlink_status(places.stored, error))) {
        if (auto copied = tree_copy(places.live, places.stored, CopyMode::merge); !copied) {
            return std::unexpected(copied.error());
        }
        return CopiedBack{};
    }
    fs::create_directories(places.history, error);
    if (error || !fs::is_directory(places.history, error)) {
        return std::unexpected(
            cannot_keep(places, error ? error.message() : std::string("it is not a folder")));
    }
    const auto locked = lock_history(places.history, history_lock_patience);
    if (!locked) {
        return std::unexpected(cannot_keep(places, locked.error().message));
    }
    const std::string stamp = next_entry_stamp(places.history);
    if (!platform::same_file_system(places.stored, places.history)) {
        return copy_back_file_by_file(places, stamp);
    }

    auto staged = stage_new_state(places);
    if (!staged) {
        return std::unexpected(staged.error());
    }
    const fs::path ready = free_ready_path(places.history, stamp);
    CopiedBack outcome{std::nullopt, staged->incomplete};
    NoSwap no_swap;
    if (auto renamed = platform::rename_no_replace(staged->folder, ready); !renamed) {
        discard(staged->folder);
        no_swap = renamed.error();
    } else if (auto flushed = platform::flush_folder(places.history); !flushed) {
        drop(places, ready);
        return std::unexpected(cannot_keep(places, flushed.error()));
    } else {
        const std::optional<fs::path> entry =
            staged->changed ? std::optional(free_entry_path(places.history, stamp)) : std::nullopt;
        auto swapped = swap_in(places, folders, ready, entry, outcome);
        if (!swapped) {
            return std::unexpected(swapped.error());
        }
        if (!*swapped) {
            return outcome;
        }
        drop(places, ready);
        no_swap = std::move(*swapped);
    }
    // The folders could not be moved: the stored save is written file by
    // file instead, so that the progress lands all the same.
    log_line("pas d'echange de dossiers (" + *no_swap + "): copie fichier par fichier dans " +
             quoted(places.stored));
    return copy_back_file_by_file(places, stamp);
}

}  // namespace core
