/*
 * Checks list_store against real temporary folders: it should return folder names only, sorted
 * without regard to case and read afresh from disk on each call, and it should fail with a message
 * that begins by naming the path it could not list.
 */
#include "core/store.h"

#include <gtest/gtest.h>

#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

TEST(StoreListing, ListsFoldersOnlyWithoutRegardToCase) {
    TempDir temp;
    // Two of the names start with a capital so that a case-sensitive sort would put them first.
    for (const char* name : {"beta", "Alpha", "gamma", "Delta"}) {
        std::filesystem::create_directory(temp.path() / name);
    }
    write_file(temp.path() / "notes.txt", "plain files are not entries");
    write_file(temp.path() / "temp.zip", "");
    // A link to a folder is expected to count as a folder, while a link to a file and a dangling
    // link are left out like plain files.
    std::filesystem::create_directory_symlink(temp.path() / "beta", temp.path() / "link to beta");
    std::filesystem::create_symlink(temp.path() / "notes.txt", temp.path() / "link to a file");
    std::filesystem::create_symlink(temp.path() / "gone", temp.path() / "dangling link");
    auto names = list_store(temp.path());
    ASSERT_TRUE(names);
    // The case-blind order puts Alpha, beta, Delta and gamma first, then "link to beta", since l
    // follows g.
    const std::vector<std::string> expected = {"Alpha", "beta", "Delta", "gamma", "link to beta"};
    EXPECT_EQ(*names, expected);
}

TEST(StoreListing, SeesTheDiskAsItIsNow) {
    TempDir temp;
    std::filesystem::create_directory(temp.path() / "one");
    // The second call must see the folder made after the first, so no listing is kept between
    // calls.
    EXPECT_EQ(list_store(temp.path())->size(), 1u);
    std::filesystem::create_directory(temp.path() / "two");
    EXPECT_EQ(list_store(temp.path())->size(), 2u);
}

TEST(StoreListing, AStoreThatCannotBeListedFailsNamingIt) {
    TempDir temp;
    write_file(temp.path() / "a file", "");
    // A missing path and a plain file must both fail the same way.
    for (const auto& store : {temp.path() / "gone", temp.path() / "a file"}) {
        const auto names = list_store(store);
        ASSERT_FALSE(names);
        // rfind from position 0 only matches at the start, so this checks the prefix and accepts
        // any reason after the colon.
        EXPECT_EQ(names.error().message.rfind("cannot list " + store.string() + ": ", 0), 0u)
            << names.error().message;
    }
}

}  // namespace
