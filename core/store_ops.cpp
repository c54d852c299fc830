/*
 * Every store action builds its path as store/name, logs it, checks the names, then acts. The two
 * deletes share entry_to_delete and the two renames share rename_entry, so versions and saves
 * differ only in log text, name rule and what follows. For saves, a delete goes to
 * keep_deleted_save instead of remove_tree, and a rename goes on to carry history and rewrite the
 * marker's Info name. Creating a save refuses any existing entry or link first and writes the
 * marker last.
 */
#include "core/store_ops.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/anything_at.h"
#include "core/durable_file.h"
#include "core/history.h"
#include "core/ini.h"
#include "core/log.h"
#include "core/marker.h"
#include "core/name_rule.h"
#include "core/remove_tree.h"
#include "core/rename_folder.h"
#include "core/tree_copy.h"
#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

namespace fs = std::filesystem;

namespace {

// The checks of a delete; returns the folder to delete.
Result<fs::path> entry_to_delete(const fs::path& store, std::string_view name,
                                 std::string first_line) {
    // Logged before any check, so a refused delete still leaves both lines in the log.
    const fs::path folder = store / path_from_utf8(name);
    log_line(first_line);
    log_line(utf8_from_path(folder));
    if (auto checked = check_existing_entry(store, name); !checked) {
        return std::unexpected(checked.error());
    }
    // The entry itself must be a real folder: deleting through a link would
    // empty whatever it points at, which may lie outside the store.
    if (platform::is_link(folder)) {
        return fail(quoted(folder) + " is a link; it is not deleted");
    }
    return folder;
}

// What lies at the new name of a rename.
enum class RenameTarget {
    free,
    same_entry,  // the entry itself: the same name, or where case is ignored another spelling
    taken,
};

Result<RenameTarget> look_at_target(const fs::path& source, const fs::path& target,
                                    bool same_name) {
    // symlink_status looks at the target itself, not at where a link leads; a missing target is no
    // error, and any other read failure ends the rename.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(target, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return fail("cannot read " + quoted(target) + ": " + error.message());
    }
    // A link counts as present even when it dangles, so a link at the new name makes it taken,
    // never free.
    const bool link = platform::is_link(target);
    if (!link && !fs::exists(status)) {
        return RenameTarget::free;
    }
    // Only an identical name, or a file system that ignores case, can make the target the entry
    // itself; otherwise anything there is taken. Example: "Save" to "save" where case is ignored
    // reaches equivalent, which finds the same folder.
    if (link || !(same_name || platform::names_ignore_case())) {
        return RenameTarget::taken;
    }
    const bool same_entry = fs::equivalent(source, target, error);
    if (error) {
        return fail("cannot compare " + quoted(source) + " with " + quoted(target) + ": " +
                    error.message());
    }
    return same_entry ? RenameTarget::same_entry : RenameTarget::taken;
}

Result<fs::path> rename_entry(const fs::path& store, std::string_view old_name,
                              std::string_view new_name, NameUse new_name_use) {
    const fs::path source = store / path_from_utf8(old_name);
    const fs::path target = store / path_from_utf8(new_name);
    log_line("renaming..");
    log_line("rename " + utf8_from_path(source) + " to " + utf8_from_path(target));
    if (auto checked = check_existing_entry(store, old_name); !checked) {
        return std::unexpected(checked.error());
    }
    if (auto checked = check_name(new_name, new_name_use); !checked) {
        return std::unexpected(checked.error());
    }
    // A byte comparison, so "a" and "A" are not the same name here.
    const auto found = look_at_target(source, target, old_name == new_name);
    if (!found) {
        return std::unexpected(found.error());
    }
    Result<void> renamed;
    switch (*found) {
        case RenameTarget::taken:
            return fail(quoted(target) + " already exists");
        // With an identical name nothing is done: `renamed` stays an empty success and the target
        // is returned. Another spelling goes through respell_folder instead of rename_folder.
        case RenameTarget::same_entry:
            if (old_name != new_name) {
                renamed = respell_folder(source, target);
            }
            break;
        case RenameTarget::free:
            renamed = rename_folder(source, target);
            break;
    }
    if (!renamed) {
        return std::unexpected(renamed.error());
    }
    return target;
}

