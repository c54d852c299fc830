#include "core/save_swap.h"

#include <optional>
#include <string>
#include <system_error>

#include "core/anything_at.h"
#include "core/durable_file.h"
#include "core/file_failure.h"
#include "core/history.h"
#include "core/log.h"
#include "core/marker.h"
#include "core/name_rule.h"
#include "core/remove_tree.h"
#include "core/save_back.h"
#include "core/tree_copy.h"
#include "core/utf8_path.h"
#include "core/whole_file.h"
#include "platform/platform.h"

namespace core {

namespace {

std::filesystem::path in_folder(const std::filesystem::path& folder, std::string_view name) {
    return folder / path_from_utf8(name);
}

void log_folders(const Folders& folders) {
    log_line("Dossier LOCAL UNDERTALE: " + utf8_from_path(folders.save_appdata_local));
    log_line("les Save du Launcher se trouve a " + utf8_from_path(folders.Launcher_save_dir));
}

// Whether the live file0 is already held, byte for byte, by the stored save
// that the live marker names.
bool live_progress_is_stored(const Folders& folders) {
    auto named = read_marker_name(folders.save_appdata_local);
    if (!named || !check_name(*named)) {
        return false;
    }
    // A file0 that cannot be read on either side counts as not held.
    const auto live = read_whole_file(in_folder(folders.save_appdata_local, game_save_file_name));
    const auto stored = read_whole_file(
        in_folder(in_folder(folders.Launcher_save_dir, *named), game_save_file_name));
    return live && stored && *live == *stored;
}

// Whether the launch of the stored save `launched` deletes or overwrites the
// live entry `relative`: file0 and undertale.ini, which it deletes, and
// whatever the stored save has under the same name, which its copy
// replaces. The marker is not counted: a backup gets one of its own.
bool touched_by_launch(const std::filesystem::path& relative,
                       const std::filesystem::path& launched) {
    if (relative.empty() || relative == ".") {
        return true;
    }
    if (relative == path_from_utf8(marker_file_name)) {
        return false;
    }
    return relative == path_from_utf8(game_save_file_name) ||
           relative == path_from_utf8(game_summary_file_name) || anything_at(launched / relative);
}

// Whether a backup that failed to copy `error`'s files still holds all that
// the launch of `launched` deletes or overwrites.
bool holds_what_the_launch_touches(const Error& error, const std::filesystem::path& live,
                                   const std::filesystem::path& launched) {
    if (error.files.empty() || error.destination_failed) {
        return false;
    }
    for (const std::filesystem::path& file : error.files) {
        if (touched_by_launch(file.lexically_relative(live), launched)) {
            return false;
        }
    }
    return true;
}

// Where a backup is built before it goes into the save store under its
// name, so that a half-made one never stands there: in the history folder of
// that name, under its lock, where the start-up removes what a crash left.
// Where history/ cannot serve (not a folder, another file system), under
// the temporary name beside its place.
struct BackupSite {
    std::filesystem::path building;
    std::filesystem::path history;  // empty when unused
    std::optional<platform::FileLock> lock;

    // Leaves no trace in history/ once the backup is in its place or given
    // up: the folders made for it go again when nothing else is in them.
    void clear() {
        lock.reset();
        if (!history.empty()) {
            remove_empty_history(history);
            std::error_code ignored;
            std::filesystem::remove(history.parent_path(), ignored);
        }
    }
};

BackupSite backup_site(const Folders& folders, const std::filesystem::path& backup) {
    const std::filesystem::path history = history_of(folders, utf8_from_path(backup.filename()));
    std::error_code error;
    std::filesystem::create_directories(history, error);
    if (!error && std::filesystem::is_directory(history, error) &&
        platform::same_file_system(history, folders.Launcher_save_dir)) {
        if (auto locked = lock_history(history, history_lock_patience)) {
            return {fresh_building_path(history), history, std::move(*locked)};
        }
    }
    return {temporary_path_for(backup), {}, std::nullopt};
}

// A launch deletes the live file0 and replaces what the launched stored save
// also has. Progress that no stored save holds (the game was played without
// the launcher, or while it was closed) is first kept as a stored save of its
// own, so Run can never lose it. An entry the launch leaves alone that
// cannot be copied (a link to nothing, a pipe) does not refuse the launch;
// it is named in a line.
Result<void> keep_unstored_progress(const Folders& folders, const std::filesystem::path& launched) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(
            in_folder(folders.save_appdata_local, game_save_file_name), error) ||
        live_progress_is_stored(folders)) {
        return {};
    }
    const std::filesystem::path backup =
        free_entry_path(folders.Launcher_save_dir, "backup " + history_stamp());
    const std::string name = utf8_from_path(backup.filename());
    log_line("la save actuelle n'est dans aucune save du Launcher: copie dans (" + name + ")");

    BackupSite site = backup_site(folders, backup);
    const auto give_up = [&](const std::string& why) {
        [[maybe_unused]] auto removed = remove_tree(site.building);
        site.clear();
        return fail("cannot keep the live save as \"" + name + "\": " + why);
    };
    if (anything_at(site.building)) {
        if (auto removed = remove_tree(site.building); !removed) {
            return give_up(removed.error().message);
        }
    }
    if (auto copied = tree_copy(folders.save_appdata_local, site.building, CopyMode::new_only);
        !copied) {
        const Error told = as_copied_into(copied.error(), site.building, backup);
        if (!holds_what_the_launch_touches(told, folders.save_appdata_local, launched)) {
            return give_up(told.message);
        }
        log_line(told.message + "; the launch goes on: it leaves these in the live save folder");
    }
    if (auto marked = write_marker(site.building, make_marker(name)); !marked) {
        return give_up(marked.error().message);
    }
    if (auto placed = platform::rename_no_replace(site.building, backup); !placed) {
        return give_up(placed.error());
    }
    // The launch deletes the live file0 next: the backup must be on the disk
    // under its name first, or a power loss could take both.
    if (auto flushed = platform::flush_folder(folders.Launcher_save_dir); !flushed) {
        return fail("cannot keep the live save as \"" + name + "\": " + flushed.error());
    }
    site.clear();
    return {};
}

