/*
 * Unpacks a ZIP archive with the zlib-based reader: the archive is opened and its whole directory
 * read. Then archive_entry_path maps each entry to a place in the store: an entry with no place is
 * skipped, a folder entry is created, and a file entry is written through write_entry. write_entry
 * streams the entry's data through read_zip_entry into the target file and checks the stop token
 * on each piece. Read, write and cancel failures get distinct wording.
 */
#include "core/install/unpack_zlib.h"

#include <string>
#include <string_view>

#include "core/archive_entry_path.h"
#include "core/install/write_failure.h"
#include "core/install/zip_reader.h"
#include "core/utf8_path.h"

namespace core {

namespace {

Result<void> write_entry(ZipSource& source, const ZipEntry& entry, const std::string& name,
                         const std::filesystem::path& target, std::stop_token& stop) {
    const auto cannot_read = [&](const Error& error) {
        return fail("cannot read " + name + " in the archive: " + error.message);
    };
    // Checked before the file is made, so that an entry that cannot be read
    // at all leaves nothing behind.
    if (auto readable = zip_entry_data_offset(source, entry); !readable) {
        return cannot_read(readable.error());
    }
    auto out = platform::open_file_to_write(target);
    if (!out) {
        return fail(write_failure(target, out.error()));
    }
    // Lets a failure from read_zip_entry be told apart: a write failure's text already names the
    // target, so it is passed on unchanged rather than prefixed as a read failure.
    bool write_failed = false;
    const auto read =
        read_zip_entry(source, entry, [&](std::span<const char> piece) -> Result<void> {
            if (stop.stop_requested()) {
                return fail("the unpacking was cancelled");
            }
            if (auto written = out->write(std::string_view(piece.data(), piece.size())); !written) {
                write_failed = true;
                return fail(write_failure(target, written.error()));
            }
            return {};
        });
    // Closed before the read's result is looked at, so the file is closed on every path; a read
    // failure outranks a close failure.
    const auto closed = out->close();
    if (!read) {
        if (write_failed || stop.stop_requested()) {
            return std::unexpected(read.error());
        }
        return cannot_read(read.error());
    }
    if (!closed) {
        return fail(write_failure(target, closed.error()));
    }
    return {};
}

}  // namespace

Result<void> unpack_archive_zlib(const std::filesystem::path& archive_path,
                                 const std::filesystem::path& store, bool windows_rules,
                                 std::stop_token stop) {
    const auto cannot_open = [&](const Error& error) {
        return fail("cannot open the archive " + utf8_from_path(archive_path) + ": " +
                    error.message);
    };
    auto source = ZipFileSource::open(archive_path);
    if (!source) {
        return cannot_open(source.error());
    }
    // The whole directory is read first: a damaged one refuses the archive
    // before anything is written.
    auto entries = read_zip_directory(*source);
    if (!entries) {
        return cannot_open(entries.error());
    }
    for (const ZipEntry& entry : *entries) {
        // Stop is checked between entries as well as within each entry's pieces, so a cancel does
        // not wait for a large file to finish.
        if (stop.stop_requested()) {
            return fail("the unpacking was cancelled");
        }
        const auto place = archive_entry_path(entry.name, entry.utf8, windows_rules);
        if (!place) {
            continue;
        }
        const std::filesystem::path target = store / path_from_utf8(place->relative);
        std::error_code error;
        // A folder entry creates itself and a file entry only its parent, so entries may come in
        // any order, e.g. "a/b/c.txt" before "a/b/".
        std::filesystem::create_directories(place->folder ? target : target.parent_path(), error);
        if (error) {
            return fail("cannot create the folder for " + place->relative + ": " + error.message());
        }
        if (place->folder) {
            continue;
        }
        if (auto written = write_entry(*source, entry, place->relative, target, stop); !written) {
            return written;
        }
    }
    return {};
}

}  // namespace core
