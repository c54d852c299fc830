// The zlib ZIP reader and its unpacker on arbitrary bytes taken as an
// archive. In memory, every entry the directory names is read: no piece is
// longer than 64 KiB, no entry gives out more than its recorded size, and
// one read to the end gives exactly that size and the recorded CRC-32.
// Then, when the directory holds together and the entries are small, the
// unpacker writes the archive into a store of its own: every file it
// leaves is a plain file or folder below that store, nothing appears
// beside it, and it fails or succeeds as the in-memory reads said.
//
// Input: the archive's bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/archive_entry_path.h"
#include "core/install/unpack_zlib.h"
#include "core/install/zip_reader.h"
#include "fuzz/fuzz_support.h"

namespace fs = std::filesystem;
using namespace core;

namespace {

// Bounds the work of one input: a few kilobytes of deflate data can stand
// for gigabytes, and entries may share their data.
constexpr std::uint64_t output_budget = std::uint64_t{1} << 24;
constexpr std::uint64_t unpack_budget = std::uint64_t{1} << 20;

// A folder of this process's own, removed when it ends.
struct WorkFolder {
    fs::path path;
    WorkFolder() {
        std::string name = (fs::temp_directory_path() / "zip_reader_fuzz-XXXXXX").string();
        require(mkdtemp(name.data()) != nullptr, "a work folder can be made");
        path = name;
    }
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& work_folder() {
    static const WorkFolder folder;
    return folder.path;
}

bool inside(const fs::path& path, const fs::path& store) {
    const fs::path relative = path.lexically_normal().lexically_relative(store);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ZipMemorySource source(bytes);
    const auto entries = read_zip_directory(source);
    if (!entries) {
        require(!entries.error().message.empty(), "a refusal says why");
        return 0;
    }
    require(entries->size() <= size / 46, "no more entries than records fit in the input");

    std::uint64_t spent = 0;
    std::uint64_t recorded = 0;
    bool all_readable = true;
    for (const ZipEntry& entry : *entries) {
        recorded += entry.size;
        std::uint64_t got = 0;
        std::uint32_t crc = 0;
        bool over_budget = false;
        const auto read = read_zip_entry(source, entry, [&](std::span<const char> piece) {
            require(!piece.empty() && piece.size() <= (std::size_t{1} << 16),
                    "pieces are between 1 byte and 64 KiB");
            got += piece.size();
            spent += piece.size();
            require(got <= entry.size, "no entry gives out more than its recorded size");
            crc =
                static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(piece.data()),
                                                 static_cast<uInt>(piece.size())));
            if (spent > output_budget) {
                over_budget = true;
                return Result<void>(fail("over budget"));
            }
            return Result<void>{};
        });
        if (over_budget) {
            return 0;
        }
        if (read) {
            require(got == entry.size, "a whole read gives the recorded size");
            require(crc == entry.crc32, "a whole read gives the recorded CRC-32");
        } else {
            require(!read.error().message.empty(), "a refusal says why");
            all_readable = false;
        }
    }

    if (recorded > unpack_budget) {
        return 0;
    }
    const fs::path folder = work_folder();
    const fs::path archive = folder / "archive.zip";
    const fs::path store = folder / "store";
    fs::remove_all(store);
    fs::create_directory(store);
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        require(static_cast<bool>(out), "the archive can be written");
    }
    const bool windows_rules = size % 2 == 1;
    const auto unpacked = unpack_archive_zlib(archive, store, windows_rules, {});

    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        require(name == "archive.zip" || name == "store", "nothing appears beside the store");
    }
    for (const auto& entry : fs::recursive_directory_iterator(store)) {
        require(!entry.is_symlink(), "no link is made");
        require(entry.is_regular_file() || entry.is_directory(), "only files and folders");
        require(inside(entry.path(), store), "every path lies below the store");
    }
    // Entries that are read fine may still fail to unpack where names
    // clash (a file where a folder goes); entries that cannot be read must
    // fail the unpacking once their file is reached.
    if (!all_readable) {
        bool reaches_unreadable = false;
        for (const ZipEntry& entry : *entries) {
            const auto place = archive_entry_path(entry.name, entry.utf8, windows_rules);
            if (place && !place->folder) {
                reaches_unreadable = reaches_unreadable || !read_zip_entry(source, entry, [](auto) {
                                         return Result<void>{};
                                     });
            }
        }
        require(!reaches_unreadable || !unpacked, "an unreadable file fails the unpacking");
    }
    // libFuzzer may end the process without running destructors: leave at
    // most an empty folder behind.
    fs::remove_all(store);
    fs::remove(archive);
    return 0;
}
