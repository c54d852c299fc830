// The history of stored saves: the earlier state kept by every save-back
// that changes a stored save (the poll's and the Save button's, both
// `save`), deleted saves kept, history carried along by a rename, the
// bound, and the start-up that finishes a save-back a crash cut.
#include "core/history.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/history_retention.h"
#include "core/history_stamp.h"
#include "core/marker.h"
#include "core/save_swap.h"
#include "core/store.h"
#include "core/store_ops.h"
#include "core/verification.h"
#include "platform/file_faults.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

namespace fs = std::filesystem;

constexpr std::time_t some_time = 1700000000;

class History : public LauncherFixture {
protected:
    fs::path entry(std::string_view save, std::string_view name) const {
        return history(save) / name;
    }

    // A stored save as the launcher makes it, and the live folder tied to it.
    void make_stored_save(std::string_view save, std::string_view file0) {
        write_save(stored(save), save, file0);
    }
    void play(std::string_view save, std::string_view file0) { write_save(live(), save, file0); }

    // Names in a history folder, hidden staging names included, sorted; the
    // lock file that stays beside the entries is left out.
    std::vector<std::string> names_in(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const fs::path& entry : history_entries(folder)) {
            names.push_back(entry.filename().string());
        }
        return names;
    }

    std::vector<std::string> lines_starting(std::string_view start) const {
        std::vector<std::string> found;
        for (const std::string& line : log.lines()) {
            if (line.starts_with(start)) {
                found.push_back(line);
            }
        }
        return found;
    }

    FixedHistoryClock clock{some_time};
};

// --- snapshots ---

TEST_F(History, ASaveBackThatChangesTheStoredSaveKeepsItsEarlierStateWithItsMarker) {
    make_stored_save("Ann", "old");
    write_file(stored("Ann", "only stored"), "stays");
    write_file(stored("Ann", "sub/deep"), "old deep");
    play("Ann", "new");
    const std::string stamp = history_stamp();

    ASSERT_TRUE(save(folders));

    const fs::path snapshot = entry("Ann", stamp);
    EXPECT_EQ(names_in(history("Ann")), std::vector<std::string>{stamp});
    EXPECT_EQ(read_file(snapshot / "file0"), "old");
    EXPECT_EQ(read_file(snapshot / "undertale.ini"), "summary of old");
    EXPECT_EQ(read_file(snapshot / "only stored"), "stays");
    EXPECT_EQ(read_file(snapshot / "sub/deep"), "old deep");
    EXPECT_EQ(read_marker_name(snapshot).value_or(""), "Ann");
    // The stored save is the merge, as without history.
    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_EQ(read_file(stored("Ann", "undertale.ini")), "summary of new");
    EXPECT_EQ(read_file(stored("Ann", "only stored")), "stays");
    EXPECT_EQ(read_file(stored("Ann", "sub/deep")), "old deep");
    // Files the save-back did not replace are shared with the snapshot, not copied.
    EXPECT_TRUE(fs::equivalent(stored("Ann", "only stored"), snapshot / "only stored"));
    EXPECT_FALSE(fs::equivalent(stored("Ann", "file0"), snapshot / "file0"));
    EXPECT_EQ(fs::last_write_time(stored("Ann", "file0")), fs::last_write_time(live("file0")));
    EXPECT_EQ(lines_starting("historique: "),
              std::vector<std::string>{"historique: " + snapshot.string()});
    EXPECT_EQ(list_store(folders.Launcher_save_dir), std::vector<std::string>{"Ann"});
}