// Exact, case-sensitive match on section names; the first match is enough.
bool has_section(const IniDocument& document, std::string_view name) {
    for (const IniSection& section : document.sections) {
        if (section.name == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

Result<void> delete_version(const Folders& folders, std::string_view name) {
    auto folder = entry_to_delete(folders.Launcher_version_dir, name,
                                  "la version " + std::string(name) + " va etre suprr");
    if (!folder) {
        return std::unexpected(folder.error());
    }
    return remove_tree(*folder);
}

Result<void> delete_save(const Folders& folders, std::string_view name) {
    auto folder = entry_to_delete(folders.Launcher_save_dir, name,
                                  "la save " + std::string(name) + " va etre suprr");
    if (!folder) {
        return std::unexpected(folder.error());
    }
    // Unlike a version, a stored save is handed to keep_deleted_save rather than remove_tree; its
    // failure is the action's failure.
    if (auto kept = keep_deleted_save(folders, name); !kept) {
        return std::unexpected(kept.error());
    }
    return {};
}

Result<void> rename_version(const Folders& folders, std::string_view old_name,
                            std::string_view new_name) {
    auto renamed = rename_entry(folders.Launcher_version_dir, old_name, new_name, NameUse::plain);
    if (!renamed) {
        return std::unexpected(renamed.error());
    }
    return {};
}

Result<void> rename_save(const Folders& folders, std::string_view old_name,
                         std::string_view new_name) {
    auto renamed = rename_entry(folders.Launcher_save_dir, old_name, new_name, NameUse::marker);
    if (!renamed) {
        return std::unexpected(renamed.error());
    }
    // Runs after the folder has its new name and before the marker is read; no result is looked
    // at, so a marker failure below leaves the history already carried.
    carry_history(folders, old_name, new_name);
    auto marker = read_marker(*renamed);
    if (!marker) {
        return std::unexpected(marker.error());
    }
    // A missing marker reads as an empty document and ends here too: writing
    // a fresh one would tie a folder of unknown origin to this name.
    if (!has_section(*marker, "Info")) {
        return fail("the marker " + quoted(*renamed / marker_file_name) +
                    " is missing or has no section Info; it is not rewritten");
    }
    // The name is escaped for the ini format before it is stored; all other keys stay as read.
    ini_set(*marker, "Info", "name", ini_escape(new_name));
    return write_marker(*renamed, *marker);
}

Result<void> newing_save(const Folders& folders, std::string_view name, bool import_live) {
    if (auto checked = check_name(name, NameUse::marker); !checked) {
        return checked;
    }
    const IniDocument marker = make_marker(name);
    const fs::path folder = folders.Launcher_save_dir / path_from_utf8(name);
    // Checked here for both ways of creating, so that a file or a dangling
    // link of that name is refused before anything is written.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return fail("cannot read " + quoted(folder) + ": " + error.message());
    }
    if (fs::exists(status) || platform::is_link(folder)) {
        return fail(quoted(folder) + " already exists");
    }
    if (import_live) {
        // In new_only mode tree_copy creates the folder itself and fails when it already exists,
        // so a name taken after the check above still fails.
        if (auto copied = tree_copy(folders.save_appdata_local, folder, CopyMode::new_only);
            !copied) {
            return copied;
        }
    } else {
        // create_directory returns false without an error when something is already there; both
        // outcomes are refused.
        const bool created = fs::create_directory(folder, error);
        if (error) {
            return fail("cannot create " + quoted(folder) + ": " + error.message());
        }
        if (!created) {
            return fail(quoted(folder) + " already exists");
        }
    }
    // Written last, so it replaces any marker copied from the live folder; if it fails, the new
    // folder stays without its own marker.
    return write_marker(folder, marker);
}

}  // namespace core
