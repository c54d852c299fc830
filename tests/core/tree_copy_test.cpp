/*
 * Exercises tree_copy between real temporary folders in both CopyMode values. Each test builds a
 * source tree, sometimes a conflicting destination, calls tree_copy once and then inspects the
 * disk: bytes, permission bits, access and modification times, the list of failed paths, and
 * whether temporary files remain. The helpers set file times far from now, so that a copied time
 * cannot match by chance, and find leftovers through is_temporary_name. Merge writes into a
 * destination that already exists, while new_only must refuse one, and both must refuse a source
 * that is not a folder.
 */
#include "core/tree_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/durable_file.h"
#include "platform/platform.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Times no copy hits by chance: over a year back, with nanoseconds, the
// access before the modification so that a relatime mount moves the access
// time of every file read.
// Taken once: a test that sets times and later compares them must not see
// the clock pass a second in between.
platform::FileTimes old_times(int shift) {
    // Flooring to whole seconds before adding a fixed nanosecond part gives every time the same
    // sub-second digits, so a copy that drops nanoseconds shows up as a mismatch.
    static const auto base =
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now()) - 24h * 400 +
        std::chrono::nanoseconds(123'456'789);
    // Each shift gives distinct times: shift 2 moves the access time 2 minutes and 2 ns past the
    // base, and the modification time is 1 hour and 7 ns after that, so swapped times or one
    // item's times on another are caught.
    const auto access = base + std::chrono::minutes(shift) + std::chrono::nanoseconds(shift);
    return {access, access + 1h + 7ns};
}

void set_times(const fs::path& path, const platform::FileTimes& times) {
    // A failed write records a fatal failure that names the path.
    ASSERT_TRUE(platform::write_file_times(path, times).has_value()) << path;
}

// Walks every entry below the folder, without following links into other folders by default, and
// keeps those whose file name is_temporary_name accepts; an empty result means no temporary was
// left behind.
std::vector<fs::path> temporary_files_under(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (is_temporary_name(entry.path().filename())) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// The name serves both as trace text and as the name of each mode's target folder.
const char* mode_name(CopyMode mode) { return mode == CopyMode::merge ? "merge" : "new-only"; }

}  // namespace

// Each test gets a fresh TempDir; source and destination are only paths inside it, and the tests
// create them as they need.
class TreeCopyTest : public ::testing::Test {
protected:
    TempDir temp;
    fs::path source = temp.path() / "source";
    fs::path destination = temp.path() / "destination";
};

TEST_F(TreeCopyTest, KeepsBytesPermissionsAndBothTimesOfEveryFileAndFolder) {
    struct Item {
        const char* relative;
        bool folder;
        fs::perms permissions;
        std::string bytes;
    };
    // The first item is the source root itself, with an empty relative path, so the root's
    // permissions and times are checked like any other entry's; the modes include read-only files
    // and folders.
    const std::vector<Item> items = {
        {"", true, fs::perms(0755), ""},
        {"file0", false, fs::perms(0644), "the save"},
        {"read_only", false, fs::perms(0444), "copied read-only"},
        {"binary", false, fs::perms(0600), std::string("\0\xff\r\n\x1a end", 9)},
        {"empty", false, fs::perms(0644), ""},
        {"sub", true, fs::perms(0750), ""},
        {"sub/deeper", true, fs::perms(0700), ""},
        {"sub/deeper/tool", false, fs::perms(0755), "#!/bin/sh\n"},
        {"empty_folder", true, fs::perms(0555), ""},
    };
    // An empty relative path stands for the top folder itself, because appending "" to a path
    // would add a trailing separator.
    auto path_in = [](const fs::path& top, const Item& item) {
        return *item.relative ? top / item.relative : top;
    };
    // write_file and create_directories also make any missing parents, so order in the list does
    // not matter for creation.
    for (const Item& item : items) {
        if (item.folder) {
            fs::create_directories(path_in(source, item));
        } else {
            write_file(path_in(source, item), item.bytes);
        }
    }

    for (CopyMode mode : {CopyMode::new_only, CopyMode::merge}) {
        SCOPED_TRACE(mode_name(mode));
        // Again for each copy: reading the bytes moves the source's access
        // times. Deepest first, so that nothing set later moves a folder's.
        for (std::size_t i = items.size(); i-- > 0;) {
            // Modes are applied only once every item exists, so a read-only folder is never set
            // before its contents are written.
            fs::permissions(path_in(source, items[i]), items[i].permissions);
            // Item i gets old_times(i), so the checks below can recompute each entry's expected
            // times from its index alone.
            set_times(path_in(source, items[i]), old_times(static_cast<int>(i)));
        }
        // Each mode copies into its own fresh folder, so the second pass never sees the first
        // pass's output.
        const fs::path target = temp.path() / mode_name(mode);
        if (mode == CopyMode::merge) {
            // This file is not in items and is not checked; it only makes merge copy into a sub
            // folder that already exists.
            write_file(target / "sub" / "already_there", "stays");
        }

        const auto copied = tree_copy(source, target, mode);

        ASSERT_TRUE(copied.has_value()) << copied.error().message;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            SCOPED_TRACE(item.relative);
            const fs::path path = path_in(target, item);
            // Before the bytes are read back, which would move the access time.
            const auto times = platform::read_file_times(path);
            ASSERT_TRUE(times.has_value());
            EXPECT_EQ(times->access, old_times(static_cast<int>(i)).access);
            EXPECT_EQ(times->modification, old_times(static_cast<int>(i)).modification);
            // symlink_status is used so that a link in the destination cannot pass for the file or
            // folder it points at.
            EXPECT_EQ(fs::symlink_status(path).permissions(), item.permissions);
            EXPECT_EQ(fs::is_directory(fs::symlink_status(path)), item.folder);
            if (!item.folder) {
                EXPECT_EQ(read_file(path), item.bytes);
            }
        }
        EXPECT_TRUE(temporary_files_under(target).empty());
    }
}