TEST_F(History, ASnapshotMovedBackIntoTheStoreIsAWorkingStoredSave) {
    make_stored_save("Ann", "old");
    play("Ann", "new");
    ASSERT_TRUE(save(folders));
    fs::rename(entry("Ann", history_stamp()), stored("Ann again"));
    const fs::path exe = folders.Launcher_version_dir / "v1.08" / "UNDERTALE.exe";
    write_file(exe, "#!/bin/sh\n");
    fs::permissions(exe, fs::perms::owner_all);

    EXPECT_EQ(list_store(folders.Launcher_save_dir).value_or(std::vector<std::string>{}),
              (std::vector<std::string>{"Ann", "Ann again"}));
    ASSERT_TRUE(run_undertale(folders, "Ann again", "v1.08", {}));
    EXPECT_EQ(read_file(live("file0")), "old");
    EXPECT_EQ(read_marker_name(live()).value_or(""), "Ann again");
}

TEST_F(History, ASaveBackThatChangesNoFileKeepsNothing) {
    make_stored_save("Ann", "same");
    play("Ann", "same");
    // The game wrote the same bytes again: only the time moved.
    fs::last_write_time(live("file0"),
                        fs::last_write_time(stored("Ann", "file0")) + std::chrono::hours(1));

    ASSERT_TRUE(save(folders));
    ASSERT_TRUE(save(folders));

    EXPECT_EQ(names_in(history("Ann")), std::vector<std::string>{});
    EXPECT_TRUE(lines_starting("historique: ").empty());
    EXPECT_EQ(fs::last_write_time(stored("Ann", "file0")), fs::last_write_time(live("file0")));
    EXPECT_EQ(log.lines().back(), "sauvegarde dans LOCAL UNDERTALE (Ann)");
}

TEST_F(History, TheSaveBackRightAfterALaunchKeepsNothing) {
    make_stored_save("Ann", "ann");
    const fs::path exe = folders.Launcher_version_dir / "v1.08" / "UNDERTALE.exe";
    write_file(exe, "#!/bin/sh\n");
    fs::permissions(exe, fs::perms::owner_all);
    ASSERT_TRUE(run_undertale(folders, "Ann", "v1.08", {}));
    ASSERT_TRUE(save(folders));
    EXPECT_EQ(names_in(history("Ann")), std::vector<std::string>{});
}

TEST_F(History, ASaveBackIntoAStoredSaveMadeAnewKeepsNothing) {
    play("Gone", "progress");
    ASSERT_TRUE(save(folders));
    EXPECT_EQ(read_file(stored("Gone", "file0")), "progress");
    EXPECT_FALSE(fs::exists(history()));
}

// A stamp `seconds` after `stamp`.
std::string after(const std::string& stamp, long long seconds) {
    return stamp_of_seconds(stamp_seconds(stamp).value_or(0) + seconds);
}

TEST_F(History, SnapshotsInTheSameSecondAreNamedASecondApart) {
    make_stored_save("Ann", "0");
    for (const char* progress : {"1", "2", "3"}) {
        play("Ann", progress);
        ASSERT_TRUE(save(folders));
    }
    const std::string stamp = history_stamp();
    EXPECT_EQ(names_in(history("Ann")),
              (std::vector<std::string>{stamp, after(stamp, 1), after(stamp, 2)}));
    EXPECT_EQ(read_file(entry("Ann", stamp) / "file0"), "0");
    EXPECT_EQ(read_file(entry("Ann", after(stamp, 1)) / "file0"), "1");
    EXPECT_EQ(read_file(entry("Ann", after(stamp, 2)) / "file0"), "2");
    EXPECT_EQ(read_file(stored("Ann", "file0")), "3");
}

// A clock that is wrong for a while: set back by years (a dead battery),
// then right again, then ahead by hours (another system reading the
// hardware clock as local time), then right. Every state is kept, and the
// entries' order is the order they were written in.
TEST_F(History, AWrongClockKeepsEveryStateInTheOrderWritten) {
    make_stored_save("Ann", "0");
    const std::time_t back = -(17LL * 365 * 24 * 3600);
    const std::time_t ahead = 5 * 3600;
    const std::time_t moves[] = {0, 60, back, 60, 60, -back + 120, ahead, 60, -ahead + 60, 60};
    int progress = 0;
    for (const std::time_t move : moves) {
        clock.advance(move);
        play("Ann", std::to_string(++progress));
        ASSERT_TRUE(save(folders));
    }
    const std::vector<std::string> names = names_in(history("Ann"));
    ASSERT_EQ(names.size(), std::size(moves));
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(read_file(entry("Ann", names[i]) / "file0"), std::to_string(i)) << names[i];
    }
}

