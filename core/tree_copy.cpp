#include "core/tree_copy.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/anything_at.h"
#include "core/durable_file.h"
#include "core/file_failure.h"
#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

namespace fs = std::filesystem;

namespace {

enum class EntryKind { file, folder };

struct SourceEntry {
    fs::path relative;  // empty for the top folder
    EntryKind kind;
    std::size_t parent;  // index of the folder holding it; the top folder is its own
    // Folders only: read while listing, before the folder itself is read,
    // so that listing it does not change the access time that is copied.
    fs::perms permissions = fs::perms::none;
    platform::FileTimes times{};
};

struct FailedEntry {
    fs::path relative;
    std::string reason;
    // The write into the destination failed, rather than the entry itself:
    // it cannot be read, is no file, or something stands in its place.
    bool destination = false;
    // Another program held it (or its place) open through every attempt.
    bool held = false;
};

struct Listing {
    std::vector<SourceEntry> entries;  // each folder comes before everything it holds
    std::vector<FailedEntry> failed;
};

struct Lister {
    const fs::path& source;
    Listing listing;
    std::vector<fs::path> ancestors;  // source folders from the top down to the one listed

    // Lists the folder at `index` and everything below it. A folder that
    // cannot be listed is a failed entry.
    void list_folder(std::size_t index) {
        const fs::path relative = listing.entries[index].relative;
        const fs::path folder = relative.empty() ? source : source / relative;

        std::vector<fs::path> names;
        if (auto listed = platform::list_folder(folder)) {
            names = std::move(*listed);
        } else {
            listing.failed.push_back({relative, "cannot list it: " + listed.error()});
        }
        std::sort(names.begin(), names.end());

        ancestors.push_back(folder);
        for (const fs::path& name : names) {
            if (!is_temporary_name(name)) {
                list_entry(index, relative.empty() ? name : relative / name);
            }
        }
        ancestors.pop_back();
    }

