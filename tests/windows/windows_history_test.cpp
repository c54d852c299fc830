// The history of stored saves on Windows, which has no call that swaps two
// folders: the save-back swaps its staged state in by two renames, and Delete
// and Rename move folders with MoveFileExW.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/history.h"
#include "core/history_states.h"
#include "core/marker.h"
#include "core/save_swap.h"
#include "core/store_ops.h"
#include "platform/file_faults.h"
#include "platform/platform.h"
#include "tests/fixtures/test_support.h"
#include "tests/windows/junction.h"

using namespace core;

namespace {

namespace fs = std::filesystem;

// How many entries a history folder holds, its lock file left out.
std::ptrdiff_t entries_in(const fs::path& folder) {
    return static_cast<std::ptrdiff_t>(history_entries(folder).size());
}

class WindowsHistory : public LauncherFixture {
protected:
    FixedHistoryClock clock{1700000000};
    // With the pauses of the real tries: the moves wait about a second.
    HeldFiles held_files{true};
};

TEST_F(WindowsHistory, ASaveBackSwapsByTwoRenamesAndKeepsTheEarlierState) {
    write_save(stored("Ann"), "Ann", "old");
    write_file(stored("Ann", "only stored"), "stays");
    write_save(live(), "Ann", "new");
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
    EXPECT_EQ(entries_in(history("Ann")), 1);

    // Nothing changed: nothing kept.
    ASSERT_TRUE(save(folders));
    EXPECT_EQ(entries_in(history("Ann")), 1);
}

// The indexer or a virus scan holds a file of the stored save open for a
// moment: the move is tried again and the swap goes through.
TEST_F(WindowsHistory, AMoveRefusedForAMomentIsTriedAgain) {
    write_save(stored("Ann"), "Ann", "old");
    write_save(live(), "Ann", "new");
    held_files.hold(stored("Ann"), 3, platform::faults::HeldFile::sharing_violation);

    ASSERT_TRUE(save(folders));

    EXPECT_EQ(held_files.refused(), 3);
    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_EQ(read_file(history("Ann") / history_stamp() / "file0"), "old");
    for (const std::string& line : log.lines()) {
        EXPECT_FALSE(line.starts_with("pas d'echange de dossiers")) << line;
    }
}

// Held for longer than the tries last: the earlier state is copied into
// history and the live files go into the stored save file by file.
TEST_F(WindowsHistory, AStoredSaveHeldOpenIsWrittenFileByFile) {
    write_save(stored("Ann"), "Ann", "old");
    write_file(stored("Ann", "only stored"), "stays");
    write_save(live(), "Ann", "new");
    held_files.hold(stored("Ann"), 1000, platform::faults::HeldFile::access_denied);

    ASSERT_TRUE(save(folders));

    EXPECT_EQ(held_files.refused(), 10);
    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_EQ(read_file(stored("Ann", "only stored")), "stays");
    const fs::path entry = history("Ann") / history_stamp();
    EXPECT_EQ(read_file(entry / "file0"), "old");
    EXPECT_EQ(entries_in(history("Ann")), 1);
    bool told = false;
    for (const std::string& line : log.lines()) {
        told = told || (line.starts_with("pas d'echange de dossiers (cannot rename ") &&
                        line.find("Access denied") != std::string::npos);
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(log.lines().back(), "historique: " + entry.string());
}

// A stored save that is a junction to a folder elsewhere is written
// through, into its target, and stays a junction.
TEST_F(WindowsHistory, AJunctionedStoredSaveIsWrittenThrough) {
    const fs::path target = temp.path() / "elsewhere" / "Ann";
    write_save(target, "Ann", "old");
    if (!make_junction(stored("Ann"), target)) {
        GTEST_SKIP() << "cannot make a junction here: " << ::GetLastError();
    }
    ASSERT_TRUE(platform::is_link(stored("Ann")));
    write_save(live(), "Ann", "new");

    ASSERT_TRUE(save(folders));

    EXPECT_TRUE(platform::is_link(stored("Ann")));
    EXPECT_EQ(read_file(target / "file0"), "new");
    EXPECT_EQ(read_file(target / "undertale.ini"), "summary of new");
    EXPECT_FALSE(fs::exists(history("Ann")) && entries_in(history("Ann")) > 0);
}

// OneDrive's Files On-Demand makes every folder of a synced Desktop or
// Documents a reparse point of a cloud tag: a placeholder, no name for
// another place. A stored save there keeps its history at a save-back and
// can be deleted. Wine makes no such folder: the tests' faults give it its
// tag.
TEST_F(WindowsHistory, AStoredSaveInACloudPlaceholderKeepsItsHistoryAndCanBeDeleted) {
    write_save(stored("Ann"), "Ann", "old");
    write_save(live(), "Ann", "new");
    platform::faults::tag_as_reparse_point(stored("Ann"), 0x9000601A);
    ASSERT_FALSE(platform::is_link(stored("Ann")));
    platform::faults::tag_as_reparse_point(stored("Ann"), 0xA0000003);
    ASSERT_TRUE(platform::is_link(stored("Ann"))) << "the seam is not read";
    platform::faults::tag_as_reparse_point(stored("Ann"), 0x9000601A);

    ASSERT_TRUE(save(folders));
    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    ASSERT_EQ(entries_in(history("Ann")), 1) << "no state kept";
    EXPECT_EQ(read_file(history("Ann") / history_stamp() / "file0"), "old");

    const auto deleted = delete_save(folders, "Ann");
    EXPECT_TRUE(deleted) << deleted.error().message;
    EXPECT_FALSE(fs::exists(stored("Ann")));
    platform::faults::release_all();
}

TEST_F(WindowsHistory, TheStartUpFinishesASwapCutBetweenTheTwoRenames) {
    const std::string stamp = history_stamp();
    write_save(history("Ann") / stamp, "Ann", "old");
    write_save(staging_ready_path(history("Ann"), stamp), "Ann", "new");

    finish_cut_save_backs(folders);

    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_EQ(read_file(history("Ann") / stamp / "file0"), "old");
    EXPECT_EQ(log.lines().back(), "sauvegarde interrompue terminee: " + stored("Ann").string());
}

// LockFileEx as the start-up's repair meets it: a history folder another
// launcher holds is left alone, and repaired once it is let go.
TEST_F(WindowsHistory, TheStartUpLeavesAHistoryFolderAnotherLauncherHoldsAlone) {
    write_save(stored("Ann"), "Ann", "ann");
    const fs::path building = history("Ann") / staging_building_name;
    write_file(building / "file0", "being built by the other launcher");
    {
        auto held = platform::try_lock_file(history("Ann") / history_lock_name);
        ASSERT_TRUE(held && *held);
        auto again = platform::try_lock_file(history("Ann") / history_lock_name);
        ASSERT_TRUE(again);
        EXPECT_FALSE(*again);
        finish_cut_save_backs(folders);
        EXPECT_TRUE(fs::exists(building / "file0"));
    }
    finish_cut_save_backs(folders);
    EXPECT_FALSE(fs::exists(building));
}

TEST_F(WindowsHistory, DeleteAndRenameMoveFoldersWithoutReplacingAnything) {
    write_save(stored("Ann"), "Ann", "ann");
    ASSERT_TRUE(delete_save(folders, "Ann"));
    const fs::path kept = history("Ann") / (history_stamp() + " deleted");
    EXPECT_EQ(read_file(kept / "file0"), "ann");
    EXPECT_FALSE(fs::exists(stored("Ann")));

    write_save(stored("Bob"), "Bob", "bob");
    ASSERT_TRUE(rename_save(folders, "Bob", "Ann"));
    EXPECT_EQ(read_file(kept / "file0"), "ann");

    EXPECT_FALSE(platform::rename_no_replace(stored("Ann"), history("Ann")));
    EXPECT_TRUE(fs::exists(stored("Ann", "file0")));
}

// An old entry that a program holds a file of open, which Windows will not
// move: the bound of the save-back leaves it whole under its name, where
// deleting it in place would have taken every file but the held one.
TEST_F(WindowsHistory, AnOldEntryHeldOpenStaysWholeWhenTheBoundWouldRemoveIt) {
    write_save(stored("Ann"), "Ann", "old");
    make_newest_entries(history("Ann"), clock);
    const fs::path long_ago = history("Ann") / "2001-01-01 00-00-00";
    write_save(long_ago, "Ann", "long ago");
    write_save(live(), "Ann", "new");
    held_files.hold(long_ago, 1000, platform::faults::HeldFile::sharing_violation,
                    platform::faults::rename);

    ASSERT_TRUE(save(folders));

    EXPECT_EQ(held_files.refused(), 10) << "the bound never tried to move the old entry";
    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_EQ(read_file(history("Ann") / history_stamp() / "file0"), "old");
    EXPECT_EQ(read_file(long_ago / "file0"), "long ago");
    EXPECT_EQ(read_file(long_ago / "undertale.ini"), "summary of long ago");
    EXPECT_EQ(read_marker_name(long_ago).value_or(""), "Ann");
    EXPECT_FALSE(fs::exists(history("Ann") / staging_discard_name));

    platform::faults::release_all();
    clock.advance(1);
    write_save(live(), "Ann", "newer");
    ASSERT_TRUE(save(folders));
    EXPECT_FALSE(fs::exists(long_ago));
}

// Players mark files read-only to keep them, and the states keep them so;
// Windows deletes no read-only file. An old entry holding one is removed
// all the same, and nothing stays behind under the discard name to stop
// the next removals.
TEST_F(WindowsHistory, AnOldEntryHoldingAReadOnlyFileIsRemovedWhole) {
    write_save(stored("Ann"), "Ann", "old");
    make_newest_entries(history("Ann"), clock);
    const fs::path long_ago = history("Ann") / "2001-01-01 00-00-00";
    write_save(long_ago, "Ann", "long ago");
    write_file(long_ago / "file9", "kept by the player");
    fs::permissions(long_ago / "file9",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    write_save(live(), "Ann", "new");

    ASSERT_TRUE(save(folders));

    EXPECT_FALSE(fs::exists(long_ago));
    EXPECT_FALSE(fs::exists(history("Ann") / staging_discard_name));
    EXPECT_EQ(read_file(history("Ann") / history_stamp() / "file0"), "old");
    for (const std::string& line : log.lines()) {
        EXPECT_FALSE(line.starts_with("history failed: ")) << line;
    }
}

// The read-only flag belongs to the file, not to a name: an old entry whose
// read-only file is a hard link of the stored save's goes, and the stored
// save's file keeps its flag.
TEST_F(WindowsHistory, AnOldEntryThatSharesAReadOnlyFileLeavesItsFlagOnTheOtherName) {
    write_save(stored("Ann"), "Ann", "old");
    write_file(stored("Ann", "file9"), "kept by the player");
    make_newest_entries(history("Ann"), clock);
    const fs::path long_ago = history("Ann") / "2001-01-01 00-00-00";
    write_save(long_ago, "Ann", "long ago");
    fs::create_hard_link(stored("Ann", "file9"), long_ago / "file9");
    fs::permissions(stored("Ann", "file9"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const auto writable = [](const fs::path& file) {
        return (fs::status(file).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    ASSERT_FALSE(writable(long_ago / "file9")) << "the names share no file";
    write_save(live(), "Ann", "new");

    ASSERT_TRUE(save(folders));

    EXPECT_FALSE(fs::exists(long_ago));
    const fs::path earlier = history("Ann") / history_stamp() / "file9";
    ASSERT_EQ(read_file(earlier), "kept by the player");
    EXPECT_FALSE(writable(earlier));
    EXPECT_FALSE(writable(stored("Ann", "file9")));
}

TEST_F(WindowsHistory, ARestoreMovesAWholeCopyIntoTheStoreNamedByItsMarker) {
    write_save(stored("100% run"), "100% run", "all of it");
    ASSERT_TRUE(delete_save(folders, "100% run"));
    const auto states = list_history_states(folders, "100% run");
    ASSERT_TRUE(states && states->size() == 1);

    const auto restored = restore_state(folders, "100% run", states->front());

    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(*restored, "100_ run " + history_stamp());
    EXPECT_EQ(read_file(stored(*restored, "file0")), "all of it");
    EXPECT_EQ(read_marker_name(stored(*restored)).value_or(""), *restored);
    EXPECT_EQ(read_file(states->front().folder / "file0"), "all of it");
    EXPECT_EQ(entries_in(history("100% run")), 1) << "no staging left";
    EXPECT_EQ(restore_state(folders, "100% run", states->front()).value_or(""), *restored + " (2)");
}

}  // namespace