// A clock far ahead makes most of the history look old: one save-back under
// it removes no more than the bound, and the oldest first.
TEST_F(History, ASaveBackUnderAClockFarAheadRemovesNoMoreThanTheBound) {
    make_stored_save("Ann", "0");
    // A state a day for 60 days, the newest of them an hour ago.
    std::vector<std::string> made;
    for (int day = 60; day >= 1; --day) {
        clock.advance(-day * 24 * 3600 + 3600);
        made.push_back(history_stamp());
        fs::create_directories(entry("Ann", made.back()));
        clock.advance(day * 24 * 3600 - 3600);
    }
    clock.advance(400LL * 24 * 3600);
    play("Ann", "1");

    ASSERT_TRUE(save(folders));

    std::vector<std::string> left = names_in(history("Ann"));
    EXPECT_EQ(left.size(), made.size() + 1 - history_removals_per_prune);
    EXPECT_EQ(left.front(), made[history_removals_per_prune]);
    EXPECT_EQ(left.back(), history_stamp());
}

TEST_F(History, TheNewestTwentyEntriesAreKeptDeletedOnesIncluded) {
    make_stored_save("Ann", "first");
    write_file(history("Ann") / "notes by the player" / "x", "not an entry");
    // An older deleted Ann counts among the twenty.
    write_file(entry("Ann", "2000-01-01 00-00-00 deleted") / "file0", "deleted long ago");
    for (int i = 1; i <= 21; ++i) {
        clock.advance(1);
        play("Ann", "progress " + std::to_string(i));
        ASSERT_TRUE(save(folders));
    }
    std::vector<std::string> names = names_in(history("Ann"));
    std::erase(names, "notes by the player");
    ASSERT_EQ(names.size(), history_kept_entries);
    // Kept: the states before save-backs 2..21; gone: the deleted save and
    // the state before the first save-back.
    EXPECT_EQ(read_file(history("Ann") / names.front() / "file0"), "progress 1");
    EXPECT_EQ(read_file(history("Ann") / names.back() / "file0"), "progress 20");
    EXPECT_TRUE(fs::exists(history("Ann") / "notes by the player" / "x"));
}

TEST(HistoryEntryName, ReadsStampDeletedAndClashNumber) {
    struct Case {
        std::string name;
        bool entry;
        bool deleted;
        int clash;
    };
    const Case cases[] = {
        {"2024-05-06 07-08-09", true, false, 1},
        {"2024-05-06 07-08-09 (2)", true, false, 2},
        {"2024-05-06 07-08-09 (12)", true, false, 12},
        {"2024-05-06 07-08-09 deleted", true, true, 1},
        {"2024-05-06 07-08-09 deleted (3)", true, true, 3},
        {"2024-05-06 07-08-09 (1)", false, false, 0},
        {"2024-05-06 07-08-09 (02)", false, false, 0},
        {"2024-05-06 07-08-09 (x)", false, false, 0},
        {"2024-05-06 07-08-09 copy", false, false, 0},
        {"2024-05-06 07:08:09", false, false, 0},
        {".2024-05-06 07-08-09.fennowick-ready", false, false, 0},
        {"notes", false, false, 0},
    };
    for (const Case& c : cases) {
        const auto parsed = parse_entry_name(c.name);
        ASSERT_EQ(parsed.has_value(), c.entry) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->stamp, "2024-05-06 07-08-09") << c.name;
            EXPECT_EQ(parsed->deleted, c.deleted) << c.name;
            EXPECT_EQ(parsed->clash, c.clash) << c.name;
        }
    }
}