// The destination's file0 is longer than the new bytes, so any old bytes left past the end of the
// new ones would show; only_here and only_here_too check that merge removes nothing.
TEST_F(TreeCopyTest, MergeReplacesSameNamedFilesWholeAndKeepsFilesOnlyInTheDestination) {
    write_file(source / "file0", "new");
    write_file(source / "sub" / "added", "added");
    write_file(destination / "file0", "an older save, longer than the new one");
    write_file(destination / "only_here", "kept");
    write_file(destination / "sub" / "only_here_too", "kept too");

    ASSERT_TRUE(tree_copy(source, destination, CopyMode::merge).has_value());

    EXPECT_EQ(read_file(destination / "file0"), "new");
    EXPECT_EQ(read_file(destination / "sub" / "added"), "added");
    EXPECT_EQ(read_file(destination / "only_here"), "kept");
    EXPECT_EQ(read_file(destination / "sub" / "only_here_too"), "kept too");
}

// Neither the destination nor its parents a and b exist before the copy.
TEST_F(TreeCopyTest, MergeCreatesAnAbsentDestinationWithItsMissingParents) {
    write_file(source / "file0", "save");
    const fs::path deep = temp.path() / "a" / "b" / "live";

    ASSERT_TRUE(tree_copy(source, deep, CopyMode::merge).has_value());

    EXPECT_EQ(read_file(deep / "file0"), "save");
}

TEST_F(TreeCopyTest, NewOnlyCopiesNothingWhenTheDestinationExists) {
    write_file(source / "file0", "save");
    struct Case {
        const char* name;
        void (*make)(const fs::path& destination);
    };
    // The destination counts as existing whether it is a folder, a plain file or a link whose
    // target is missing; the last case shows that the link itself is looked at, not its target.
    const Case cases[] = {
        {"a folder", [](const fs::path& d) { write_file(d / "mine", "mine"); }},
        {"a file", [](const fs::path& d) { write_file(d, "mine"); }},
        {"a dangling link",
         [](const fs::path& d) { fs::create_symlink(d.parent_path() / "no", d); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = temp.path() / c.name;
        c.make(target);

        const auto copied = tree_copy(source, target, CopyMode::new_only);

        EXPECT_FALSE(copied.has_value());
        EXPECT_FALSE(fs::exists(target / "file0"));
        // Whatever was there must be left unchanged, and no target may be created through the
        // link.
        if (fs::is_directory(fs::symlink_status(target))) {
            EXPECT_EQ(read_file(target / "mine"), "mine");
        } else if (fs::is_regular_file(fs::symlink_status(target))) {
            EXPECT_EQ(read_file(target), "mine");
        } else {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(target)));
            EXPECT_FALSE(fs::exists(temp.path() / "no"));
        }
    }
}

TEST_F(TreeCopyTest, SourceThatIsNoFolderFailsWithNothingCreated) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& source);
    };
    // A missing path, a plain file and a dangling link must all fail before anything is made: not
    // even the destination's parent folder may appear.
    const Case cases[] = {
        {"missing", [](const fs::path&) {}},
        {"a file", [](const fs::path& s) { write_file(s, "not a folder"); }},
        {"a dangling link",
         [](const fs::path& s) { fs::create_symlink(s.parent_path() / "no", s); }},
    };
    for (const Case& c : cases) {
        for (CopyMode mode : {CopyMode::merge, CopyMode::new_only}) {
            SCOPED_TRACE(std::string(c.name) + ", " + mode_name(mode));
            const fs::path from = temp.path() / c.name;
            c.make(from);
            const fs::path parent = temp.path() / "parent";

            const auto copied = tree_copy(from, parent / "destination", mode);

            EXPECT_FALSE(copied.has_value());
            EXPECT_FALSE(fs::exists(fs::symlink_status(parent)));
            // Removed so the next mode starts from the same state; for the missing case fs::remove
            // finds nothing and returns false without throwing.
            fs::remove(from);
        }
    }
}