    void list_entry(std::size_t parent, const fs::path& relative) {
        const fs::path path = source / relative;
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (status.type() == fs::file_type::not_found) {
            listing.failed.push_back(
                {relative, platform::is_link(path) ? "a link to nothing" : "it is gone"});
            return;
        }
        if (error) {
            listing.failed.push_back({relative, "cannot read it: " + error.message()});
            return;
        }
        if (fs::is_regular_file(status)) {
            listing.entries.push_back({relative, EntryKind::file, parent});
            return;
        }
        if (!fs::is_directory(status)) {
            // A pipe or a device: reading one could block for ever.
            listing.failed.push_back({relative, "neither a file nor a folder"});
            return;
        }
        for (const fs::path& ancestor : ancestors) {
            std::error_code ignored;
            if (fs::equivalent(path, ancestor, ignored)) {
                listing.failed.push_back({relative, "a link to a folder that holds it"});
                return;
            }
        }
        auto times = platform::read_file_times(path);
        if (!times) {
            listing.failed.push_back({relative, times.error()});
            return;
        }
        listing.entries.push_back(
            {relative, EntryKind::folder, parent, status.permissions() & fs::perms::mask, *times});
        list_folder(listing.entries.size() - 1);
    }
};

bool is_read_only(const fs::file_status& status) {
    return (status.permissions() & fs::perms::owner_write) == fs::perms::none;
}

struct FileFailure {
    std::string reason;
    bool destination = false;
    bool held = false;
};

FileFailure entry_failure(std::string reason) { return {std::move(reason), false}; }
FileFailure destination_failure(std::string reason) { return {std::move(reason), true}; }

// A file that another program (a virus scanner, the indexer, a sync client)
// held open, it or its stored version, through every attempt: the file's
// own failure, never the destination's, whatever the system called it.
FileFailure held_failure(const platform::FileError& error) {
    return {held_reason(error), false, true};
}

// Copies one file into place; on failure tells why and leaves no temporary
// file behind. The folder is flushed by the caller once all its files are in.
std::optional<FileFailure> copy_one_file(const fs::path& source, const fs::path& target) {
    std::error_code error;
    const fs::file_status target_status = fs::symlink_status(target, error);
    // Checked by hand: rename would replace a read-only file without a word,
    // and root may write into one anyway.
    if (fs::is_regular_file(target_status) && is_read_only(target_status)) {
        return entry_failure("the file in the destination is read-only");
    }

    const fs::file_status source_status = fs::status(source, error);
    if (error) {
        return entry_failure("cannot read it: " + error.message());
    }
    if (!fs::is_regular_file(source_status)) {
        return entry_failure("it is no longer a file");
    }
    // Read before the bytes: reading them moves the source's access time.
    const auto times = platform::read_file_times(source);
    if (!times) {
        return entry_failure(times.error());
    }

    TemporaryFile temporary(target);
    if (auto copied = platform::copy_file_contents(source, temporary.path()); !copied) {
        if (copied.error().held) {
            return held_failure(copied.error());
        }
        // A source that does not open (gone, say) is the file's own failure;
        // one that opens means the writing failed.
        const bool source_opens = std::ifstream(source, std::ios::binary).is_open();
        return FileFailure{copied.error().text, source_opens};
    }
    fs::permissions(temporary.path(), source_status.permissions() & fs::perms::mask, error);
    if (error) {
        return destination_failure("cannot set its permissions: " + error.message());
    }
    if (auto set = platform::write_file_times(temporary.path(), *times); !set) {
        return destination_failure(set.error());
    }
    if (auto placed = temporary.put_in_place(); !placed) {
        if (placed.error().held) {
            return held_failure(placed.error());
        }
        std::error_code ignored;
        if (fs::is_directory(fs::symlink_status(target, ignored))) {
            return entry_failure("a folder is in its place in the destination");
        }
        // No room or a failing disk is the destination's; anything else is
        // the file's own.
        return FileFailure{placed.error().cause, placed.error().file_system};
    }
    return std::nullopt;
}

// Gives a copied folder its source's permission bits and times and flushes
// its entries to the disk. Runs after everything inside it is in place.
std::optional<std::string> finish_folder(const fs::path& folder, const SourceEntry& entry) {
    std::error_code error;
    fs::permissions(folder, entry.permissions, error);
    if (error) {
        return "cannot set its permissions: " + error.message();
    }
    if (auto set = platform::write_file_times(folder, entry.times); !set) {
        return set.error();
    }
    if (auto flushed = platform::flush_folder(folder); !flushed) {
        return flushed.error();
    }
    return std::nullopt;
}

std::string describe(const fs::path& relative) {
    return relative.empty() ? std::string("the top folder") : utf8_from_path(relative);
}

Result<void> copy_tree(const fs::path& source, const fs::path& destination, CopyMode mode) {
    const std::string from_to =
        " from " + utf8_from_path(source) + " to " + utf8_from_path(destination);

    std::error_code error;
    const fs::file_status source_status = fs::status(source, error);
    if (source_status.type() == fs::file_type::not_found) {
        return fail("cannot copy" + from_to + ": the source does not exist");
    }
    if (error) {
        return fail("cannot copy" + from_to + ": " + error.message());
    }
    if (!fs::is_directory(source_status)) {
        return fail("cannot copy" + from_to + ": the source is not a folder");
    }
    auto source_times = platform::read_file_times(source);
    if (!source_times) {
        return fail("cannot copy" + from_to + ": " + source_times.error());
    }

    Lister lister{source, {}, {}};
    lister.listing.entries.push_back({fs::path(), EntryKind::folder, 0,
                                      source_status.permissions() & fs::perms::mask,
                                      *source_times});
    lister.list_folder(0);
    Listing& listing = lister.listing;
    if (!listing.failed.empty() && listing.failed.front().relative.empty()) {
        return fail("cannot copy" + from_to + ": " + listing.failed.front().reason);
    }

    // Nothing exists in the destination before this point.
    bool created = false;
    if (mode == CopyMode::new_only) {
        if (destination.has_parent_path()) {
            fs::create_directories(destination.parent_path(), error);
        }
        if (!error) {
            created = fs::create_directory(destination, error);
        }
        if (!error && !created) {
            return fail("cannot copy" + from_to + ": the destination exists already");
        }
    } else if (!fs::is_directory(destination, error)) {
        created = fs::create_directories(destination, error);
    }
    if (error) {
        return fail("cannot copy" + from_to + ": " + error.message());
    }

    std::vector<FailedEntry> failed = std::move(listing.failed);
    std::vector<bool> usable(listing.entries.size(), true);
    for (std::size_t i = 1; i < listing.entries.size(); ++i) {
        const SourceEntry& entry = listing.entries[i];
        const fs::path target = destination / entry.relative;
        if (!usable[entry.parent]) {
            usable[i] = false;
            failed.push_back({entry.relative, "its folder could not be made"});
            continue;
        }
        if (entry.kind == EntryKind::folder) {
            fs::create_directory(target, error);
            if (error) {
                usable[i] = false;
                std::error_code ignored;
                if (anything_at(target)) {
                    failed.push_back(
                        {entry.relative, "a file is in its place in the destination", false});
                } else {
                    failed.push_back({entry.relative, error.message(), true});
                }
            }
        } else if (auto why = copy_one_file(source / entry.relative, target)) {
            failed.push_back({entry.relative, std::move(why->reason), why->destination, why->held});
        }
    }

    // Deepest first, so that nothing written into a folder afterwards moves
    // the times it was given.
    for (std::size_t i = listing.entries.size(); i-- > 0;) {
        const SourceEntry& entry = listing.entries[i];
        if (entry.kind != EntryKind::folder || !usable[i]) {
            continue;
        }
        const fs::path target = entry.relative.empty() ? destination : destination / entry.relative;
        if (auto why = finish_folder(target, entry)) {
            failed.push_back({entry.relative, std::move(*why), true});
        }
    }
    if (created && destination.has_parent_path()) {
        if (auto flushed = platform::flush_folder(destination.parent_path()); !flushed) {
            failed.push_back({fs::path(), flushed.error(), true});
        }
    }

    if (failed.empty()) {
        return {};
    }
    std::sort(failed.begin(), failed.end(),
              [](const FailedEntry& a, const FailedEntry& b) { return a.relative < b.relative; });
    Error result{"could not copy everything" + from_to + ":", {}};
    for (std::size_t i = 0; i < failed.size(); ++i) {
        result.message +=
            (i == 0 ? " " : "; ") + describe(failed[i].relative) + " (" + failed[i].reason + ")";
        const fs::path file = failed[i].relative.empty() ? source : source / failed[i].relative;
        result.files.push_back(file);
        if (failed[i].held) {
            result.held.push_back(file);
        }
        result.destination_failed = result.destination_failed || failed[i].destination;
    }
    return std::unexpected(std::move(result));
}

}  // namespace

Error as_copied_into(Error error, const fs::path& destination, const fs::path& shown) {
    const std::string copied_into = " to " + utf8_from_path(destination) + ":";
    if (const std::size_t at = error.message.find(copied_into); at != std::string::npos) {
        error.message.replace(at, copied_into.size(), " to " + utf8_from_path(shown) + ":");
    }
    return error;
}

Result<void> tree_copy(const fs::path& source, const fs::path& destination, CopyMode mode) {
    try {
        return copy_tree(source, destination, mode);
    } catch (const std::exception& exception) {
        return fail("cannot copy from " + utf8_from_path(source) + " to " +
                    utf8_from_path(destination) + ": " + exception.what());
    }
}

}  // namespace core