TEST_F(History, TheBoundOrdersClashNumbersAsNumbers) {
    const std::string stamp = "2024-05-06 07-08-09";
    fs::create_directories(history("Ann") / stamp);
    for (int n = 2; n <= 22; ++n) {
        fs::create_directories(history("Ann") / (stamp + " (" + std::to_string(n) + ")"));
    }
    // Two go: the plain stamp and "(2)". In the order of the text, "(10)"
    // would go before "(2)".
    ASSERT_TRUE(prune_history(history("Ann")));
    EXPECT_FALSE(fs::exists(history("Ann") / stamp));
    EXPECT_FALSE(fs::exists(history("Ann") / (stamp + " (2)")));
    EXPECT_TRUE(fs::exists(history("Ann") / (stamp + " (3)")));
    EXPECT_TRUE(fs::exists(history("Ann") / (stamp + " (10)")));
    EXPECT_TRUE(fs::exists(history("Ann") / (stamp + " (22)")));
}

// --- removal of entries the rule keeps no longer ---

// A removal of an old entry that cannot finish, met by the bound of a real
// save-back. Whatever stops it, no part of the entry is ever left under its
// name, where it would pass for a whole state: it is there whole, or its
// name is gone and what is left of it lies under the discard name.
struct StuckRemoval {
    std::string description;
    // Makes the entry's folder (or a folder in it) hard to remove, before
    // its files are written.
    void (*make)(const fs::path& entry, std::vector<fs::path>& mounts);
    bool stays_whole;
    friend void PrintTo(const StuckRemoval& s, std::ostream* out) { *out << s.description; }
};

bool mount_tmpfs(const fs::path& at, std::vector<fs::path>& mounts) {
    fs::create_directories(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") != 0) {
        return false;
    }
    mounts.push_back(at);
    return true;
}

class HistoryRemovalStuck : public History, public ::testing::WithParamInterface<StuckRemoval> {
protected:
    ~HistoryRemovalStuck() override {
        // A mount moves along with the folder it lies in.
        for (const fs::path& at : mounts) {
            ::umount2(at.c_str(), MNT_DETACH);
            const fs::path moved = history("Ann") / staging_discard_name / at.filename();
            ::umount2(moved.c_str(), MNT_DETACH);
        }
    }
    std::vector<fs::path> mounts;
    HeldFiles held_files;
};

TEST_P(HistoryRemovalStuck, TheSaveBackGoesInAndTheEntryIsWholeOrGone) {
    make_stored_save("Ann", "old");
    // Twenty states of the last minute, and one of long ago that the rule
    // removes at the next save-back.
    make_newest_entries(history("Ann"), clock);
    const fs::path old = entry("Ann", "2001-01-01 00-00-00");
    GetParam().make(old, mounts);
    if (!fs::is_directory(old)) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    write_save(old, "Ann", "long ago");
    write_file(old / "sub" / "extra", "extra");
    play("Ann", "new");

    ASSERT_TRUE(save(folders));

    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_EQ(read_file(entry("Ann", history_stamp()) / "file0"), "old");
    EXPECT_FALSE(lines_starting("history failed: ").empty());
    if (GetParam().stays_whole) {
        EXPECT_EQ(read_file(old / "file0"), "long ago");
        EXPECT_EQ(read_file(old / "undertale.ini"), "summary of long ago");
        EXPECT_EQ(read_file(old / "sub" / "extra"), "extra");
        EXPECT_EQ(read_marker_name(old).value_or(""), "Ann");
    } else {
        EXPECT_FALSE(fs::exists(old));
        EXPECT_TRUE(fs::exists(history("Ann") / staging_discard_name));
    }
}