// After a launch the live marker must name the launched stored save, or the
// game's save-backs would go into whatever stored save it names instead.
Result<void> tie_live_folder(const Folders& folders, std::string_view save_name) {
    auto named = read_marker_name(folders.save_appdata_local);
    if (named && *named == save_name) {
        return {};
    }
    log_line("Fennowick.ini ne nomme pas la save lancee: ecrit pour (" + std::string(save_name) +
             ")");
    auto written = write_marker(folders.save_appdata_local, make_marker(save_name));
    // A name the marker cannot carry (blanks at its ends, say) would read
    // back as another save's name.
    if (written && read_marker_name(folders.save_appdata_local) == save_name) {
        return {};
    }
    if (written) {
        written = fail("the marker cannot carry the name \"" + std::string(save_name) + "\"");
    }
    // No marker at all is safe: save-backs then copy nothing.
    if (auto removed =
            platform::remove_entry(in_folder(folders.save_appdata_local, marker_file_name));
        !removed) {
        return fail("cannot tie the live save folder to \"" + std::string(save_name) +
                    "\": " + written.error().message + "; " + failure_reason(removed.error()));
    }
    return {};
}

// A file another program holds open (a virus scanner right after the
// game wrote it) is tried again for about a second; held longer, the
// launch fails here, and nothing is lost: what no stored save holds has
// been kept as a backup first.
Result<void> remove_live_file(const Folders& folders, std::string_view name) {
    const std::filesystem::path path = in_folder(folders.save_appdata_local, name);
    const auto removed = platform::remove_entry(path);
    if (!removed || !*removed) {
        return fail("cannot delete " + utf8_from_path(path) + ": " +
                    (removed ? std::string("no such file") : failure_reason(removed.error())));
    }
    return {};
}

}  // namespace

Result<void> run_undertale(const Folders& folders, std::string_view save_name,
                           std::string_view version_name, const SoundPlayer& sound_play) {
    log_folders(folders);
    log_line("jeux lancer sur la save (" + std::string(save_name) + ")");
    if (auto checked = check_existing_entry(folders.Launcher_save_dir, save_name); !checked) {
        return checked;
    }
    if (auto checked = check_name(version_name); !checked) {
        return checked;
    }
    const std::filesystem::path stored = in_folder(folders.Launcher_save_dir, save_name);
    if (auto kept = keep_unstored_progress(folders, stored); !kept) {
        return kept;
    }

    Result<void> copied;
    std::error_code error;
    if (std::filesystem::is_regular_file(in_folder(folders.save_appdata_local, game_save_file_name),
                                         error)) {
        if (auto removed = remove_live_file(folders, game_save_file_name); !removed) {
            return removed;
        }
        if (auto removed = remove_live_file(folders, game_summary_file_name); !removed) {
            return removed;
        }
        log_line("copie de la save selectioner dans le LOCAL UNDERTALE");
        copied = tree_copy(stored, folders.save_appdata_local, CopyMode::merge);
    } else {
        copied = tree_copy(stored, folders.save_appdata_local, CopyMode::merge);
        if (copied) {
            log_line("no save found to be deleted");
        }
    }
    // Even a copy that failed half-way may have brought a marker in.
    auto tied = tie_live_folder(folders, save_name);
    if (!copied) {
        return copied;
    }
    if (!tied) {
        return tied;
    }

    const std::filesystem::path executable =
        in_folder(in_folder(folders.Launcher_version_dir, version_name), game_executable_name);
    if (auto started = platform::start_executable(executable); !started) {
        return fail(started.error());
    }
    if (sound_play) {
        sound_play(in_folder(folders.var_launcher_path, start_sound_name));
    }
    return {};
}

Result<void> save(const Folders& folders) {
    log_line("saving..");
    log_folders(folders);
    log_line("recherche du nom de la save dans le fichier Fennowick.ini");
    const std::filesystem::path marker = in_folder(folders.save_appdata_local, marker_file_name);
    std::error_code error;
    if (!anything_at(marker)) {
        log_line("Fichier .ini pas ouvert :" + utf8_from_path(marker));
        return {};
    }
    auto name = read_marker_name(folders.save_appdata_local);
    if (!name) {
        return fail("cannot read the save's name in " + utf8_from_path(marker) + ": " +
                    name.error().message);
    }
    log_line("sauvegarde la save de LOCAL UNDERTALE au Laucher");
    if (auto checked = check_name(*name); !checked) {
        return checked;
    }
    log_line("copie");
    auto copied = copy_back(folders, *name);
    if (!copied) {
        return std::unexpected(copied.error());
    }
    // Every other file went in; the ones named kept their stored version.
    if (!copied->incomplete) {
        log_line("sauvegarde dans LOCAL UNDERTALE (" + *name + ")");
    }
    if (copied->entry) {
        log_history_entry(*copied->entry);
    }
    if (copied->incomplete) {
        return std::unexpected(std::move(*copied->incomplete));
    }
    return {};
}

}  // namespace core
