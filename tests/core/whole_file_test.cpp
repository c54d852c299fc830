/*
 * Tests read_whole_file and read_whole_file_if_openable on real files. Both return every byte of a
 * regular file or of a link to one. A missing name, a folder or a dangling link makes the first
 * fail with a "no such file" message and makes the second succeed with an empty optional.
 */
#include "core/whole_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/utf8_path.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace fs = std::filesystem;

TEST(WholeFile, ReadsEveryByteOfARegularFileAndOfALinkToOne) {
    TempDir temp;
    // Built with an explicit length so the bytes after the NUL are kept; the carriage return and
    // line feed show that no text-mode conversion happens.
    const std::string bytes("a\0b\r\n\xff", 6);
    write_file(temp.path() / "file0", bytes);
    fs::create_symlink(temp.path() / "file0", temp.path() / "link");

    for (const char* name : {"file0", "link"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_whole_file(temp.path() / name), bytes);
        const auto if_openable = read_whole_file_if_openable(temp.path() / name);
        ASSERT_TRUE(if_openable.has_value());
        EXPECT_EQ(*if_openable, std::optional(bytes));
    }
}

// Nothing that is not a regular file is opened: a folder, a dangling link
// and a missing file fail alike.
TEST(WholeFile, ANameThatIsNoRegularFileFailsOrReadsAsNothing) {
    TempDir temp;
    fs::create_directory(temp.path() / "folder");
    fs::create_symlink(temp.path() / "missing", temp.path() / "dangling");

    for (const char* name : {"missing", "folder", "dangling"}) {
        SCOPED_TRACE(name);
        const fs::path path = temp.path() / name;
        const auto read = read_whole_file(path);
        ASSERT_FALSE(read.has_value());
        // A folder is expected to give the same message as a missing file.
        EXPECT_EQ(read.error().message, "cannot open " + utf8_from_path(path) + ": no such file");
        const auto if_openable = read_whole_file_if_openable(path);
        // For read_whole_file_if_openable, "not a file" is a success holding no bytes, not an
        // error.
        ASSERT_TRUE(if_openable.has_value());
        EXPECT_FALSE(if_openable->has_value());
    }
}
