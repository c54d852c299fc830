// The unpacking over libzip, on Linux.
#include "core/install/unpack.h"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive_entry_path.h"
#include "core/file_failure.h"
#include "core/install/write_failure.h"
#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

std::string zip_message(zip_error_t* error) { return zip_error_strerror(error); }

// The archive file as libzip reads it: through the platform layer, whose
// open waits a while for a file another program holds, as on Windows.
// Outlives the libzip archive made over it.
struct ArchiveFile {
    explicit ArchiveFile(platform::FileReader opened) : file(std::move(opened)) {
        zip_error_init(&error);
    }
    ~ArchiveFile() { zip_error_fini(&error); }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    platform::FileReader file;
    zip_uint64_t at = 0;
    zip_error_t error;
    // What the platform said of the last read that failed, which libzip
    // would only call a read error.
    std::optional<std::string> read_failure;

    // libzip's account of a failure, or the read's own where one failed.
    std::string reason(zip_error_t* reported) const {
        return read_failure ? *read_failure : zip_message(reported);
    }
};

// A seekable read source (zip_source_function(3)).
zip_int64_t read_archive_file(void* userdata, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    ArchiveFile& archive = *static_cast<ArchiveFile*>(userdata);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            archive.at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const zip_uint64_t size = archive.file.size();
            const zip_uint64_t count = std::min(length, size - std::min(archive.at, size));
            if (auto read = archive.file.read_at(
                    archive.at,
                    std::span(static_cast<char*>(data), static_cast<std::size_t>(count)));
                !read) {
                archive.read_failure = read.error().text;
                zip_error_set(&archive.error, ZIP_ER_READ, 0);
                return -1;
            }
            archive.at += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &archive.error);
            if (stat == nullptr) {
                return -1;
            }
            zip_stat_init(stat);
            stat->size = archive.file.size();
            stat->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&archive.error, data, length);
        case ZIP_SOURCE_SEEK: {
            const zip_int64_t to = zip_source_seek_compute_offset(archive.at, archive.file.size(),
                                                                  data, length, &archive.error);
            if (to < 0) {
                return -1;
            }
            archive.at = static_cast<zip_uint64_t>(to);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(archive.at);
        case ZIP_SOURCE_SUPPORTS:
            return ZIP_SOURCE_SUPPORTS_SEEKABLE |
                   ZIP_SOURCE_MAKE_COMMAND_BITMASK(ZIP_SOURCE_ACCEPT_EMPTY);
        case ZIP_SOURCE_ACCEPT_EMPTY:
            // An empty file is no archive, as for libzip's own file sources.
            return 0;
        default:
            zip_error_set(&archive.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// libzip does not hand out the entry's UTF-8 flag. Asked for the name as
// the ZIP format prescribes it, it converts code page 437 names and leaves
// UTF-8 ones (flagged, or carried in a Unicode path field) as they are, so
// a non-ASCII name that comes back unchanged is UTF-8.
bool name_is_utf8(zip_t* archive, zip_uint64_t index, std::string_view raw) {
    const char* strict = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    return strict != nullptr && raw == strict;
}

// One entry's bytes into `target`, checking its CRC-32: libzip reports a
// mismatch on the read that reaches the end of the entry, and again when
// the entry is closed.
Result<void> write_entry(zip_t* archive, const ArchiveFile& file, zip_uint64_t index,
                         const std::string& name, const std::filesystem::path& target,
                         std::stop_token& stop) {
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (entry == nullptr) {
        return fail("cannot read " + name +
                    " in the archive: " + file.reason(zip_get_error(archive)));
    }
    auto out = platform::open_file_to_write(target);
    if (!out) {
        zip_fclose(entry);
        return fail(write_failure(target, out.error()));
    }
    std::vector<char> buffer(1 << 16);
    std::optional<std::string> failure;
    for (;;) {
        if (stop.stop_requested()) {
            failure = "the unpacking was cancelled";
            break;
        }
        const zip_int64_t got = zip_fread(entry, buffer.data(), buffer.size());
        if (got < 0) {
            failure = "cannot read " + name +
                      " in the archive: " + file.reason(zip_file_get_error(entry));
            break;
        }
        if (got == 0) {
            break;
        }
        if (auto written =
                out->write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            !written) {
            failure = write_failure(target, written.error());
            break;
        }
    }
    const int closed = zip_fclose(entry);
    const auto out_closed = out->close();
    if (failure) {
        return fail(*failure);
    }
    if (closed != 0) {
        zip_error_t error;
        zip_error_init_with_code(&error, closed);
        const std::string why = zip_message(&error);
        zip_error_fini(&error);
        return fail("cannot read " + name + " in the archive: " + why);
    }
    if (!out_closed) {
        return fail(write_failure(target, out_closed.error()));
    }
    return {};
}

}  // namespace

Result<void> unpack_archive(const std::filesystem::path& archive_path,
                            const std::filesystem::path& store, bool windows_rules,
                            std::stop_token stop) {
    const auto cannot_open = [&](const std::string& why) {
        return fail("cannot open the archive " + utf8_from_path(archive_path) + ": " + why);
    };
    auto opened = platform::open_file_to_read(archive_path);
    if (!opened) {
        return cannot_open(failure_reason(opened.error()));
    }
    ArchiveFile file(std::move(*opened));
    zip_source_t* source = zip_source_function_create(read_archive_file, &file, nullptr);
    if (source == nullptr) {
        return cannot_open("libzip cannot read it");
    }
    zip_error_t open_error;
    zip_error_init(&open_error);
    // The archive takes the source over; a source it refused is still ours.
    Archive archive(zip_open_from_source(source, ZIP_RDONLY, &open_error));
    if (!archive) {
        zip_source_free(source);
        const std::string why = file.reason(&open_error);
        zip_error_fini(&open_error);
        return cannot_open(why);
    }
    zip_error_fini(&open_error);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (stop.stop_requested()) {
            return fail("the unpacking was cancelled");
        }
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        if (raw == nullptr) {
            return fail("cannot read the name of entry " + std::to_string(i) +
                        " in the archive: " + file.reason(zip_get_error(archive.get())));
        }
        const auto place =
            archive_entry_path(raw, name_is_utf8(archive.get(), index, raw), windows_rules);
        if (!place) {
            continue;
        }
        const std::filesystem::path target = store / path_from_utf8(place->relative);
        std::error_code error;
        std::filesystem::create_directories(place->folder ? target : target.parent_path(), error);
        if (error) {
            return fail("cannot create the folder for " + place->relative + ": " + error.message());
        }
        if (place->folder) {
            continue;
        }
        if (auto written = write_entry(archive.get(), file, index, place->relative, target, stop);
            !written) {
            return written;
        }
    }
    return {};
}

}  // namespace core
