// The kept states as the history window sees them: the names with history,
// the states of one name, newest first, and the restore of a state as a new
// stored save that never overwrites anything nor touches the entry.
#include "core/history_states.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

#include "core/history.h"
#include "core/marker.h"
#include "core/save_summary.h"
#include "core/save_swap.h"
#include "core/store.h"
#include "core/store_ops.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

namespace fs = std::filesystem;

// The clock's starting reading. save_back_times moves it one second per save-back so that each
// entry gets its own stamp.
constexpr std::time_t some_time = 1700000000;

class HistoryStates : public LauncherFixture {
protected:
    // `count` save-backs of "alpha", a second apart, each a change: the
    // state before save-back i holds file0 "alpha <i - 1>", at LV i - 1.
    void save_back_times(int count) {
        // The stored save starts at "alpha 0" with level 0, so the first save-back's entry holds
        // level 0.
        write_save(stored("alpha"), "alpha", "alpha 0");
        write_summary(stored("alpha"), "Frisk", "0", "0");
        // file0 differs on every round, so each save-back keeps exactly one entry. With count 5,
        // the entries hold "alpha 0" to "alpha 4", and the summary of round i has level i and time
        // i * 60.
        for (int i = 1; i <= count; ++i) {
            clock.advance(1);
            write_save(live(), "alpha", "alpha " + std::to_string(i));
            write_summary(live(), "Frisk", std::to_string(i), std::to_string(i * 60));
            // An ASSERT inside a void helper returns only from the helper, so the calling test
            // carries on after a failure here.
            ASSERT_TRUE(save(folders));
        }
    }

    // Keeps only the lines that begin with "restauration", the line a successful restore_state
    // writes, so tests can count restores.
    std::vector<std::string> restore_lines() const {
        std::vector<std::string> found;
        for (const std::string& line : log.lines()) {
            if (line.starts_with("restauration")) {
                found.push_back(line);
            }
        }
        return found;
    }

    // A failed listing yields {"?"}, which never equals any expected list, the empty one included.
    std::vector<std::string> saves() const {
        return list_store(folders.Launcher_save_dir).value_or(std::vector<std::string>{"?"});
    }

    FixedHistoryClock clock{some_time};
};

// Only bob, Ann and Zed hold a real stamped entry folder. The expected order Ann, bob, Zed is not
// byte order, where "Zed" would come before "bob".
TEST_F(HistoryStates, NamesWithHistoryAreListedInTheStoreOrderDeletedOnesMarked) {
    write_save(stored("bob"), "bob", "b");
    write_file(history("bob") / "2024-05-06 07-08-09" / "file0", "b0");
    write_file(history("Ann") / "2024-05-06 07-08-09 deleted" / "file0", "a0");
    write_file(history("Zed") / "2024-05-06 07-08-09 (2)" / "file0", "z0");
    // No entry: only the lock, only staging, only a player's own folder.
    write_file(history("Carl") / history_lock_name, "");
    write_file(history("Dora") / staging_building_name / "file0", "part");
    write_file(history("Eve") / "notes" / "x", "not an entry");
    write_file(history("loose file"), "not a folder");
    write_file(history("Fay") / "2024-05-06 07-08-09", "a file, not an entry");
    fs::create_directories(temp.path() / "elsewhere" / "2024-05-06 07-08-09");
    fs::create_directory_symlink(temp.path() / "elsewhere", history("Gil"));

    const auto names = list_history_names(folders);

    ASSERT_TRUE(names) << names.error().message;
    std::vector<std::string> listed;
    std::vector<bool> deleted;
    for (const HistoryName& name : *names) {
        listed.push_back(name.name);
        deleted.push_back(name.deleted);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"Ann", "bob", "Zed"}));
    // "deleted" marks a name with no stored save. Zed's only entry is a plain "(2)" entry, yet Zed
    // is marked because saves/ holds no Zed; bob has a stored save and is not marked.
    EXPECT_EQ(deleted, (std::vector<bool>{true, false, true}));
}

