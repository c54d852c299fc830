#include "core/save_back.h"

#include <array>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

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

std::string quoted(const fs::path& path) { return "\"" + utf8_from_path(path) + "\""; }

// Whether anything, even a dangling link, lies at `path`.
bool anything_at(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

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
        if (fs::is_directory(fs::symlink_status(source / name, error))) {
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

// Removes a whole state that is no longer wanted. Only ever under the
// discard name: a removal cut short under the ready name would pass for a
// whole state at the next start-up.
void drop(const Places& places, const fs::path& folder) {
    const fs::path discarded = places.history / path_from_utf8(staging_discard_name);
    if (folder != discarded) {
        if (anything_at(discarded)) {
            discard(discarded);
        }
        if (!platform::rename_no_replace(folder, discarded)) {
            return;
        }
    }
    discard(discarded);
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

// history/ on another file system than the stored save: no rename can move
// a folder between them. The snapshot is copied first, then the live files
// go in one by one.
Result<std::optional<fs::path>> copy_back_across(const Places& places) {
    std::optional<fs::path> entry;
    if (!covers(places.live, places.stored)) {
        entry = free_entry_path(places.history, history_stamp());
        if (auto copied = copy_into_history(places.stored, *entry); !copied) {
            return std::unexpected(cannot_keep(places, copied.error().message));
        }
    }
    auto copied = tree_copy(places.live, places.stored, CopyMode::merge);
    if (entry) {
        if (!copied) {
            log_history_entry(*entry);
        }
        bound_history(places);
    }
    if (!copied) {
        return std::unexpected(copied.error());
    }
    return entry;
}

// Builds the new state of the stored save in history/<name>/ and returns
// its folder, under the ready name. The stored save is not touched.
Result<fs::path> stage_new_state(const Places& places, const std::string& stamp, bool& changed) {
    const fs::path building = places.history / path_from_utf8(staging_building_name);
    // Only a crash leaves one behind, and it is never more than a part.
    if (anything_at(building)) {
        if (auto removed = remove_tree(building); !removed) {
            return std::unexpected(cannot_keep(places, removed.error().message));
        }
    }
    if (auto linked = link_tree(places.stored, building); !linked) {
        discard(building);
        if (auto copied = tree_copy(places.stored, building, CopyMode::new_only); !copied) {
            discard(building);
            return std::unexpected(cannot_keep(places, copied.error().message));
        }
    }
    if (auto copied = tree_copy(places.live, building, CopyMode::merge); !copied) {
        discard(building);
        return std::unexpected(copied.error());
    }
    changed = !covers(building, places.stored);
    const fs::path ready = free_ready_path(places.history, stamp);
    if (auto renamed = platform::rename_no_replace(building, ready); !renamed) {
        discard(building);
        return std::unexpected(cannot_keep(places, renamed.error()));
    }
    if (auto flushed = platform::flush_folder(places.history); !flushed) {
        drop(places, ready);
        return std::unexpected(cannot_keep(places, flushed.error()));
    }
    return ready;
}

// Puts the earlier state, now at `old_place`, where it belongs: the entry
// `entry` when it differs from the new state, otherwise nowhere.
Result<std::optional<fs::path>> settle_earlier_state(const Places& places,
                                                     const fs::path& old_place,
                                                     const std::optional<fs::path>& entry) {
    if (!entry) {
        drop(places, old_place);
        return std::nullopt;
    }
    // Left unflushed: should a power loss undo this rename, the start-up
    // finds the ready name beside the stored save and makes it this entry.
    if (old_place != *entry) {
        if (auto renamed = platform::rename_no_replace(old_place, *entry); !renamed) {
            return fail("the earlier state of " + quoted(places.stored) + " stays in " +
                        quoted(old_place) + ": " + renamed.error());
        }
    }
    bound_history(places);
    return entry;
}

// The outcome once the new state is in: a failed flush of the save store
// only means the swap may not survive a power loss, told all the same, once
// the earlier state is settled.
Result<std::optional<fs::path>> settled(const std::expected<void, std::string>& flushed,
                                        Result<std::optional<fs::path>> outcome) {
    if (outcome && !flushed) {
        return fail(flushed.error());
    }
    return outcome;
}

}  // namespace

Result<std::optional<fs::path>> copy_back(const Folders& folders, std::string_view name) {
    const Places places{folders.save_appdata_local,
                        folders.Launcher_save_dir / path_from_utf8(name),
                        history_of(folders, name)};
    std::error_code error;
    // A stored save made anew has no earlier state; a file or a link where
    // its folder belongs fails or is followed by the copy as it always was.
    if (!fs::is_directory(fs::symlink_status(places.stored, error))) {
        if (auto copied = tree_copy(places.live, places.stored, CopyMode::merge); !copied) {
            return std::unexpected(copied.error());
        }
        return std::nullopt;
    }
    fs::create_directories(places.history, error);
    if (error || !fs::is_directory(places.history, error)) {
        return std::unexpected(
            cannot_keep(places, error ? error.message() : std::string("it is not a folder")));
    }
    if (!platform::same_file_system(places.stored, places.history)) {
        return copy_back_across(places);
    }

    const std::string stamp = history_stamp();
    bool changed = false;
    auto ready = stage_new_state(places, stamp, changed);
    if (!ready) {
        return std::unexpected(ready.error());
    }
    const std::optional<fs::path> entry =
        changed ? std::optional(free_entry_path(places.history, stamp)) : std::nullopt;
    const fs::path discarded = places.history / path_from_utf8(staging_discard_name);
    if (anything_at(discarded)) {
        discard(discarded);
    }

    auto exchanged = platform::exchange_folders(*ready, places.stored);
    if (!exchanged) {
        drop(places, *ready);
        return std::unexpected(cannot_keep(places, exchanged.error()));
    }
    if (*exchanged) {
        const auto flushed = platform::flush_folder(folders.Launcher_save_dir);
        return settled(flushed, settle_earlier_state(places, *ready, entry));
    }

    // Two renames. A crash between them leaves no stored save beside the
    // ready state, which the start-up then puts in place.
    const fs::path old_place = entry ? *entry : discarded;
    if (auto moved = platform::rename_no_replace(places.stored, old_place); !moved) {
        drop(places, *ready);
        return std::unexpected(cannot_keep(places, moved.error()));
    }
    if (auto moved = platform::rename_no_replace(*ready, places.stored); !moved) {
        if (platform::rename_no_replace(old_place, places.stored)) {
            drop(places, *ready);
        }
        return fail("cannot put the new state of " + quoted(places.stored) +
                    " in place: " + moved.error());
    }
    const auto flushed = platform::flush_folder(folders.Launcher_save_dir);
    return settled(flushed, settle_earlier_state(places, old_place, entry));
}

}  // namespace core