// A single merge meets several per-file failures and must still copy everything else, reporting
// every failed source path both in error().files and by name in the message.
TEST_F(TreeCopyTest, FailedFilesAreAllNamedAndEverythingElseIsCopied) {
    write_file(source / "good", "good");
    write_file(source / "sub" / "good", "good too");
    // Read-only in the destination: refused even though root could write it.
    write_file(source / "locked", "new");
    write_file(destination / "locked", "old");
    fs::permissions(destination / "locked", fs::perms(0444));
    // A folder where the file goes.
    write_file(source / "sub" / "file0", "new");
    write_file(destination / "sub" / "file0" / "inside", "kept");
    // A file where the folder goes: the folder and all it holds fail.
    write_file(source / "blocked" / "inner", "new");
    write_file(destination / "blocked", "old");
    // Links to nothing and back to a folder above.
    fs::create_symlink(temp.path() / "nothing", source / "dangling");
    // The link ".." points back at source itself, so following it would recurse without end; like
    // the dangling link, it is expected to fail.
    fs::create_symlink("..", source / "sub" / "loop");

    const auto copied = tree_copy(source, destination, CopyMode::merge);

    ASSERT_FALSE(copied.has_value());
    std::vector<fs::path> failed = copied.error().files;
    // Sorted because only the set of failed paths is checked, not the order in which they are
    // reported.
    std::sort(failed.begin(), failed.end());
    // blocked is listed together with the file inside it, while the good files and the sub folder
    // itself are not.
    const std::vector<fs::path> expected = {source / "blocked",       source / "blocked" / "inner",
                                            source / "dangling",      source / "locked",
                                            source / "sub" / "file0", source / "sub" / "loop"};
    EXPECT_EQ(failed, expected);
    for (const char* name : {"blocked", "inner", "dangling", "locked", "file0", "loop"}) {
        EXPECT_NE(copied.error().message.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(read_file(destination / "good"), "good");
    EXPECT_EQ(read_file(destination / "sub" / "good"), "good too");
    // Each failed target keeps its old content.
    EXPECT_EQ(read_file(destination / "locked"), "old");
    EXPECT_EQ(read_file(destination / "sub" / "file0" / "inside"), "kept");
    EXPECT_EQ(read_file(destination / "blocked"), "old");
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "dangling")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "sub" / "loop")));
    EXPECT_TRUE(temporary_files_under(destination).empty());
}

TEST_F(TreeCopyTest, FollowsLinksToFilesAndFoldersAndCopiesWhatTheyPointAt) {
    const fs::path outside = temp.path() / "outside";
    write_file(outside / "target", "target bytes");
    // The times are set on the target, not on the link, so a matching modification time in the
    // copy shows they were read through the link.
    set_times(outside / "target", old_times(1));
    write_file(outside / "folder" / "inner", "inner bytes");
    fs::create_directories(source);
    fs::create_symlink(outside / "target", source / "file_link");
    fs::create_symlink(outside / "folder", source / "folder_link");

    ASSERT_TRUE(tree_copy(source, destination, CopyMode::new_only).has_value());

    const fs::path file = destination / "file_link";
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(platform::read_file_times(file)->modification, old_times(1).modification);
    EXPECT_EQ(read_file(file), "target bytes");
    // symlink_status again, so a copied link that still points elsewhere would fail here.
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(destination / "folder_link")));
    EXPECT_EQ(read_file(destination / "folder_link" / "inner"), "inner bytes");
}

TEST_F(TreeCopyTest, LeftoverTemporaryFilesAreNeitherCopiedNorInTheWay) {
    write_file(source / "file0", "save");
    // This leftover sits beside the source file under the name temporary_path_for gives, and it
    // must not be copied into the destination.
    write_file(temporary_path_for(source / "file0"), "half of a crashed copy");
    // A crash after the permissions were set leaves a read-only leftover.
    write_file(temporary_path_for(destination / "file0"), "half of a crashed copy");
    // A read-only leftover at the destination's temporary path must not stop the copy, and it must
    // be gone afterwards.
    fs::permissions(temporary_path_for(destination / "file0"), fs::perms(0444));

    ASSERT_TRUE(tree_copy(source, destination, CopyMode::merge).has_value());

    EXPECT_EQ(read_file(destination / "file0"), "save");
    EXPECT_TRUE(temporary_files_under(destination).empty());
}