// value_or with a one-element vector makes a failed listing show as size 1 rather than pass as
// empty. A name reaching outside history/ is refused. A file where history/ belongs makes the
// listing fail instead of returning empty.
TEST_F(HistoryStates, NoHistoryFolderListsNothingAndOneThatCannotBeListedFails) {
    EXPECT_EQ(list_history_names(folders).value_or(std::vector<HistoryName>(1)).size(), 0u);
    EXPECT_EQ(list_history_states(folders, "Ann").value_or(std::vector<HistoryState>(1)).size(),
              0u);
    EXPECT_FALSE(list_history_states(folders, "../saves"));

    write_file(history(), "a file where history/ belongs");
    EXPECT_FALSE(list_history_names(folders));
}

// Seven real entries sit among a lock file, three staging folders, a folder that is not a stamp, a
// file with a stamp name and a link with a stamp name; only the seven may be listed.
TEST_F(HistoryStates, StatesAreListedNewestFirstWithoutStagingOrTheLock) {
    const std::vector<std::string> entries = {"2024-05-06 07-08-09",
                                              "2024-05-06 07-08-09 (2)",
                                              "2024-05-06 07-08-09 (10)",
                                              "2024-05-06 07-08-09 deleted",
                                              "2024-05-06 07-08-09 deleted (2)",
                                              "2024-05-07 00-00-00",
                                              "2023-12-31 23-59-59 deleted"};
    for (const std::string& entry : entries) {
        fs::create_directories(history("Ann") / entry);
    }
    write_file(history("Ann") / history_lock_name, "");
    fs::create_directories(history("Ann") / staging_building_name);
    fs::create_directories(history("Ann") / staging_discard_name);
    fs::create_directories(staging_ready_path(history("Ann"), "2024-05-08 00-00-00"));
    fs::create_directories(history("Ann") / "notes");
    write_file(history("Ann") / "2024-05-09 00-00-00", "a file");
    fs::create_directory_symlink(history("Ann") / "notes", history("Ann") / "2024-05-10 00-00-00");

    const auto states = list_history_states(folders, "Ann");

    ASSERT_TRUE(states) << states.error().message;
    std::vector<std::string> names;
    // Each state must carry the stamp, deleted flag and clash number that parse_entry_name reads
    // from its own folder name, and must lie directly in history/Ann.
    for (const HistoryState& state : *states) {
        names.push_back(state.folder.filename().string());
        const auto parsed = parse_entry_name(state.folder.filename().string());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(state.stamp, parsed->stamp);
        EXPECT_EQ(state.deleted, parsed->deleted);
        EXPECT_EQ(state.clash, parsed->clash);
        EXPECT_EQ(state.folder.parent_path(), history("Ann"));
    }
    // Newest stamp first. Within one stamp, clash numbers descend as numbers, so (10) comes before
    // (2), whereas in text order "(2)" would rank higher. At an equal number, the deleted entry
    // comes before the plain one.
    EXPECT_EQ(names,
              (std::vector<std::string>{"2024-05-07 00-00-00", "2024-05-06 07-08-09 (10)",
                                        "2024-05-06 07-08-09 deleted (2)",
                                        "2024-05-06 07-08-09 (2)", "2024-05-06 07-08-09 deleted",
                                        "2024-05-06 07-08-09", "2023-12-31 23-59-59 deleted"}));
}