INSTANTIATE_TEST_SUITE_P(Removals, HistoryRemovalStuck,
                         ::testing::Values(
                             // Windows: another program holds a file in it open.
                             StuckRemoval{"TheEntryCannotBeMoved",
                                          [](const fs::path& entry, std::vector<fs::path>&) {
                                              fs::create_directories(entry);
                                              platform::faults::hold(
                                                  entry, 1000,
                                                  platform::faults::HeldFile::sharing_violation,
                                                  platform::faults::rename);
                                          },
                                          true},
                             // Its files can go, the folder itself cannot.
                             StuckRemoval{"TheEntryIsAMountPoint",
                                          [](const fs::path& entry, std::vector<fs::path>& mounts) {
                                              if (!mount_tmpfs(entry, mounts)) {
                                                  fs::remove_all(entry);
                                              }
                                          },
                                          true},
                             // The delete stops part-way.
                             StuckRemoval{"AFolderInTheEntryIsAMountPoint",
                                          [](const fs::path& entry, std::vector<fs::path>& mounts) {
                                              if (!mount_tmpfs(entry / "sub", mounts)) {
                                                  fs::remove_all(entry);
                                              }
                                          },
                                          false}),
                         [](const auto& param_info) { return param_info.param.description; });

// A leftover under the discard name that cannot be removed (here a mount
// point inside it) stops no later removal: that one takes a fresh discard
// name, and the start-up clears every discard name it can.
class HistoryDiscardLeftover : public History {
protected:
    ~HistoryDiscardLeftover() override {
        for (const fs::path& at : mounts) {
            ::umount2(at.c_str(), MNT_DETACH);
        }
    }
    std::vector<fs::path> mounts;
};

TEST_F(HistoryDiscardLeftover, OneThatCannotBeRemovedStopsNoLaterRemoval) {
    make_stored_save("Ann", "old");
    make_newest_entries(history("Ann"), clock);
    const fs::path leftover = history("Ann") / staging_discard_name;
    if (!mount_tmpfs(leftover / "sub", mounts)) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    write_file(leftover / "sub" / "file0", "part of a state");
    const fs::path old = entry("Ann", "2001-01-01 00-00-00");
    write_save(old, "Ann", "long ago");
    play("Ann", "new");

    ASSERT_TRUE(save(folders));

    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::is_directory(leftover / "sub"));
    EXPECT_EQ(names_in(history("Ann")).size(), history_kept_entries + 1) << "and the leftover";

    const fs::path numbered = history("Ann") / (std::string(staging_discard_name) + " (3)");
    write_file(numbered / "file0", "part of another state");
    finish_cut_save_backs(folders);
    EXPECT_FALSE(fs::exists(numbered));
    EXPECT_TRUE(fs::is_directory(leftover / "sub"));
}

// --- when the snapshot cannot be kept ---

struct Obstacle {
    std::string description;
    // Puts something in the way at `path` (history/ or history/<name>).
    void (*make)(const fs::path& path, const fs::path& temp);
    bool below;  // at history/<name> rather than at history/
    friend void PrintTo(const Obstacle& o, std::ostream* out) { *out << o.description; }
};

class HistoryInTheWay : public History, public ::testing::WithParamInterface<Obstacle> {};

TEST_P(HistoryInTheWay, TheSaveBackEndsWithALineAndChangesNothing) {
    make_stored_save("Ann", "old");
    play("Ann", "new");
    const fs::path at = GetParam().below ? history("Ann") : history();
    fs::create_directories(at.parent_path());
    GetParam().make(at, temp.path());

    const auto saved = save(folders);

    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find("cannot keep the earlier state"), std::string::npos)
        << saved.error().message;
    EXPECT_EQ(read_file(stored("Ann", "file0")), "old");
    EXPECT_EQ(read_file(stored("Ann", "undertale.ini")), "summary of old");
    EXPECT_TRUE(lines_starting("sauvegarde dans").empty());
    EXPECT_TRUE(lines_starting("historique").empty());
    EXPECT_EQ(read_file(live("file0")), "new");
}

