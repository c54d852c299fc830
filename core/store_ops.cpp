#include "core/store_ops.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "core/ini.h"
#include "core/log.h"
#include "core/marker.h"
#include "core/name_rule.h"
#include "core/tree_copy.h"
#include "core/utf8_path.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& path) { return "\"" + utf8_from_path(path) + "\""; }

Result<void> delete_entry(const fs::path& store, std::string_view name, std::string first_line) {
    const fs::path folder = store / path_from_utf8(name);
    log_line(first_line);
    log_line(utf8_from_path(folder));
    if (auto checked = check_existing_entry(store, name); !checked) {
        return checked;
    }
    // The entry itself must be a real folder: deleting through a link would
    // empty whatever it points at, which may lie outside the store.
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error) {
        return fail("cannot read " + quoted(folder) + ": " + error.message());
    }
    if (fs::is_symlink(status)) {
        return fail(quoted(folder) + " is a link; it is not deleted");
    }
    if (!fs::is_directory(status)) {
        return fail(quoted(folder) + " is not a plain folder; it is not deleted");
    }
    // remove_all removes links met inside as links and does not descend into them.
    fs::remove_all(folder, error);
    if (error) {
        return fail("cannot delete " + quoted(folder) + ": " + error.message());
    }
    return {};
}

// Whether `target` already holds something other than the entry `source`
// itself. Renaming onto the same entry is allowed: under the same name, and
// where the file system ignores case also under the same name in other case.
Result<bool> name_taken(const fs::path& source, const fs::path& target, bool same_name) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(target, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return fail("cannot read " + quoted(target) + ": " + error.message());
    }
    if (!fs::exists(status)) {
        return false;
    }
    if (fs::is_symlink(status) || !(same_name || platform::names_ignore_case())) {
        return true;
    }
    const bool same_entry = fs::equivalent(source, target, error);
    if (error) {
        return fail("cannot compare " + quoted(source) + " with " + quoted(target) + ": " +
                    error.message());
    }
    return !same_entry;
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
    const auto taken = name_taken(source, target, old_name == new_name);
    if (!taken) {
        return std::unexpected(taken.error());
    }
    if (*taken) {
        return fail(quoted(target) + " already exists");
    }
    std::error_code error;
    fs::rename(source, target, error);
    if (error) {
        return fail("cannot rename " + quoted(source) + " to " + quoted(target) + ": " +
                    error.message());
    }
    return target;
}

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
    return delete_entry(folders.Launcher_version_dir, name,
                        "la version " + std::string(name) + " va etre suprr");
}

Result<void> delete_save(const Folders& folders, std::string_view name) {
    return delete_entry(folders.Launcher_save_dir, name,
                        "la save " + std::string(name) + " va etre suprr");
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
    if (fs::exists(status)) {
        return fail(quoted(folder) + " already exists");
    }
    if (import_live) {
        if (auto copied = tree_copy(folders.save_appdata_local, folder, CopyMode::new_only);
            !copied) {
            return copied;
        }
    } else {
        const bool created = fs::create_directory(folder, error);
        if (error) {
            return fail("cannot create " + quoted(folder) + ": " + error.message());
        }
        if (!created) {
            return fail(quoted(folder) + " already exists");
        }
    }
    return write_marker(folder, marker);
}