// Newest first, index i holds level 4 - i and time "Time: (4 - i) * 60.0". For example, index 0 is
// "Lv:4" with "Time: 240.0".
TEST_F(HistoryStates, RestoreMakesANewStoredSaveOfTheStateNamedByItsMarker) {
    save_back_times(5);
    const auto states = list_history_states(folders, "alpha");
    ASSERT_TRUE(states);
    ASSERT_EQ(states->size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const SaveSummary summary = read_folder_summary((*states)[i].folder);
        EXPECT_EQ(summary.level.value_or(""), "Lv:" + std::to_string(4 - i));
        EXPECT_EQ(summary.time.value_or(""), "Time: " + std::to_string((4 - i) * 60) + ".0");
    }
    // The third of the five, counted from the oldest as from the newest.
    const HistoryState& third = (*states)[2];
    EXPECT_EQ(read_file(third.folder / "file0"), "alpha 2");
    // The entry's listing and file0 write time are captured here to show later that the restore
    // leaves the entry unchanged.
    const auto entry_before = history_entries(third.folder);
    const auto file0_time = fs::last_write_time(third.folder / "file0");
    // The log is cleared so the restore's own line is the only one left to compare.
    log.clear();

    const auto restored = restore_state(folders, "alpha", third);

    ASSERT_TRUE(restored) << restored.error().message;
    // The new name is the saved name, a blank, then the entry's stamp.
    const std::string expected = "alpha " + third.stamp;
    EXPECT_EQ(*restored, expected);
    EXPECT_EQ(read_file(stored(expected, "file0")), "alpha 2");
    EXPECT_EQ(read_save_summary(folders.Launcher_save_dir, expected).level.value_or(""), "Lv:2");
    EXPECT_EQ(read_marker_name(stored(expected)).value_or(""), expected);
    // Not being the same file as the entry's file0 shows the restored save does not share it
    // through a hard link.
    EXPECT_FALSE(fs::equivalent(stored(expected, "file0"), third.folder / "file0"))
        << "a copy, not a link to the entry's file";
    // The entry is as it was, marker and all, and nothing is left behind.
    EXPECT_EQ(history_entries(third.folder), entry_before);
    EXPECT_EQ(read_file(third.folder / "file0"), "alpha 2");
    EXPECT_EQ(fs::last_write_time(third.folder / "file0"), file0_time);
    // The entry's marker still names "alpha", while the restored save's marker names the new name.
    EXPECT_EQ(read_marker_name(third.folder).value_or(""), "alpha");
    EXPECT_EQ(list_history_states(folders, "alpha").value_or(std::vector<HistoryState>{}).size(),
              5u);
    EXPECT_EQ(history_entries(history("alpha")).size(), 5u) << "no staging left";
    // The restore creates no history folder under the new name.
    EXPECT_FALSE(fs::exists(history(expected)));
    EXPECT_EQ(saves(), (std::vector<std::string>{"alpha", expected}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"restauration de " + third.folder.string() +
                                                    " dans la save (" + expected + ")"});

    // A launch of it ties the live folder to its own name; the game is one
    // that ends at once.
    const fs::path exe = folders.Launcher_version_dir / "v1.08" / "UNDERTALE.exe";
    write_file(exe, "#!/bin/sh\n");
    fs::permissions(exe, fs::perms::owner_all);
    ASSERT_TRUE(run_undertale(folders, expected, "v1.08", {}));
    // Launching the restored name shows it works as a stored save: its file0 becomes the live
    // file0.
    EXPECT_EQ(read_file(live("file0")), "alpha 2");
    EXPECT_EQ(read_marker_name(live()).value_or(""), expected);
}

TEST_F(HistoryStates, ASecondRestoreOfTheSameStateTakesTheNextNumber) {
    // One save-back leaves one entry, which holds "alpha 0".
    save_back_times(1);
    const HistoryState state = list_history_states(folders, "alpha").value().front();
    const std::string base = "alpha " + state.stamp;
    // The player's own save takes "<base> (2)" before any restore.
    write_file(stored(base + " (2)") / "file0", "a save of the player's own");

    // The first restore finds the base name free. The second finds the base taken and "(2)" taken,
    // so it takes "(3)".
    EXPECT_EQ(restore_state(folders, "alpha", state).value_or(""), base);
    // The name comes from the entry's folder, not from what the caller says.
    HistoryState told = state;
    // A misleading stamp in the state is ignored: the name still comes from the folder's stamp.
    told.stamp = "1999-01-01 00-00-00";
    EXPECT_EQ(restore_state(folders, "alpha", told).value_or(""), base + " (3)");

    // The existing "(2)" save is left untouched.
    EXPECT_EQ(read_file(stored(base + " (2)", "file0")), "a save of the player's own");
    EXPECT_EQ(read_marker_name(stored(base + " (3)")).value_or(""), base + " (3)");
    EXPECT_EQ(read_file(stored(base + " (3)", "file0")), "alpha 0");
    EXPECT_EQ(restore_lines().size(), 2u);
}