TEST_P(HistoryInTheWay, TheDeleteFailsAndKeepsTheStoredSave) {
    make_stored_save("Ann", "old");
    const fs::path at = GetParam().below ? history("Ann") : history();
    fs::create_directories(at.parent_path());
    GetParam().make(at, temp.path());

    EXPECT_FALSE(delete_save(folders, "Ann"));
    EXPECT_EQ(read_file(stored("Ann", "file0")), "old");
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, HistoryInTheWay,
    ::testing::Values(
        Obstacle{"HistoryIsAFile",
                 [](const fs::path& at, const fs::path&) { write_file(at, "a file"); }, false},
        Obstacle{"HistoryIsADanglingLink",
                 [](const fs::path& at, const fs::path& temp) {
                     fs::create_symlink(temp / "nowhere", at);
                 },
                 false},
        Obstacle{"TheSavesHistoryIsAFile",
                 [](const fs::path& at, const fs::path&) { write_file(at, "a file"); }, true},
        // The lock that keeps two launchers' save-backs apart cannot be had.
        Obstacle{"TheLockIsAFolder",
                 [](const fs::path& at, const fs::path&) {
                     fs::create_directories(at / history_lock_name);
                 },
                 true}),
    [](const auto& param_info) { return param_info.param.description; });

TEST_F(History, ALiveFileThatCannotBeCopiedKeepsItsStoredVersionAndTheRestGoesIn) {
    make_stored_save("Ann", "old");
    play("Ann", "new");
    // A folder where the stored save has its file: only that file fails.
    fs::create_directories(live("file9"));
    write_file(stored("Ann", "file9"), "stored file9");
    const std::string stamp = history_stamp();

    const auto saved = save(folders);

    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().message.find("to " + stored("Ann").string() + ": file9 ("),
              std::string::npos)
        << saved.error().message;
    EXPECT_EQ(read_file(stored("Ann", "file9")), "stored file9");
    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_EQ(read_file(stored("Ann", "undertale.ini")), "summary of new");
    EXPECT_EQ(names_in(history("Ann")), std::vector<std::string>{stamp});
    EXPECT_EQ(read_file(entry("Ann", stamp) / "file0"), "old");
    EXPECT_EQ(lines_starting("historique: "),
              std::vector<std::string>{"historique: " + entry("Ann", stamp).string()});
    EXPECT_TRUE(lines_starting("sauvegarde dans").empty());
}

// --- delete and rename ---

TEST_F(History, DeleteMovesTheStoredSaveIntoHistory) {
    make_stored_save("Ann", "ann");
    // A second name for the stored file0: after a move it still names the
    // kept file0, after a copy it would name another file.
    const fs::path witness = temp.path() / "witness";
    fs::create_hard_link(stored("Ann", "file0"), witness);
    const auto before = fs::hard_link_count(witness);

    ASSERT_TRUE(delete_save(folders, "Ann"));

    const fs::path kept = entry("Ann", history_stamp() + " deleted");
    EXPECT_FALSE(fs::exists(stored("Ann")));
    EXPECT_EQ(list_store(folders.Launcher_save_dir).value_or(std::vector<std::string>{"?"}),
              std::vector<std::string>{});
    EXPECT_EQ(read_file(kept / "file0"), "ann");
    EXPECT_EQ(read_marker_name(kept).value_or(""), "Ann");
    EXPECT_EQ(fs::hard_link_count(kept / "file0"), before);
    EXPECT_TRUE(fs::equivalent(witness, kept / "file0")) << "moved, not copied";
    EXPECT_EQ(log.lines().back(), "historique: " + kept.string());

    make_stored_save("Ann", "ann again");
    ASSERT_TRUE(delete_save(folders, "Ann"));
    EXPECT_EQ(read_file(entry("Ann", after(history_stamp(), 1) + " deleted") / "file0"),
              "ann again");
}

// history/ on a file system of its own (a tmpfs), where no rename reaches
// it from the save store: the earlier states are copied in.
class HistoryOnAnotherFileSystem : public History {
protected:
    void mount_history(std::size_t room) {
        fs::create_directories(history());
        const std::string options = "size=" + std::to_string(room);
        if (::mount("tmpfs", history().c_str(), "tmpfs", 0, options.c_str()) != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        }
        mounted_ = true;
    }
    ~HistoryOnAnotherFileSystem() override {
        if (mounted_) {
            ::umount2(history().c_str(), MNT_DETACH);
        }
    }

private:
    bool mounted_ = false;
};

