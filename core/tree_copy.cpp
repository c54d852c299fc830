#include "core/tree_copy.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/durable_file.h"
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
            std::error_code ignored;
            const bool link = fs::is_symlink(fs::symlink_status(path, ignored));
            listing.failed.push_back({relative, link ? "a link to nothing" : "it is gone"});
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

// Copies one file into place; on failure tells why and leaves no temporary
// file behind. The folder is flushed by the caller once all its files are in.
std::optional<std::string> copy_one_file(const fs::path& source, const fs::path& target) {
    std::error_code error;
    const fs::file_status target_status = fs::symlink_status(target, error);
    // Checked by hand: rename would replace a read-only file without a word,
    // and root may write into one anyway.
    if (fs::is_regular_file(target_status) && is_read_only(target_status)) {
        return "the file in the destination is read-only";
    }

    const fs::file_status source_status = fs::status(source, error);
    if (error) {
        return "cannot read it: " + error.message();
    }
    if (!fs::is_regular_file(source_status)) {
        return std::string("it is no longer a file");
    }
    // Read before the bytes: reading them moves the source's access time.
    const auto times = platform::read_file_times(source);
    if (!times) {
        return times.error();
    }

    TemporaryFile temporary(target);
    if (auto copied = platform::copy_file_contents(source, temporary.path()); !copied) {
        return copied.error();
    }
    fs::permissions(temporary.path(), source_status.permissions() & fs::perms::mask, error);
    if (error) {
        return "cannot set its permissions: " + error.message();
    }
    if (auto set = platform::write_file_times(temporary.path(), *times); !set) {
        return set.error();
    }
    if (const std::error_code placed = temporary.put_in_place()) {
        std::error_code ignored;
        if (fs::is_directory(fs::symlink_status(target, ignored))) {
            return std::string("a folder is in its place in the destination");
        }
        return placed.message();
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
                failed.push_back({entry.relative, fs::exists(fs::symlink_status(target, ignored))
                                                      ? "a file is in its place in the destination"
                                                      : error.message()});
            }
        } else if (auto why = copy_one_file(source / entry.relative, target)) {
            failed.push_back({entry.relative, std::move(*why)});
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
            failed.push_back({entry.relative, std::move(*why)});
        }
    }
    if (created && destination.has_parent_path()) {
        if (auto flushed = platform::flush_folder(destination.parent_path()); !flushed) {
            failed.push_back({fs::path(), flushed.error()});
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
        result.files.push_back(failed[i].relative.empty() ? source : source / failed[i].relative);
    }
    return std::unexpected(std::move(result));
}

}  // namespace

Result<void> tree_copy(const fs::path& source, const fs::path& destination, CopyMode mode) {
    try {
        return copy_tree(source, destination, mode);
    } catch (const std::exception& exception) {
        return fail("cannot copy from " + utf8_from_path(source) + " to " +
                    utf8_from_path(destination) + ": " + exception.what());
    }
}

}  // namespace core