TEST_F(HistoryStates, ADeletedSaveIsListedAndRestores) {
    write_save(stored("beta"), "beta", "beta at its end");
    // The delete turns beta into a deleted entry. The name is then listed as deleted because no
    // stored beta remains.
    ASSERT_TRUE(delete_save(folders, "beta"));
    const auto names = list_history_names(folders);
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), 1u);
    EXPECT_EQ(names->front().name, "beta");
    EXPECT_TRUE(names->front().deleted);
    const HistoryState state = list_history_states(folders, "beta").value().front();
    EXPECT_TRUE(state.deleted);

    const auto restored = restore_state(folders, "beta", state);

    ASSERT_TRUE(restored) << restored.error().message;
    // The new name uses the bare stamp, without the entry's " deleted" word.
    EXPECT_EQ(*restored, "beta " + state.stamp);
    EXPECT_EQ(read_file(stored(*restored, "file0")), "beta at its end");
    EXPECT_EQ(read_marker_name(stored(*restored)).value_or(""), *restored);
    // The entry still holds its file0 after the restore, so it was copied, not moved.
    EXPECT_TRUE(fs::exists(state.folder / "file0"));
    EXPECT_FALSE(fs::exists(stored("beta"))) << "never under the deleted save's own name";
}

// History stays under "100% run", but the new stored name turns "%" into "_": "100% run" gives
// "100_ run <stamp>".
TEST_F(HistoryStates, APercentInTheNameBecomesAnUnderscoreInTheNewName) {
    // A stored save made by hand may hold "%"; a new one may not.
    write_save(stored("100% run"), "100% run", "all of it");
    ASSERT_TRUE(delete_save(folders, "100% run"));
    const HistoryState state = list_history_states(folders, "100% run").value().front();

    const auto restored = restore_state(folders, "100% run", state);

    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(*restored, "100_ run " + state.stamp);
    EXPECT_EQ(read_marker_name(stored(*restored)).value_or(""), *restored);
    EXPECT_EQ(read_file(stored(*restored, "file0")), "all of it");
}

// Each case must fail with a non-empty message and create no stored save. saves() is checked after
// every case, so a leftover from one case fails at that case.
TEST_F(HistoryStates, RefusedRestoresMakeNothing) {
    write_file(history("Ann") / "2024-05-06 07-08-09" / "file0", "ann");
    write_file(history(" Ann") / "2024-05-06 07-08-09" / "file0", "blank ann");
    write_file(history("Bob") / "2024-05-06 07-08-09" / "file0", "bob");
    write_file(history("Ann") / ".hidden" / "file0", "not an entry");
    fs::create_directories(temp.path() / "elsewhere" / "2024-05-06 07-08-09");
    struct Case {
        std::string description;
        std::string name;
        fs::path folder;
    };
    const std::vector<Case> cases = {
        {"a name the name rule refuses", "../history/Ann", history("Ann") / "2024-05-06 07-08-09"},
        // " Ann 2024-..." begins with a blank, which a marker cannot keep.
        {"a new name the marker rule refuses", " Ann", history(" Ann") / "2024-05-06 07-08-09"},
        {"an entry of another name", "Ann", history("Bob") / "2024-05-06 07-08-09"},
        {"a folder outside history", "Ann", temp.path() / "elsewhere" / "2024-05-06 07-08-09"},
        {"no entry's name", "Ann", history("Ann") / ".hidden"},
        {"an entry that is not there", "Ann", history("Ann") / "2024-05-06 07-08-10"},
    };
    for (const Case& c : cases) {
        // The state is built by hand with the same stamp every time and clash 1, the number a
        // plain entry name parses to. Refusal therefore depends only on the name and the folder.
        const HistoryState state{c.folder, "2024-05-06 07-08-09", false, 1};
        const auto restored = restore_state(folders, c.name, state);
        EXPECT_FALSE(restored) << c.description;
        if (!restored) {
            EXPECT_NE(restored.error().message, "") << c.description;
        }
        EXPECT_EQ(saves(), std::vector<std::string>{}) << c.description;
    }
    // No refused case altered Ann's entry.
    EXPECT_EQ(read_file(history("Ann") / "2024-05-06 07-08-09" / "file0"), "ann");
    EXPECT_TRUE(restore_lines().empty());
}