TEST_F(HistoryOnAnotherFileSystem, DeleteAndSaveBackCopyTheEarlierStateIn) {
    mount_history(1 << 20);
    make_stored_save("Ann", "old");
    play("Ann", "new");

    ASSERT_TRUE(save(folders));
    const std::string stamp = history_stamp();
    EXPECT_EQ(names_in(history("Ann")), std::vector<std::string>{stamp});
    EXPECT_EQ(read_file(entry("Ann", stamp) / "file0"), "old");
    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");

    clock.advance(1);
    ASSERT_TRUE(delete_save(folders, "Ann"));
    const std::string deleted = history_stamp() + " deleted";
    EXPECT_FALSE(fs::exists(stored("Ann")));
    EXPECT_EQ(names_in(history("Ann")), (std::vector<std::string>{stamp, deleted}));
    EXPECT_EQ(read_file(entry("Ann", deleted) / "file0"), "new");
    EXPECT_EQ(read_marker_name(entry("Ann", deleted)).value_or(""), "Ann");
}

TEST_F(HistoryOnAnotherFileSystem, ACopyThatRunsOutOfRoomLeavesNoEntryAndTheStoredSave) {
    mount_history(64 << 10);
    make_stored_save("Ann", "ann");
    write_file(stored("Ann", "big"), std::string(256 << 10, 'b'));

    EXPECT_FALSE(delete_save(folders, "Ann"));

    EXPECT_EQ(read_file(stored("Ann", "file0")), "ann");
    EXPECT_EQ(fs::file_size(stored("Ann", "big")), std::size_t{256 << 10});
    // Neither an entry nor a part of one under the building name.
    EXPECT_EQ(names_in(history("Ann")), std::vector<std::string>{});
}

