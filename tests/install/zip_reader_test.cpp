// The zlib ZIP reader against libzip: both unpackers on the same archives
// must leave the same tree (names and bytes) and refuse the same archives.
#include "core/install/zip_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stop_token>

#include "core/install/unpack.h"
#include "core/install/unpack_zlib.h"
#include "tests/fixtures/test_archive.h"
#include "tests/fixtures/test_support.h"

namespace fs = std::filesystem;
using namespace core;

namespace {

// Written at build time by make_zip_variety.py: the archives libzip's
// writer cannot make.
const fs::path variety = FENNOWICK_ZIP_VARIETY_DIR;

std::string game_bytes() {
    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>('a' + i % 23);
    }
    return big;
}

std::vector<TestEntry> game_entries() {
    return {{"v1.08/", ""},
            {"v1.08/UNDERTALE.exe", "the game"},
            {"v1.08/data/data.win", std::string(3000, 'd')}};
}

// The hostile list, and names where the two readers could differ.
std::vector<TestEntry> hostile_and_awkward_entries() {
    std::vector<TestEntry> entries = hostile_entries("v1.08");
    entries.insert(entries.end(), {
                                      {"v1.08/trailing dot.", "dot"},
                                      {"v1.08/\x80\x81\xe1\xfe.txt", "cp437 high"},
                                      {"v1.08/\xe2\x82\xac euro.txt", "utf8 euro", true},
                                      {"v1.08/over.txt", "first"},
                                      {"v1.08//over.txt", "second"},
                                  });
    return entries;
}

void cut_file(const fs::path& file, std::uintmax_t size) { fs::resize_file(file, size); }

enum class Outcome { unpacked, refused };

struct ArchiveCase {
    std::string name;
    std::function<void(const fs::path&)> make;
    Outcome libzip = Outcome::unpacked;
    Outcome zlib = Outcome::unpacked;  // differs from libzip only where the case says why
};

ArchiveCase made(std::string name, std::function<void(const fs::path&)> make,
                 Outcome both = Outcome::unpacked) {
    return {std::move(name), std::move(make), both, both};
}

// An archive of make_zip_variety.py, by its file name.
ArchiveCase from_script(std::string name, Outcome both = Outcome::unpacked) {
    auto copy = [name](const fs::path& to) { fs::copy_file(variety / (name + ".zip"), to); };
    return {std::move(name), copy, both, both};
}

