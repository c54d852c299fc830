// The unpacking over libzip, on Linux.
#include "core/install/unpack.h"

#include <zip.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/archive_entry_path.h"
#include "core/utf8_path.h"

namespace core {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

std::string zip_message(zip_error_t* error) { return zip_error_strerror(error); }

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
Result<void> write_entry(zip_t* archive, zip_uint64_t index, const std::string& name,
                         const std::filesystem::path& target, std::stop_token& stop) {
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (entry == nullptr) {
        return fail("cannot read " + name +
                    " in the archive: " + zip_message(zip_get_error(archive)));
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) {
        zip_fclose(entry);
        return fail("cannot write " + utf8_from_path(target));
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
                      " in the archive: " + zip_message(zip_file_get_error(entry));
            break;
        }
        if (got == 0) {
            break;
        }
        out.write(buffer.data(), static_cast<std::streamsize>(got));
        if (!out) {
            failure = "cannot write " + utf8_from_path(target);
            break;
        }
    }
    const int closed = zip_fclose(entry);
    out.close();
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
    if (!out) {
        return fail("cannot write " + utf8_from_path(target));
    }
    return {};
}

}  // namespace

Result<void> unpack_archive(const std::filesystem::path& archive_path,
                            const std::filesystem::path& store, bool windows_rules,
                            std::stop_token stop) {
    int code = 0;
    // libzip takes UTF-8 paths on every system.
    Archive archive(zip_open(utf8_from_path(archive_path).c_str(), ZIP_RDONLY, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string why = zip_message(&error);
        zip_error_fini(&error);
        return fail("cannot open the archive " + utf8_from_path(archive_path) + ": " + why);
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (stop.stop_requested()) {
            return fail("the unpacking was cancelled");
        }
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        if (raw == nullptr) {
            return fail("cannot read the name of entry " + std::to_string(i) +
                        " in the archive: " + zip_message(zip_get_error(archive.get())));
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
        if (auto written = write_entry(archive.get(), index, place->relative, target, stop);
            !written) {
            return written;
        }
    }
    return {};
}

}  // namespace core