// The copy fails at file9. The error must name that file, and nothing may remain in saves/, in
// history/ staging or in the log.
TEST_F(HistoryStates, ARestoreWhoseCopyFailsHalfWayLeavesNothingUnderTheNewName) {
    const fs::path entry = history("Ann") / "2024-05-06 07-08-09";
    write_save(entry, "Ann", "ann");
    // A link to nothing: every other file copies, this one cannot.
    fs::create_symlink(temp.path() / "nowhere", entry / "file9");
    const HistoryState state{entry, "2024-05-06 07-08-09", false, 1};

    const auto restored = restore_state(folders, "Ann", state);

    ASSERT_FALSE(restored);
    EXPECT_NE(restored.error().message.find("file9"), std::string::npos)
        << restored.error().message;
    EXPECT_EQ(saves(), std::vector<std::string>{});
    EXPECT_FALSE(holds_temporary(folders.Launcher_save_dir));
    EXPECT_EQ(history_entries(history("Ann")), std::vector<fs::path>{entry}) << "no staging left";
    EXPECT_EQ(read_file(entry / "file0"), "ann");
    EXPECT_TRUE(restore_lines().empty());
}

// saves/ on a file system of its own, which no rename from history/ can
// reach: the copy is built beside its place under the temporary name.
class RestoreIntoAnotherFileSystem : public HistoryStates {
protected:
    // Mounts a tmpfs of `room` bytes over saves/ and skips the test where mounting is not allowed.
    // GTEST_SKIP in a helper only returns from the helper, so the test must check IsSkipped
    // itself.
    void mount_saves(std::size_t room) {
        const std::string options = "size=" + std::to_string(room);
        if (::mount("tmpfs", folders.Launcher_save_dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
        mounted_ = true;
    }
    // A lazy detach unmounts even if something still uses the mount. It runs only when the mount
    // succeeded.
    ~RestoreIntoAnotherFileSystem() override {
        if (mounted_) {
            ::umount2(folders.Launcher_save_dir.c_str(), MNT_DETACH);
        }
    }

private:
    bool mounted_ = false;
};

TEST_F(RestoreIntoAnotherFileSystem, TheCopyIsBuiltBesideItsPlaceAndLeavesNothingWhenItFails) {
    // 256 KiB of room: the small entry fits, the big one, with a 512 KiB file0, does not.
    mount_saves(256 << 10);
    if (IsSkipped()) {
        return;
    }
    const fs::path small = history("Ann") / "2024-05-06 07-08-09";
    const fs::path big = history("Ann") / "2024-05-06 07-08-10";
    write_save(small, "Ann", "ann");
    write_save(big, "Ann", std::string(512 << 10, 'b'));

    const auto restored = restore_state(folders, "Ann", {small, "2024-05-06 07-08-09", false, 1});
    ASSERT_TRUE(restored) << restored.error().message;
    EXPECT_EQ(read_file(stored(*restored, "file0")), "ann");
    EXPECT_EQ(read_marker_name(stored(*restored)).value_or(""), *restored);

    // The failed copy must leave no temporary in saves/. The first restored save stays the only
    // stored save, and both entries remain in history/.
    EXPECT_FALSE(restore_state(folders, "Ann", {big, "2024-05-06 07-08-10", false, 1}));
    EXPECT_EQ(saves(), std::vector<std::string>{*restored});
    EXPECT_FALSE(holds_temporary(folders.Launcher_save_dir));
    EXPECT_EQ(history_entries(history("Ann")), (std::vector<fs::path>{small, big}));
}

}  // namespace