TEST_F(HistoryOnAnotherFileSystem, ADeleteCutShortLeavesNoPartOfTheStoredSaveUnderItsName) {
    mount_history(1 << 20);
    make_stored_save("Ann", "ann");
    write_file(stored("Ann", "sub") / "extra", "extra");
    // A folder that cannot be removed: the delete after the copy stops there.
    const fs::path moved = folders.Launcher_save_dir / ".Ann.fennowick-partial" / "sub";
    if (::mount("tmpfs", stored("Ann", "sub").c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    write_file(stored("Ann", "sub") / "extra", "extra");

    const auto deleted = delete_save(folders, "Ann");
    ::umount2(moved.c_str(), MNT_DETACH);
    ::umount2(stored("Ann", "sub").c_str(), MNT_DETACH);

    EXPECT_FALSE(deleted);
    EXPECT_FALSE(fs::exists(stored("Ann")));
    const std::vector<std::string> names = names_in(history("Ann"));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(read_file(history("Ann") / names.front() / "file0"), "ann");
    EXPECT_EQ(read_file(history("Ann") / names.front() / "sub" / "extra"), "extra");
    EXPECT_EQ(read_marker_name(history("Ann") / names.front()).value_or(""), "Ann");
}

TEST_F(History, DeletingAVersionStaysARealDelete) {
    write_file(folders.Launcher_version_dir / "v1.08" / "UNDERTALE.exe", "game");
    ASSERT_TRUE(delete_version(folders, "v1.08"));
    EXPECT_FALSE(fs::exists(folders.Launcher_version_dir / "v1.08"));
    EXPECT_FALSE(fs::exists(history()));
}

TEST_F(History, RenameCarriesTheHistoryJoiningEntriesAlreadyUnderTheNewName) {
    make_stored_save("Ann", "0");
    play("Ann", "1");
    ASSERT_TRUE(save(folders));  // history/Ann/<stamp>: "0"
    const std::string stamp = history_stamp();
    // A deleted Bob left entries, one with the same stamp.
    write_file(entry("Bob", stamp + " deleted") / "file0", "bob deleted");
    write_file(entry("Bob", stamp) / "file0", "bob earlier");

    ASSERT_TRUE(rename_save(folders, "Ann", "Bob"));

    EXPECT_FALSE(fs::exists(history("Ann")));
    EXPECT_EQ(names_in(history("Bob")),
              (std::vector<std::string>{stamp, stamp + " (2)", stamp + " deleted"}));
    EXPECT_EQ(read_file(entry("Bob", stamp) / "file0"), "bob earlier");
    EXPECT_EQ(read_file(entry("Bob", stamp + " (2)") / "file0"), "0");
    EXPECT_EQ(read_marker_name(stored("Bob")).value_or(""), "Bob");
}

TEST_F(History, RenameToANameWithoutHistoryMovesTheWholeFolder) {
    make_stored_save("Ann", "0");
    play("Ann", "1");
    ASSERT_TRUE(save(folders));
    ASSERT_TRUE(rename_save(folders, "Ann", "Carl"));
    EXPECT_EQ(names_in(history("Carl")), std::vector<std::string>{history_stamp()});
    EXPECT_FALSE(fs::exists(history("Ann")));
}

TEST_F(History, ARenameIsNeverRefusedBecauseOfHistory) {
    make_stored_save("Ann", "0");
    play("Ann", "1");
    ASSERT_TRUE(save(folders));
    write_file(history("Bob"), "a file in the way");

    ASSERT_TRUE(rename_save(folders, "Ann", "Bob"));

    EXPECT_EQ(read_marker_name(stored("Bob")).value_or(""), "Bob");
    EXPECT_FALSE(lines_starting("history failed: ").empty());
    EXPECT_EQ(names_in(history("Ann")), std::vector<std::string>{history_stamp()});
}

// --- start-up ---

TEST_F(History, TheStartUpCheckCreatesNoHistoryAndSaysNothingNew) {
    ASSERT_TRUE(verification(folders));
    log_line("end of verification");
    finish_cut_save_backs(folders);
    const std::vector<std::string> expected = {"verification...", "Dosssier version found",
                                               "Dosssier save found", "local UNDERTALE found",
                                               "end of verification"};
    EXPECT_EQ(log.lines(), expected);
    EXPECT_FALSE(fs::exists(history()));
}

TEST_F(History, TheStartUpFinishesASwapCutBetweenItsTwoRenames) {
    // The state two renames leave when a crash falls between them: the
    // earlier state already an entry, the new one ready, no stored save.
    const std::string stamp = history_stamp();
    write_file(entry("Ann", stamp) / "file0", "old");
    const fs::path ready = staging_ready_path(history("Ann"), stamp);
    write_file(ready / "file0", "new");
    write_file(ready / "undertale.ini", "summary of new");
    ASSERT_TRUE(write_marker(ready, make_marker("Ann")));
    write_file(history("Ann") / staging_discard_name / "file0", "leftover");

    finish_cut_save_backs(folders);

    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_EQ(read_marker_name(stored("Ann")).value_or(""), "Ann");
    EXPECT_EQ(names_in(history("Ann")), std::vector<std::string>{stamp});
    EXPECT_EQ(read_file(entry("Ann", stamp) / "file0"), "old");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"sauvegarde interrompue terminee: " +
                                                    stored("Ann").string()});
}

TEST_F(History, TheStartUpMakesAReadyStateBesideItsStoredSaveAnEntry) {
    // A crash right after the exchange: the earlier state waits under the
    // ready name; an unfinished build beside it is only a part.
    make_stored_save("Ann", "new");
    const std::string stamp = history_stamp();
    const fs::path ready = staging_ready_path(history("Ann"), stamp);
    write_file(ready / "file0", "old");
    write_file(history("Ann") / staging_building_name / "file0", "part");

    finish_cut_save_backs(folders);

    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_EQ(names_in(history("Ann")), std::vector<std::string>{stamp});
    EXPECT_EQ(read_file(entry("Ann", stamp) / "file0"), "old");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"historique: " + entry("Ann", stamp).string()});
}

}  // namespace
