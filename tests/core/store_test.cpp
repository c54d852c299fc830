#include "core/store.h"

#include <gtest/gtest.h>

#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

TEST(StoreListing, ListsFoldersOnlyWithoutRegardToCase) {
    TempDir temp;
    for (const char* name : {"beta", "Alpha", "gamma", "Delta"}) {
        std::filesystem::create_directory(temp.path() / name);
    }
    write_file(temp.path() / "notes.txt", "plain files are not entries");
    write_file(temp.path() / "temp.zip", "");
    std::filesystem::create_directory_symlink(temp.path() / "beta", temp.path() / "link to beta");
    auto names = list_store(temp.path());
    ASSERT_TRUE(names);
    const std::vector<std::string> expected = {"Alpha", "beta", "Delta", "gamma", "link to beta"};
    EXPECT_EQ(*names, expected);
}

TEST(StoreListing, SeesTheDiskAsItIsNow) {
    TempDir temp;
    std::filesystem::create_directory(temp.path() / "one");
    EXPECT_EQ(list_store(temp.path())->size(), 1u);
    std::filesystem::create_directory(temp.path() / "two");
    EXPECT_EQ(list_store(temp.path())->size(), 2u);
}

TEST(StoreListing, AMissingStoreFails) {
    TempDir temp;
    EXPECT_FALSE(list_store(temp.path() / "gone"));
}

}  // namespace
