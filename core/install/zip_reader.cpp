/*
 * Reads a ZIP archive through the ZipSource interface. find_end_record locates the end record, and
 * a Zip64 record through its locator. read_zip_directory then walks the central directory one
 * record at a time with read_central_record. read_zip_entry streams one entry's data to a sink,
 * copying stored data in pieces and passing deflated data through a raw zlib inflate stream.
 * Offsets and lengths taken from the archive are checked with fits before they are read or
 * allocated. pass_out is where output is counted against the recorded size and added into the
 * running CRC-32; both are compared with the directory's values only after the last piece.
 */
#include "core/install/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "core/file_failure.h"

namespace core {

namespace {

// Record signatures, compared with the little-endian value u32_at reads at each record's first
// byte.
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;

// Sizes in bytes of the fixed part of each record, before any variable-length name, extra field or
// comment.
constexpr std::size_t local_header_size = 30;
constexpr std::size_t central_header_size = 46;
constexpr std::size_t end_size = 22;
constexpr std::size_t zip64_end_size = 56;
constexpr std::size_t zip64_locator_size = 20;
// The largest comment length the 16-bit length field can state; it bounds the backward search for
// the end record.
constexpr std::size_t longest_comment = 0xFFFF;

constexpr std::uint16_t zip64_field = 0x0001;
constexpr std::uint16_t unicode_path_field = 0x7075;

// Bits of the general purpose flags.
constexpr std::uint16_t flag_encrypted = 1 << 0;
constexpr std::uint16_t flag_strong_encryption = 1 << 6;
constexpr std::uint16_t flag_utf8 = 1 << 11;

constexpr std::uint16_t method_stored = 0;
constexpr std::uint16_t method_deflated = 8;

// The largest piece read from the source or handed to the sink at once: 65536 bytes.
constexpr std::size_t piece_size = 1 << 16;

// Bytes are widened through unsigned char first, so a byte such as 0xFF is not sign-extended into
// the upper bits; callers keep at + 1 inside `bytes`.
std::uint16_t u16_at(std::span<const char> bytes, std::size_t at) {
    const auto b = [&](std::size_t i) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return static_cast<std::uint16_t>(b(0) | (b(1) << 8));
}

// Made of two 16-bit halves, low half first; u64_at builds on it the same way.
std::uint32_t u32_at(std::span<const char> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(u16_at(bytes, at)) |
           (static_cast<std::uint32_t>(u16_at(bytes, at + 2)) << 16);
}

std::uint64_t u64_at(std::span<const char> bytes, std::size_t at) {
    return static_cast<std::uint64_t>(u32_at(bytes, at)) |
           (static_cast<std::uint64_t>(u32_at(bytes, at + 4)) << 32);
}

// True when [offset, offset + length) lies inside [0, limit), without
// overflowing.
bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
    // Comparing length with limit - offset only after offset <= limit keeps the subtraction from
    // wrapping. For example, offset 10, length 2^64-5 and limit 100 make offset + length wrap to
    // 5, which a naive sum would accept; here 90 < length refuses it.
    return offset <= limit && length <= limit - offset;
}

// A crc of 0 starts a new checksum, and passing an earlier result continues it; pass_out uses this
// to accumulate across pieces.
std::uint32_t crc32_of(std::span<const char> bytes, std::uint32_t crc = 0) {
    // zlib takes lengths as uInt; the pieces here are far below its limit.
    return static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Allocates only after the range is checked against source.size(), so a length taken from the
// archive cannot exceed the archive's own size.
Result<std::vector<char>> read_bytes(ZipSource& source, std::uint64_t offset, std::size_t length) {
    if (!fits(offset, length, source.size())) {
        return fail("the archive is cut short");
    }
    std::vector<char> bytes(length);
    if (auto read = source.read(offset, bytes); !read) {
        return std::unexpected(read.error());
    }
    return bytes;
}

// Values of the end record, widened to 64 bits so that Zip64 values can replace the 16- and 32-bit
// ones in the same fields.
struct EndRecord {
    std::uint64_t offset = 0;  // of the record in the file
    std::uint64_t entries = 0;
    std::uint64_t directory_size = 0;
    std::uint64_t directory_offset = 0;
    std::uint64_t directory_limit = 0;  // where the directory must end at the latest
};

// The end of central directory record: searched back from the end over at
// most a comment's length. A record whose comment reaches exactly the end
// of the file is preferred; otherwise the last one whose comment fits,
// since some writers leave bytes after the archive.
Result<EndRecord> find_end_record(ZipSource& source) {
    const std::uint64_t size = source.size();
    if (size < end_size) {
        return fail("the file is no ZIP archive");
    }
    // The tail covers the 22-byte record, the longest comment and a 20-byte locator before them,
    // 65577 bytes at most; a smaller file is read whole.
    const std::uint64_t tail_size =
        std::min<std::uint64_t>(size, end_size + longest_comment + zip64_locator_size);
    const std::uint64_t tail_start = size - tail_size;
    auto tail = read_bytes(source, tail_start, static_cast<std::size_t>(tail_size));
    if (!tail) {
        return std::unexpected(tail.error());
    }
    const std::span<const char> bytes(*tail);

    std::optional<std::size_t> exact;
    std::optional<std::size_t> fitting;
    // Scans from bytes.size() - end_size down to 0. `at-- > 0` tests before it decrements, so at
    // reaches 0 without unsigned wraparound. The earlier size check keeps the start from
    // underflowing.
    for (std::size_t at = bytes.size() - end_size + 1; at-- > 0;) {
        if (u32_at(bytes, at) != end_signature) {
            continue;
        }
        // Offset 20 holds the comment length. For example, a record at tail position 100 with a
        // 5-byte comment ends at 127, and it is exact only if the tail is 127 bytes long.
        const std::size_t end_of_comment = at + end_size + u16_at(bytes, at + 20);
        if (end_of_comment == bytes.size()) {
            exact = at;
            break;
        }
        // Only the first fitting record is kept, which in this backward scan is the one nearest
        // the end of the file.
        if (end_of_comment < bytes.size() && !fitting) {
            fitting = at;
        }
    }
    if (!exact && !fitting) {
        return fail("the file is no ZIP archive: it has no end of central directory record");
    }
    const std::size_t at = exact ? *exact : *fitting;

    EndRecord end;
    end.offset = tail_start + at;
    // The disk numbers and the per-disk count serve only the single-disk check further down, which
    // runs when no Zip64 record takes over.
    const std::uint16_t disk = u16_at(bytes, at + 4);
    const std::uint16_t directory_disk = u16_at(bytes, at + 6);
    const std::uint16_t entries_here = u16_at(bytes, at + 8);
    end.entries = u16_at(bytes, at + 10);
    end.directory_size = u32_at(bytes, at + 12);
    end.directory_offset = u32_at(bytes, at + 16);
    // Without Zip64, the directory must end before the end record itself.
    end.directory_limit = end.offset;

    // A Zip64 end record, when present, is named by a locator just before.
    if (end.offset >= zip64_locator_size) {
        auto locator = read_bytes(source, end.offset - zip64_locator_size, zip64_locator_size);
        if (!locator) {
            return std::unexpected(locator.error());
        }
        if (u32_at(*locator, 0) == zip64_locator_signature) {
            // The locator's disk of the Zip64 record (offset 4) must be 0, and its total number of
            // disks (offset 16) at most 1.
            if (u32_at(*locator, 4) != 0 || u32_at(*locator, 16) > 1) {
                return fail("archives on several disks are not supported");
            }
            const std::uint64_t record_offset = u64_at(*locator, 8);
            // The Zip64 record must end before the locator, which bounds where it may lie.
            const std::uint64_t record_limit = end.offset - zip64_locator_size;
            if (!fits(record_offset, zip64_end_size, record_limit)) {
                return fail("the Zip64 end of central directory record lies outside the archive");
            }
            auto record = read_bytes(source, record_offset, zip64_end_size);
            if (!record) {
                return std::unexpected(record.error());
            }
            if (u32_at(*record, 0) != zip64_end_signature) {
                return fail("the Zip64 end of central directory record is damaged");
            }
            // Both disk numbers (16, 20) must be 0, and the entries on this disk (24) must equal
            // the total (32).
            if (u32_at(*record, 16) != 0 || u32_at(*record, 20) != 0 ||
                u64_at(*record, 24) != u64_at(*record, 32)) {
                return fail("archives on several disks are not supported");
            }
            end.entries = u64_at(*record, 32);
            end.directory_size = u64_at(*record, 40);
            end.directory_offset = u64_at(*record, 48);
            // The directory must then end before the Zip64 record instead.
            end.directory_limit = record_offset;
            // Returns early, so the classic record's 16-bit disk fields are not checked once Zip64
            // values are in use.
            return end;
        }
    }
    if (disk != 0 || directory_disk != 0 || entries_here != end.entries) {
        return fail("archives on several disks are not supported");
    }
    return end;
}

// Walks the extra fields of one header; fails when a field runs past the
// end of the block. A rest too short for a field's header is padding.
template <typename Visit>
bool for_each_extra_field(std::span<const char> extra, Visit visit) {
    std::size_t at = 0;
    // extra.size() - at cannot wrap. at advances by 4 only when 4 bytes remain, and by length only
    // after the length was found to fit.
    while (extra.size() - at >= 4) {
        const std::uint16_t id = u16_at(extra, at);
        const std::uint16_t length = u16_at(extra, at + 2);
        at += 4;
        if (length > extra.size() - at) {
            return false;
        }
        // The visitor gets only the field's payload; the 4-byte id and length are already skipped.
        visit(id, extra.subspan(at, length));
        at += length;
    }
    return true;
}

// Whether `text` is shaped like UTF-8: each lead byte followed by its
// continuation bytes. Finer checks are left to the entry-name rules.
bool shaped_like_utf8(std::span<const char> text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t more = 0;
        if (lead < 0x80) {
            more = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            more = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3;
        } else {
            // A continuation byte (10xxxxxx) or a byte of 11111xxx cannot start a character.
            return false;
        }
        // The lead and its continuations must all lie inside the text. For example, a three-byte
        // lead at the next-to-last byte has more 2 with only 2 bytes left, so it is refused.
        if (more >= text.size() - i) {
            return false;
        }
        for (std::size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += more + 1;
    }
    return true;
}

// Parses the record at `offset`, refusing any part past `limit` (the directory's end). On success
// it stores in `next` where the following record starts. read_zip_directory passes its own cursor
// as both offset and next.
Result<ZipEntry> read_central_record(ZipSource& source, std::uint64_t offset, std::uint64_t limit,
                                     std::uint64_t& next) {
    const auto damaged = [&] { return fail("the central directory of the archive is damaged"); };
    if (!fits(offset, central_header_size, limit)) {
        return damaged();
    }
    auto header = read_bytes(source, offset, central_header_size);
    if (!header) {
        return std::unexpected(header.error());
    }
    const std::span<const char> fixed(*header);
    if (u32_at(fixed, 0) != central_signature) {
        return damaged();
    }
    ZipEntry entry;
    entry.flags = u16_at(fixed, 8);
    entry.method = u16_at(fixed, 10);
    entry.crc32 = u32_at(fixed, 16);
    entry.compressed_size = u32_at(fixed, 20);
    entry.size = u32_at(fixed, 24);
    const std::uint16_t name_length = u16_at(fixed, 28);
    const std::uint16_t extra_length = u16_at(fixed, 30);
    const std::uint16_t comment_length = u16_at(fixed, 32);
    const std::uint16_t disk = u16_at(fixed, 34);
    // Offset 42 holds the local header offset; the bytes between the disk number and it are not
    // read.
    entry.local_header_offset = u32_at(fixed, 42);
    entry.utf8 = (entry.flags & flag_utf8) != 0;

    // Cannot overflow, since the fits check above proved offset + 46 <= limit.
    const std::uint64_t variable_offset = offset + central_header_size;
    const std::size_t variable_size =
        std::size_t{name_length} + std::size_t{extra_length} + std::size_t{comment_length};
    // The comment must also lie inside the directory, so that `next` is right, but only the name
    // and the extra fields are read.
    if (!fits(variable_offset, variable_size, limit)) {
        return damaged();
    }
    auto variable = read_bytes(source, variable_offset, name_length + std::size_t{extra_length});
    if (!variable) {
        return std::unexpected(variable.error());
    }
    const std::span<const char> rest(*variable);
    // The name's raw bytes with no encoding applied; a Unicode path field may replace it after the
    // extra fields are walked.
    entry.name.assign(rest.data(), name_length);
    const std::span<const char> extra = rest.subspan(name_length, extra_length);

    // A 32-bit field of all ones means the real value is held in the Zip64 extra field.
    const bool wants_zip64 = entry.size == 0xFFFFFFFF || entry.compressed_size == 0xFFFFFFFF ||
                             entry.local_header_offset == 0xFFFFFFFF;
    bool zip64_seen = false;
    bool zip64_short = false;
    std::optional<std::string> unicode_name;
    const bool extra_whole = for_each_extra_field(extra, [&](std::uint16_t id,
                                                             std::span<const char> field) {
        // Only the first Zip64 field counts, and only when some field needs it.
        if (id == zip64_field && wants_zip64 && !zip64_seen) {
            zip64_seen = true;
            std::size_t at = 0;
            // take reads the next 8-byte value. It is called only for fields that are all ones, in
            // the order size, compressed size, local header offset. For example, when only the
            // offset is all ones, the field's first 8 bytes are the offset. Too few bytes set
            // zip64_short instead.
            const auto take = [&](std::uint64_t& value) {
                if (field.size() - at < 8) {
                    zip64_short = true;
                    return;
                }
                value = u64_at(field, at);
                at += 8;
            };
            if (entry.size == 0xFFFFFFFF) take(entry.size);
            if (entry.compressed_size == 0xFFFFFFFF) take(entry.compressed_size);
            if (entry.local_header_offset == 0xFFFFFFFF) take(entry.local_header_offset);
        } else if (id == unicode_path_field && !unicode_name && field.size() > 5 && field[0] == 1) {
            // Holds the CRC-32 of the stored name it stands for, so a name
            // changed by a tool that knew no Unicode field is not replaced.
            const std::span<const char> text = field.subspan(5);
            // Layout: a version byte that must be 1, the CRC-32 at bytes 1 to 4, then the name
            // from byte 5. entry.name still holds the stored bytes here, since it is replaced only
            // after the walk.
            if (u32_at(field, 1) == crc32_of(std::span<const char>(entry.name)) &&
                shaped_like_utf8(text)) {
                unicode_name.emplace(text.data(), text.size());
            }
        }
    });
    // A needed Zip64 field that is absent or too short, or an extra block running past its end,
    // each makes the record damaged.
    if (!extra_whole || zip64_short || (wants_zip64 && !zip64_seen)) {
        return damaged();
    }
    // Disk 0xFFFF is let through as well as 0; no disk number is read from the Zip64 field.
    if (disk != 0 && disk != 0xFFFF) {
        return fail("archives on several disks are not supported");
    }
    if (unicode_name) {
        entry.name = std::move(*unicode_name);
        entry.utf8 = true;
    }
    // The next record starts after the name, the extra fields and the comment.
    next = variable_offset + variable_size;
    return entry;
}

// Hands one piece to the sink, keeping the running CRC-32 and refusing
// what goes past the recorded size (`room` is what is left of it).
Result<void> pass_out(std::span<const char> out, std::uint64_t& room, std::uint32_t& crc,
                      const ZipSink& sink) {
    // Empty output, which inflate can give when it only consumes input, returns without calling
    // the sink.
    if (out.empty()) {
        return {};
    }
    // room never goes below zero: a piece larger than what is left of the recorded size is refused
    // before the subtraction.
    if (out.size() > room) {
        return fail("the entry holds more than its recorded size");
    }
    room -= out.size();
    crc = crc32_of(out, crc);
    return sink(out);
}

// Once open is set, which read_zip_entry does only after inflateInit2 succeeds, the destructor
// ends the zlib stream on every return path.
struct Inflater {
    z_stream stream{};
    bool open = false;
    ~Inflater() {
        if (open) {
            inflateEnd(&stream);
        }
    }
};

}  // namespace

Result<ZipFileSource> ZipFileSource::open(const std::filesystem::path& archive) {
    auto file = platform::open_file_to_read(archive);
    if (!file) {
        return fail(failure_reason(file.error()));
    }
    return ZipFileSource(std::move(*file));
}

// The range is checked against the open file's size before read_at.
Result<void> ZipFileSource::read(std::uint64_t offset, std::span<char> out) {
    if (!fits(offset, out.size(), file_.size())) {
        return fail("the archive is cut short");
    }
    if (!file_.read_at(offset, out)) {
        return fail("the archive cannot be read");
    }
    return {};
}

Result<void> ZipMemorySource::read(std::uint64_t offset, std::span<char> out) {
    if (!fits(offset, out.size(), bytes_.size())) {
        return fail("the archive is cut short");
    }
    if (out.empty()) {
        return {};  // memcpy takes no null pointer, not even for no bytes
    }
    std::memcpy(out.data(), bytes_.data() + offset, out.size());
    return {};
}

Result<std::vector<ZipEntry>> read_zip_directory(ZipSource& source) {
    auto end = find_end_record(source);
    if (!end) {
        return std::unexpected(end.error());
    }
    if (!fits(end->directory_offset, end->directory_size, end->directory_limit)) {
        return fail("the central directory lies outside the archive");
    }
    // Every record takes at least its fixed part, so a count the directory
    // cannot hold is refused before anything is set aside for it.
    if (end->entries > end->directory_size / central_header_size) {
        return fail("the central directory of the archive is damaged");
    }
    // Cannot overflow: fits has already proved directory_offset + directory_size <=
    // directory_limit.
    const std::uint64_t limit = end->directory_offset + end->directory_size;
    std::vector<ZipEntry> entries;
    entries.reserve(static_cast<std::size_t>(end->entries));
    std::uint64_t at = end->directory_offset;
    for (std::uint64_t i = 0; i < end->entries; ++i) {
        // `at` is both this record's offset and, through `next`, the cursor moved on to the
        // following record.
        auto entry = read_central_record(source, at, limit, at);
        if (!entry) {
            return std::unexpected(entry.error());
        }
        entries.push_back(std::move(*entry));
    }
    // Records left over mean the count and the directory disagree, and
    // which of them is right cannot be told.
    if (at != limit) {
        return fail("the central directory of the archive is damaged");
    }
    return entries;
}

Result<std::uint64_t> zip_entry_data_offset(ZipSource& source, const ZipEntry& entry) {
    if ((entry.flags & (flag_encrypted | flag_strong_encryption)) != 0) {
        return fail("encrypted entries are not supported");
    }
    if (entry.method != method_stored && entry.method != method_deflated) {
        return fail("compression method " + std::to_string(entry.method) + " is not supported");
    }
    // For stored data the compressed bytes are the output, so the two sizes must match.
    if (entry.method == method_stored && entry.compressed_size != entry.size) {
        return fail("the sizes of the stored entry disagree");
    }
    auto header = read_bytes(source, entry.local_header_offset, local_header_size);
    if (!header) {
        return std::unexpected(header.error());
    }
    if (u32_at(*header, 0) != local_signature) {
        return fail("the local header of the entry is damaged");
    }
    // Offsets 26 and 28 of the local header give its own name and extra lengths, which may differ
    // from the central record's. read_bytes has already confirmed the header lies inside the file,
    // so the sum cannot overflow.
    const std::uint64_t data_offset =
        entry.local_header_offset + local_header_size + u16_at(*header, 26) + u16_at(*header, 28);
    if (!fits(data_offset, entry.compressed_size, source.size())) {
        return fail("the archive is cut short");
    }
    return data_offset;
}

Result<void> read_zip_entry(ZipSource& source, const ZipEntry& entry, const ZipSink& sink) {
    auto data_offset = zip_entry_data_offset(source, entry);
    if (!data_offset) {
        return std::unexpected(data_offset.error());
    }
    std::uint32_t crc = 0;
    // room counts down from the recorded size, and left counts the compressed bytes still to read.
    std::uint64_t room = entry.size;
    std::uint64_t left = entry.compressed_size;
    std::uint64_t at = *data_offset;
    // The input buffer is never larger than the compressed data or 64 KiB. A 10-byte entry
    // allocates 10 bytes.
    std::vector<char> in(static_cast<std::size_t>(std::min<std::uint64_t>(left, piece_size)));

    if (entry.method == method_stored) {
        while (left > 0) {
            const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
            const std::span<char> piece(in.data(), length);
            if (auto read = source.read(at, piece); !read) {
                return read;
            }
            at += length;
            left -= length;
            if (auto passed = pass_out(piece, room, crc, sink); !passed) {
                return passed;
            }
        }
    } else if (entry.compressed_size != 0 || entry.size != 0) {
        // An empty entry may be marked deflated with no data at all.
        Inflater inflater;
        // -MAX_WBITS selects raw deflate data with no zlib header or trailer, which is how ZIP
        // entries hold it.
        if (inflateInit2(&inflater.stream, -MAX_WBITS) != Z_OK) {
            return fail("the decompressor cannot be set up");
        }
        inflater.open = true;
        std::vector<char> out(piece_size);
        bool ended = false;
        while (!ended) {
            // Input is refilled only once zlib has consumed the previous piece. Running out of
            // compressed bytes before the stream end means the data was cut short.
            if (inflater.stream.avail_in == 0) {
                if (left == 0) {
                    return fail("the compressed data of the entry is cut short");
                }
                const auto length =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, in.size()));
                if (auto read = source.read(at, std::span<char>(in.data(), length)); !read) {
                    return read;
                }
                at += length;
                left -= length;
                inflater.stream.next_in = reinterpret_cast<Bytef*>(in.data());
                inflater.stream.avail_in = static_cast<uInt>(length);
            }
            // The output buffer is reused each round, because pass_out has already handed the
            // previous output on.
            inflater.stream.next_out = reinterpret_cast<Bytef*>(out.data());
            inflater.stream.avail_out = static_cast<uInt>(out.size());
            const int status = inflate(&inflater.stream, Z_NO_FLUSH);
            if (status == Z_STREAM_END) {
                ended = true;
            } else if (status != Z_OK && status != Z_BUF_ERROR) {
                return fail("the compressed data of the entry is damaged");
            }
            const std::size_t produced = out.size() - inflater.stream.avail_out;
            // No progress with input left and room to write would loop forever.
            if (status == Z_BUF_ERROR && produced == 0 && inflater.stream.avail_in != 0) {
                return fail("the compressed data of the entry is damaged");
            }
            if (auto passed =
                    pass_out(std::span<const char>(out.data(), produced), room, crc, sink);
                !passed) {
                return passed;
            }
        }
    }
    // This catches both stored data and a deflate stream that ended before producing the recorded
    // size.
    if (room != 0) {
        return fail("the entry holds less than its recorded size");
    }
    // An empty entry that skipped inflating keeps crc 0, which is the CRC-32 of no bytes.
    if (crc != entry.crc32) {
        return fail("CRC error");
    }
    return {};
}

}  // namespace core
