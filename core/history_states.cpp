/*
 * Lists the kept states under history/ and restores one of them as a new stored save. states_in
 * reads one history folder: it drops work names and anything that is not a real folder, parses the
 * entry names and sorts newest first. list_history_names runs states_in over each name in the
 * arranged listing, keeps the names that have entries, and marks as deleted those with no folder
 * in saves/. restore_state checks that the state belongs to the name's folder, takes that folder's
 * lock, builds a copy with a marker under a staging or temporary name, renames it into saves/
 * without replacing, and flushes saves/.
 */
#include "core/history_states.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "core/anything_at.h"
#include "core/durable_file.h"
#include "core/history.h"
#include "core/log.h"
#include "core/marker.h"
#include "core/name_rule.h"
#include "core/remove_tree.h"
#include "core/tree_copy.h"
#include "core/utf8_path.h"
#include "core/work_names.h"
#include "platform/platform.h"

namespace core {

namespace fs = std::filesystem;

namespace {

// Links are refused before looking, and symlink_status never follows one; a status error reads as
// not a folder.
bool is_real_folder(const fs::path& path) {
    std::error_code error;
    return !platform::is_link(path) && fs::is_directory(fs::symlink_status(path, error));
}

EntryName name_of(const HistoryState& state) {
    return EntryName{state.stamp, state.deleted, state.clash};
}

Result<std::vector<HistoryState>> states_in(const fs::path& folder) {
    std::vector<HistoryState> states;
    // A name with no history folder yet gives an empty list, not an error.
    if (!anything_at(folder)) {
        return states;
    }
    const auto names = platform::list_folder(folder);
    if (!names) {
        return fail("cannot list " + quoted(folder) + ": " + names.error());
    }
    for (const fs::path& name : *names) {
        const std::string text = utf8_from_path(name);
        // Work names are tested before parsing, so a staging or discard folder never counts as an
        // entry even if its name would parse.
        auto entry = is_work_name(text) ? std::nullopt : parse_entry_name(text);
        if (entry && is_real_folder(folder / name)) {
            states.push_back(
                HistoryState{folder / name, std::move(entry->stamp), entry->deleted, entry->clash});
        }
    }
    // The arguments are swapped on purpose: a sorts before b when b is the older, which puts the
    // newest entry first.
    std::sort(states.begin(), states.end(), [](const HistoryState& a, const HistoryState& b) {
        return older_entry(name_of(b), name_of(a));
    });
    return states;
}

// The name a restored state gets in saves/, before " (n)".
std::string restored_name(std::string_view name, const std::string& stamp) {
    std::string base(name);
    std::replace(base.begin(), base.end(), '%', '_');
    return base + " " + stamp;
}

}  // namespace

Result<std::vector<HistoryName>> list_history_names(const Folders& folders) {
    const fs::path top = history_folder(folders);
    std::vector<HistoryName> found;
    if (!anything_at(top)) {
        return found;
    }
    auto names = platform::list_sub_folders(top);
    if (!names) {
        return fail("cannot list " + quoted(top) + ": " + names.error());
    }
    platform::arrange_listing(*names);
    for (std::string& name : *names) {
        if (is_work_name(name) || !check_name(name) ||
            !is_real_folder(top / path_from_utf8(name))) {
            continue;
        }
        const auto states = states_in(top / path_from_utf8(name));
        // A folder that cannot be listed, or that has no entries, is left out rather than failing
        // the whole listing.
        if (!states || states->empty()) {
            continue;
        }
        std::error_code error;
        // A folder of that name in saves/ means the stored save still exists; an error reads as
        // absent, so the name is shown as deleted.
        const bool stored =
            fs::is_directory(folders.Launcher_save_dir / path_from_utf8(name), error);
        found.push_back(HistoryName{std::move(name), !stored});
    }
    return found;
}

Result<std::vector<HistoryState>> list_history_states(const Folders& folders,
                                                      std::string_view name) {
    if (auto checked = check_name(name); !checked) {
        return std::unexpected(checked.error());
    }
    return states_in(history_of(folders, name));
}

Result<std::string> restore_state(const Folders& folders, std::string_view name,
                                  const HistoryState& state) {
    if (auto checked = check_name(name); !checked) {
        return std::unexpected(checked.error());
    }
    const fs::path folder = history_of(folders, name);
    // Only the filename of state.folder is used, and it is joined to this name's folder; the check
    // below refuses a state whose folder lies anywhere else.
    const fs::path entry = folder / state.folder.filename();
    const auto cannot = [&](const std::string& why) {
        return fail("cannot restore " + quoted(entry) + ": " + why);
    };
    const auto parsed = parse_entry_name(utf8_from_path(entry.filename()));
    if (state.folder.parent_path().lexically_normal() != folder.lexically_normal() || !parsed ||
        !is_real_folder(entry)) {
        return cannot("it is no entry of " + quoted(folder));
    }
    // The stamp of the folder restored, whatever the caller was told.
    const std::string base = restored_name(name, parsed->stamp);
    if (auto checked = check_name(base, NameUse::marker); !checked) {
        return cannot(checked.error().message);
    }
    // Taken only after all the name checks pass, and held while the copy is built and renamed.
    auto locked = lock_history(folder, history_lock_patience);
    if (!locked) {
        return cannot(locked.error().message);
    }
    // Gives the base name, or the base followed by " (2)", " (3)" and so on when that name is
    // taken.
    const fs::path target = free_entry_path(folders.Launcher_save_dir, base);
    const std::string new_name = utf8_from_path(target.filename());
    // Built where the start-up clears what a crash leaves: a staging name
    // of this history folder, whose lock is held; without a rename from
    // there into saves/, the temporary name beside the new stored save.
    const bool one_file_system = platform::same_file_system(folder, folders.Launcher_save_dir);
    const fs::path building =
        one_file_system ? fresh_building_path(folder) : temporary_path_for(target);
    // Removes the partial copy before reporting; a failed removal is ignored and the original
    // reason is returned.
    const auto give_up = [&](const std::string& why) {
        [[maybe_unused]] auto removed = remove_tree(building);
        return cannot(why);
    };
    // A temporary path beside the target may hold what an earlier attempt left, so it is cleared
    // first; if it cannot be cleared, nothing is started.
    if (!one_file_system && anything_at(building)) {
        if (auto removed = remove_tree(building); !removed) {
            return cannot(removed.error().message);
        }
    }
    if (auto copied = tree_copy(entry, building, CopyMode::new_only); !copied) {
        return give_up(as_copied_into(copied.error(), building, target).message);
    }
    // The marker goes in before the rename, so the stored save appears in saves/ already complete
    // with its marker.
    if (auto marked = write_marker(building, make_marker(new_name)); !marked) {
        return give_up(marked.error().message);
    }
    // If a stored save of that name has appeared since free_entry_path chose it, this fails
    // instead of overwriting it.
    if (auto placed = platform::rename_no_replace(building, target); !placed) {
        return give_up(placed.error());
    }
    // By now the stored save exists under its new name; a failed flush is reported as an error but
    // does not remove it.
    if (auto flushed = platform::flush_folder(folders.Launcher_save_dir); !flushed) {
        return fail("the restored " + quoted(target) +
                    " may not survive a power loss: " + flushed.error());
    }
    log_line("restauration de " + utf8_from_path(entry) + " dans la save (" + new_name + ")");
    return new_name;
}

}  // namespace core