std::vector<ArchiveCase> archive_cases() {
    using enum Outcome;
    const auto entries = [](std::vector<TestEntry> list) {
        return [list](const fs::path& to) { write_test_archive(to, list); };
    };
    std::vector<ArchiveCase> cases = {
        made("game", entries(game_entries())),
        made("hostile_names", entries(hostile_and_awkward_entries())),
        made(
            "crc_mismatch",
            [](const fs::path& to) {
                std::string big = game_bytes();
                big.replace(150000, 12, "CORRUPT-HERE");
                write_test_archive(to, {{"v1.08/first.txt", "intact"},
                                        {"v1.08/big.bin", big, false, false, true},
                                        {"v1.08/after.txt", "never reached"}});
                corrupt_file_at(to, "CORRUPT-HERE");
            },
            refused),
        made(
            "deflated_crc_mismatch",
            [](const fs::path& to) {
                write_test_archive(
                    to, {{"v1.08/first.txt", "intact"}, {"v1.08/big.bin", game_bytes()}});
                // The CRC-32 as the central directory holds it: the bytes
                // before the stored name.
                std::string content = read_file(to);
                const auto central = content.find("PK\x01\x02");
                const auto record = content.find("PK\x01\x02", central + 4);
                content[record + 16] = static_cast<char>(content[record + 16] ^ 1);
                write_file(to, content);
            },
            refused),
        made("file_then_folder_of_its_name",
             entries({{"v1.08/same", "a file"}, {"v1.08/same/", ""}, {"v1.08/after", "x"}}),
             refused),
        made(
            "not_an_archive",
            [](const fs::path& to) { write_file(to, "PK\x03\x04 this is no archive at all"); },
            refused),
        made(
            "empty_file", [](const fs::path& to) { write_file(to, ""); }, refused),
        made(
            "cut_in_half",
            [](const fs::path& to) {
                write_test_archive(to, game_entries());
                cut_file(to, fs::file_size(to) / 2);
            },
            refused),
        made(
            "cut_inside_end_record",
            [](const fs::path& to) {
                write_test_archive(to, game_entries());
                cut_file(to, fs::file_size(to) - 10);
            },
            refused),
        made(
            "cut_before_end_record",
            [](const fs::path& to) {
                write_test_archive(to, game_entries());
                cut_file(to, fs::file_size(to) - 22);
            },
            refused),
        made(
            "damaged_central_directory",
            [](const fs::path& to) {
                write_test_archive(to, game_entries());
                corrupt_file_at(to, "PK\x01\x02");
            },
            refused),
        made(
            "damaged_end_record",
            [](const fs::path& to) {
                write_test_archive(to, game_entries());
                corrupt_file_at(to, "PK\x05\x06");
            },
            refused),
        from_script("py_deflated_comment"),
        from_script("py_stored"),
        from_script("py_data_descriptor"),
        from_script("py_zip64_local"),
        from_script("py_utf8_names"),
        from_script("py_empty_archive"),
        from_script("py_empty_files"),
        from_script("py_big"),
        from_script("py_hostile"),
        from_script("py_trailing_bytes"),
        from_script("py_prefixed", refused),
        from_script("py_cut_end", refused),
        from_script("infozip_tree"),
        from_script("infozip_stored"),
        from_script("infozip_stream"),
        from_script("infozip_zip64"),
        from_script("raw_zip64"),
        from_script("raw_unicode_path_field"),
        from_script("raw_unicode_path_field_stale"),
        from_script("raw_local_extra_longer"),
        from_script("raw_shared_local_header"),
        from_script("raw_long_comment"),
        from_script("raw_method_bzip2", refused),
        from_script("raw_encrypted", refused),
        from_script("raw_local_offset_past_end", refused),
        from_script("raw_local_signature_bad", refused),
        from_script("raw_stored_sizes_disagree", refused),
        from_script("raw_crc_wrong", refused),
        from_script("raw_deflate_garbage", refused),
        from_script("raw_deflate_empty_data"),
        from_script("raw_count_too_large", refused),
        from_script("raw_count_too_small", refused),
        from_script("raw_directory_past_end", refused),
        from_script("raw_directory_size_past_end", refused),
        from_script("raw_directory_size_short", refused),
        from_script("raw_name_past_directory", refused),
        from_script("raw_extra_past_field", refused),
        from_script("raw_zip64_field_missing", refused),
        from_script("raw_several_disks", refused),
        from_script("raw_comment_cut", refused),
    };
    // libzip reads a deflated entry to the end of its stream, whatever the
    // central directory says of its sizes: it writes an entry longer or
    // shorter than recorded, or one whose compressed size runs past the end
    // of the file, and reports success. The zlib reader holds every entry
    // to its recorded sizes and refuses such an archive as damaged.
    for (const char* lax : {"raw_size_recorded_smaller", "raw_size_recorded_larger",
                            "raw_compressed_size_past_end"}) {
        ArchiveCase row = from_script(lax, refused);
        row.libzip = unpacked;
        cases.push_back(row);
    }
    // libzip takes an entry whose local header has lost its signature; the
    // zlib reader does not trust the lengths of such a header to find the data.
    ArchiveCase local = {"damaged_local_header",
                         [](const fs::path& to) {
                             write_test_archive(to, {{"v1.08/UNDERTALE.exe", "the game"}});
                             corrupt_file_at(to, "PK\x03\x04");
                         },
                         unpacked, refused};
    cases.push_back(local);
    // libzip refuses the whole archive when a name flagged as UTF-8 is not
    // UTF-8 or holds a control character; the entry-name rules take such a
    // name (U+FFFD for what is not UTF-8), and the zlib reader leaves names
    // to them.
    ArchiveCase invalid = from_script("raw_utf8_flag_invalid_name");
    invalid.libzip = refused;
    cases.push_back(invalid);
    ArchiveCase control = from_script("raw_utf8_flag_control_character");
    control.libzip = refused;
    cases.push_back(control);
    return cases;
}

// Every file and folder below `store`, with the bytes of each file.
std::map<std::string, std::string> tree_of(const fs::path& store) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(store)) {
        const std::string name = fs::relative(entry.path(), store).generic_string();
        if (entry.is_symlink()) {
            tree[name] = "<link>";
        } else if (entry.is_directory()) {
            tree[name + "/"] = "";
        } else {
            tree[name] = read_file(entry.path());
        }
    }
    return tree;
}

struct Unpacked {
    Result<void> result;
    std::map<std::string, std::string> tree;
};

using Unpacker = Result<void> (*)(const fs::path&, const fs::path&, bool, std::stop_token);

