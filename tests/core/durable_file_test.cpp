/*
 * Tests the temporary-name helpers and write_file_atomically, each test in a fresh folder. The
 * temporary name must be a sibling in the target's folder, starting with a dot, the same on every
 * call and recognized only in its own form. Each write must leave the target holding exactly the
 * new bytes and no temporary file behind, whether it succeeds, fails on a folder in the target's
 * place, or meets a leftover file or link under the temporary name.
 */
#include "core/durable_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/utf8_path.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace fs = std::filesystem;

namespace {

// Looks only at the folder's direct entries, so any temporary name left beside the target makes it
// true.
bool has_temporary_file(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (is_temporary_name(entry.path().filename())) {
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(TemporaryName, IsAHiddenSiblingThatOnlyItsOwnFormMatches) {
    for (const char* name : {"file0", "undertale.ini", "Fennowick.ini", "system_information_962",
                             "config.ini", "\xc3\xa9t\xc3\xa9 \xe2\x98\x83"}) {
        SCOPED_TRACE(name);
        const fs::path target = fs::path("store") / "save" / path_from_utf8(name);
        const fs::path temporary = temporary_path_for(target);

        EXPECT_EQ(temporary.parent_path(), target.parent_path());
        EXPECT_NE(temporary.filename(), target.filename());
        EXPECT_TRUE(utf8_from_path(temporary.filename()).starts_with('.'));
        // The name is fixed per target, so a crash leftover lies exactly where the next write
        // looks, as ReplacesALongerFileWholeOverALeftoverOfACrash sets up.
        EXPECT_EQ(temporary, temporary_path_for(target));
        EXPECT_TRUE(is_temporary_name(temporary.filename()));
        EXPECT_FALSE(is_temporary_name(target.filename()));
    }
}

class WriteFileAtomicallyTest : public ::testing::Test {
protected:
    TempDir temp;
    fs::path target = temp.path() / "Fennowick.ini";
};

TEST_F(WriteFileAtomicallyTest, CreatesAFileThatIsNotThere) {
    ASSERT_TRUE(write_file_atomically(target, "[Info]\nname = a\n\n").has_value());

    EXPECT_EQ(read_file(target), "[Info]\nname = a\n\n");
    EXPECT_FALSE(has_temporary_file(temp.path()));
}

// The new bytes replace the longer content whole, with no tail left, and the stale temporary file
// neither blocks the write nor stays afterwards.
TEST_F(WriteFileAtomicallyTest, ReplacesALongerFileWholeOverALeftoverOfACrash) {
    write_file(target, "an older and much longer content than the new one");
    write_file(temporary_path_for(target), "half of an earlier write");

    ASSERT_TRUE(write_file_atomically(target, "new").has_value());

    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(has_temporary_file(temp.path()));
}

// write_file makes target a folder here; the error names the file, and the folder's content stays.
TEST_F(WriteFileAtomicallyTest, FailsLeavingNoTemporaryFileWhenAFolderIsInThePlace) {
    write_file(target / "inside", "kept");

    const auto written = write_file_atomically(target, "new");

    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().message.find("Fennowick.ini"), std::string::npos);
    EXPECT_EQ(read_file(target / "inside"), "kept");
    EXPECT_FALSE(has_temporary_file(temp.path()));
}

// The missing parent folder is not created by the failed write.
TEST_F(WriteFileAtomicallyTest, FailsWhenTheFolderIsMissing) {
    const auto written = write_file_atomically(temp.path() / "missing" / "file0", "new");

    ASSERT_FALSE(written.has_value());
    EXPECT_FALSE(fs::exists(temp.path() / "missing"));
}

// A leftover link under the temporary name must not carry the new bytes into
// the file it points at.
TEST_F(WriteFileAtomicallyTest, ALeftoverLinkUnderTheTemporaryNameIsRemovedNotWrittenThrough) {
    const fs::path outside = temp.path() / "outside";
    write_file(outside, "not ours");
    fs::create_symlink(outside, temporary_path_for(target));

    ASSERT_TRUE(write_file_atomically(target, "new").has_value());

    EXPECT_EQ(read_file(target), "new");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
    EXPECT_EQ(read_file(outside), "not ours");
    EXPECT_FALSE(has_temporary_file(temp.path()));
}
