// The history of stored saves on Windows, which has no call that swaps two
// folders: the save-back swaps its staged state in by two renames, and Delete
// and Rename move folders with MoveFileExW.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/history.h"
#include "core/marker.h"
#include "core/save_swap.h"
#include "core/store_ops.h"
#include "platform/platform.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

namespace fs = std::filesystem;

class WindowsHistory : public LauncherFixture {
protected:
    void make_save(const fs::path& folder, std::string_view name, std::string_view file0) {
        fs::create_directories(folder);
        ASSERT_TRUE(write_marker(folder, make_marker(name)));
        write_file(folder / "file0", file0);
        write_file(folder / "undertale.ini", "summary of " + std::string(file0));
    }
    fs::path history(std::string_view name) const {
        return folders.var_launcher_path / "history" / name;
    }
    FixedHistoryClock clock{1700000000};
};

TEST_F(WindowsHistory, ASaveBackSwapsByTwoRenamesAndKeepsTheEarlierState) {
    make_save(stored("Ann"), "Ann", "old");
    write_file(stored("Ann", "only stored"), "stays");
    make_save(live(), "Ann", "new");
    ASSERT_FALSE(platform::exchange_folders(stored("Ann"), live()).value_or(true));

    ASSERT_TRUE(save(folders));

    const fs::path snapshot = history("Ann") / history_stamp();
    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_EQ(read_file(stored("Ann", "only stored")), "stays");
    EXPECT_EQ(read_file(snapshot / "file0"), "old");
    EXPECT_EQ(read_file(snapshot / "undertale.ini"), "summary of old");
    EXPECT_EQ(read_marker_name(snapshot).value_or(""), "Ann");
    EXPECT_EQ(log.lines().back(), "historique: " + snapshot.string());
    // Nothing of the staging is left beside the entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(history("Ann")), fs::directory_iterator()), 1);

    // Nothing changed: nothing kept.
    ASSERT_TRUE(save(folders));
    EXPECT_EQ(std::distance(fs::directory_iterator(history("Ann")), fs::directory_iterator()), 1);
}

TEST_F(WindowsHistory, TheStartUpFinishesASwapCutBetweenTheTwoRenames) {
    const std::string stamp = history_stamp();
    make_save(history("Ann") / stamp, "Ann", "old");
    make_save(staging_ready_path(history("Ann"), stamp), "Ann", "new");

    finish_cut_save_backs(folders);

    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_EQ(read_file(history("Ann") / stamp / "file0"), "old");
    EXPECT_EQ(log.lines().back(), "sauvegarde interrompue terminee: " + stored("Ann").string());
}

TEST_F(WindowsHistory, DeleteAndRenameMoveFoldersWithoutReplacingAnything) {
    make_save(stored("Ann"), "Ann", "ann");
    ASSERT_TRUE(delete_save(folders, "Ann"));
    const fs::path kept = history("Ann") / (history_stamp() + " deleted");
    EXPECT_EQ(read_file(kept / "file0"), "ann");
    EXPECT_FALSE(fs::exists(stored("Ann")));

    make_save(stored("Bob"), "Bob", "bob");
    ASSERT_TRUE(rename_save(folders, "Bob", "Ann"));
    EXPECT_EQ(read_file(kept / "file0"), "ann");

    EXPECT_FALSE(platform::rename_no_replace(stored("Ann"), history("Ann")));
    EXPECT_TRUE(fs::exists(stored("Ann", "file0")));
}

}  // namespace