// Unpacks into a store of its own inside `folder` and checks that nothing
// lands beside the store.
Unpacked unpack_with(Unpacker unpacker, const fs::path& archive, const fs::path& folder,
                     bool windows_rules) {
    const fs::path store = folder / "store";
    fs::create_directories(store);
    Unpacked unpacked{unpacker(archive, store, windows_rules, {}), {}};
    unpacked.tree = tree_of(store);
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(folder)) {
        beside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<std::string>{"store"});
    return unpacked;
}

void PrintTo(const ArchiveCase& row, std::ostream* out) { *out << row.name; }

class ZipReaderAgreementTest : public ::testing::TestWithParam<ArchiveCase> {
protected:
    TempDir temp;
};

TEST_P(ZipReaderAgreementTest, BothUnpackersLeaveTheSameTreeAndTheSameRefusal) {
    const ArchiveCase& row = GetParam();
    const fs::path archive = temp.path() / "archive.zip";
    row.make(archive);
    for (const bool windows_rules : {false, true}) {
        SCOPED_TRACE(windows_rules ? "Windows rules" : "Linux rules");
        const fs::path run = temp.path() / (windows_rules ? "windows" : "linux");
        const Unpacked libzip = unpack_with(unpack_archive, archive, run / "libzip", windows_rules);
        const Unpacked zlib =
            unpack_with(unpack_archive_zlib, archive, run / "zlib", windows_rules);

        const auto said = [](const Unpacked& unpacked) {
            return unpacked.result ? std::string("unpacked") : unpacked.result.error().message;
        };
        SCOPED_TRACE("libzip: " + said(libzip) + "; zlib: " + said(zlib));
        EXPECT_EQ(libzip.result.has_value(), row.libzip == Outcome::unpacked);
        EXPECT_EQ(zlib.result.has_value(), row.zlib == Outcome::unpacked);
        if (row.libzip == Outcome::unpacked && row.zlib == Outcome::unpacked) {
            EXPECT_EQ(zlib.tree, libzip.tree);
        } else if (row.libzip == row.zlib) {
            // The entry that fails may be left written in part, and libzip
            // makes its file before it finds that it cannot read the entry,
            // where the zlib reader checks first: one file may differ.
            std::vector<std::string> differ;
            for (const auto& [name, bytes] : libzip.tree) {
                const auto found = zlib.tree.find(name);
                if (found == zlib.tree.end() || found->second != bytes) {
                    differ.push_back(name);
                }
            }
            for (const auto& [name, bytes] : zlib.tree) {
                if (!libzip.tree.contains(name)) {
                    differ.push_back(name);
                }
            }
            EXPECT_LE(differ.size(), 1u) << ::testing::PrintToString(differ);
        }
        if (!zlib.result) {
            EXPECT_FALSE(zlib.result.error().message.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, ZipReaderAgreementTest, ::testing::ValuesIn(archive_cases()),
                         [](const auto& row) { return row.param.name; });

class ZipReaderTest : public ::testing::Test {
protected:
    TempDir temp;
};

TEST_F(ZipReaderTest, AnEntryComesInBoundedPiecesAndASinkFailureEndsTheRead) {
    const fs::path archive = temp.path() / "big.zip";
    write_test_archive(
        archive, {{"big.bin", game_bytes()}, {"stored.bin", game_bytes(), false, false, true}});
    const std::string bytes = read_file(archive);
    ZipMemorySource source(bytes);
    const auto entries = read_zip_directory(source);
    ASSERT_TRUE(entries) << entries.error().message;
    ASSERT_EQ(entries->size(), 2u);
    for (const ZipEntry& entry : *entries) {
        SCOPED_TRACE(entry.name);
        std::string got;
        std::size_t largest = 0;
        const auto read = read_zip_entry(source, entry, [&](std::span<const char> piece) {
            largest = std::max(largest, piece.size());
            got.append(piece.data(), piece.size());
            return Result<void>{};
        });
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(got, game_bytes());
        EXPECT_LE(largest, std::size_t{1} << 16);

        int calls = 0;
        const auto stopped = read_zip_entry(source, entry, [&](std::span<const char>) {
            ++calls;
            return Result<void>(fail("the disk is full"));
        });
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error().message, "the disk is full");
        EXPECT_EQ(calls, 1);
    }
}

TEST_F(ZipReaderTest, AStopRequestEndsTheUnpackingWithNothingMoreWritten) {
    const fs::path archive = temp.path() / "game.zip";
    write_test_archive(archive, game_entries());
    std::stop_source stop;
    stop.request_stop();

    const auto unpacked =
        unpack_archive_zlib(archive, temp.path() / "store", false, stop.get_token());

    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error().message, "the unpacking was cancelled");
    EXPECT_FALSE(fs::exists(temp.path() / "store"));
}

}  // namespace
