// A ZIP reader over zlib alone, for systems without libzip: the central
// directory (Zip64 included), stored and deflated entries, the CRC-32 and
// the sizes of every entry checked. Every offset and size the archive gives
// is checked against the archive's own size before it is used, so a hostile
// archive can neither make it read outside the file nor allocate more than
// the file could hold.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/platform.h"

namespace core {

// Random access to the bytes of an archive. The reader asks only for bytes
// inside [0, size()).
class ZipSource {
public:
    virtual ~ZipSource() = default;
    virtual std::uint64_t size() const = 0;
    // Fills `out` with the bytes at `offset`; fails when it cannot.
    virtual Result<void> read(std::uint64_t offset, std::span<char> out) = 0;
};

// An archive on disk, read through the platform layer, whose open waits a
// while for a file another program holds (a virus scanner looking at the
// download just written, a backup tool).
class ZipFileSource final : public ZipSource {
public:
    static Result<ZipFileSource> open(const std::filesystem::path& archive);
    std::uint64_t size() const override { return file_.size(); }
    Result<void> read(std::uint64_t offset, std::span<char> out) override;

private:
    explicit ZipFileSource(platform::FileReader file) : file_(std::move(file)) {}
    platform::FileReader file_;
};

// Bytes held by the caller, who keeps them alive while the source is used.
class ZipMemorySource final : public ZipSource {
public:
    explicit ZipMemorySource(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Result<void> read(std::uint64_t offset, std::span<char> out) override;

private:
    std::string_view bytes_;
};

// One record of the central directory, Zip64 fields applied.
struct ZipEntry {
    std::string name;   // the name's bytes as stored
    bool utf8 = false;  // bit 11 of the flags, or the name came from a Unicode path field
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header_offset = 0;
};

// The entries of the central directory, in its order. Fails on anything
// that does not hold together: no end record, a directory outside the file
// or cut short, a record of another signature, several disks. An
// Info-ZIP Unicode path field (0x7075) whose CRC matches the stored name
// replaces that name, flagged as UTF-8.
Result<std::vector<ZipEntry>> read_zip_directory(ZipSource& source);

// Receives an entry's bytes in pieces; a failure it returns ends the read
// with that failure.
using ZipSink = std::function<Result<void>(std::span<const char>)>;

// Where the data of `entry` starts, after checking that it can be read:
// neither encrypted nor of a method other than stored (0) and deflated (8),
// a local header in place, and the compressed bytes inside the file.
Result<std::uint64_t> zip_entry_data_offset(ZipSource& source, const ZipEntry& entry);

// Streams the bytes of `entry` to `sink` in pieces of at most 64 KiB. The
// data starts after the entry's local header, by that header's own name
// and extra lengths; whatever zip_entry_data_offset refuses is refused
// before anything is passed on. What was
// passed on before a failure stays passed on: a wrong CRC-32 or size is
// known only at the end.
Result<void> read_zip_entry(ZipSource& source, const ZipEntry& entry, const ZipSink& sink);

}  // namespace core
