/*
 * Exercises run_undertale, which swaps a stored save into the live game folder and starts a
 * version's executable, and save, which copies the live folder back into the stored save that the
 * live marker names. The SaveSwap fixture builds stored saves and fake executables, and records
 * every sound path handed to the play callback. The tests check the copied files and their times
 * and the marker that ties the live folder to a save. They also check the backup of live progress
 * that no stored save holds, refusals that must leave every file untouched, and how a launch
 * interacts with SaveWatch change detection.
 */
#include "core/save_swap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/marker.h"
#include "core/save_watch.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SaveSwap : public LauncherFixture {
protected:
    // A stored save as the launcher makes it: marker, file0, undertale.ini.
    void make_stored_save(std::string_view save, std::string_view file0) {
        fs::create_directories(stored(save));
        // A save made by the launcher carries a marker naming itself, so save-back can later find
        // where the live folder belongs.
        ASSERT_TRUE(write_marker(stored(save), make_marker(save)));
        write_file(stored(save, "file0"), file0);
        write_file(stored(save, "undertale.ini"), "[General]\nName=\"Ann\"\n");
    }

    // A version whose UNDERTALE.exe only records that it was started.
    void make_version(std::string_view version) {
        const fs::path exe = folders.Launcher_version_dir / version / "UNDERTALE.exe";
        // The script only writes a file in the temporary folder, so game_started can tell the
        // executable ran without running a real game. owner_all makes it executable.
        write_file(exe, "#!/bin/sh\necho started > '" + (temp.path() / "started").string() + "'\n");
        fs::permissions(exe, fs::perms::owner_all);
    }
    bool game_started() {
        // Polls up to 200 times at 10 ms, about two seconds, because the game runs as its own
        // process and may not have written the file when launch returns.
        for (int i = 0; i < 200 && !fs::exists(temp.path() / "started"); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        return fs::exists(temp.path() / "started");
    }

    Result<void> launch(std::string_view save_name, std::string_view version = "v1.08") {
        // The callback stands in for sound playback and only records the path it receives.
        return run_undertale(folders, save_name, version,
                             [this](const fs::path& path) { played.push_back(path); });
    }

    std::vector<fs::path> played;
};

TEST_F(SaveSwap, LaunchSwapsTheStoredSaveInAndStartsTheGame) {
    make_stored_save("Ann", "ann's progress");
    make_version("v1.08");
    // The live folder already holds Ann's last save-back plus a file of its own.
    ASSERT_TRUE(write_marker(live(), make_marker("Ann")));
    write_file(live("file0"), "ann's progress");
    write_file(live("undertale.ini"), "old summary");
    write_file(live("config.ini"), "live only");
    // Moving the stored file0 a day back lets the later check show that the copy keeps the stored
    // modification time rather than the time of the copy.
    fs::last_write_time(stored("Ann", "file0"), fs::file_time_type::clock::now() - 24h);

    ASSERT_TRUE(launch("Ann"));

    EXPECT_EQ(read_file(live("file0")), "ann's progress");
    EXPECT_EQ(read_file(live("undertale.ini")), read_file(stored("Ann", "undertale.ini")));
    // config.ini exists only in the live folder. Its survival shows the swap copies the stored
    // files over the live folder without emptying it first.
    EXPECT_EQ(read_file(live("config.ini")), "live only");
    EXPECT_EQ(fs::last_write_time(live("file0")), fs::last_write_time(stored("Ann", "file0")));
    EXPECT_EQ(read_marker_name(live()).value_or(""), "Ann");
    EXPECT_TRUE(game_started());
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0], folders.var_launcher_path / "start.wav");
    const std::vector<std::string> expected = {
        "Dossier LOCAL UNDERTALE: " + live().string(),
        "les Save du Launcher se trouve a " + folders.Launcher_save_dir.string(),
        "jeux lancer sur la save (Ann)",
        "copie de la save selectioner dans le LOCAL UNDERTALE",
    };
    // The exact log lines and their order are checked, so any change to a message text breaks this
    // test.
    EXPECT_EQ(log.lines(), expected);
    // Nothing was backed up: the live progress was Ann's already.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(folders.Launcher_save_dir), fs::directory_iterator()),
        1);
}

TEST_F(SaveSwap, LaunchWithoutLiveFile0CopiesThenSaysNothingWasDeleted) {
    make_stored_save("Ann", "progress");
    make_version("v1.08");
    write_file(live("undertale.ini"), "stays until overwritten");
    ASSERT_TRUE(launch("Ann"));
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // With no live file0 to remove, the last log line says nothing was deleted, after the stored
    // progress has been copied in.
    EXPECT_EQ(lines.back(), "no save found to be deleted");
    EXPECT_EQ(read_file(live("file0")), "progress");
}

TEST_F(SaveSwap, LaunchOfAStoredSaveWithoutFile0LeavesNoLiveFile0) {
    fs::create_directories(stored("Empty"));
    ASSERT_TRUE(write_marker(stored("Empty"), make_marker("Empty")));
    make_version("v1.08");
    make_stored_save("Ann", "ann");
    ASSERT_TRUE(write_marker(live(), make_marker("Ann")));
    write_file(live("file0"), "ann");
    write_file(live("undertale.ini"), "x");
    ASSERT_TRUE(launch("Empty"));
    // A stored save without file0 or undertale.ini leaves neither in the live folder, instead of
    // leaving Ann's behind.
    EXPECT_FALSE(fs::exists(live("file0")));
    EXPECT_FALSE(fs::exists(live("undertale.ini")));
    SaveWatch watch;
    record_last_time_save(watch, folders);
    // With no live file0, recording stores nothing and the check is not due, so this launch does
    // not trigger a save-back.
    EXPECT_FALSE(check_save_due(watch, folders));
}

struct RefusedLaunch {
    std::string save;
    std::string version;
    // Lets gtest print each parameter as readable text instead of raw bytes.
    friend void PrintTo(const RefusedLaunch& c, std::ostream* out) {
        *out << '"' << c.save << "\" with \"" << c.version << '"';
    }
};

class LaunchRefusal : public SaveSwap, public ::testing::WithParamInterface<RefusedLaunch> {};

TEST_P(LaunchRefusal, ChangesNothingAndStartsNothing) {
    make_stored_save("Ann", "ann");
    make_version("v1.08");
    write_file(live("file0"), "live");
    write_file(live("undertale.ini"), "summary");
    // The rows name a save that does not exist, empty or escaping save names, and versions that
    // climb out of the version folder or name a drive. The launch must fail before it touches the
    // live folder, plays the sound or starts the game.
    EXPECT_FALSE(launch(GetParam().save, GetParam().version));
    EXPECT_EQ(read_file(live("file0")), "live");
    EXPECT_EQ(read_file(live("undertale.ini")), "summary");
    EXPECT_TRUE(played.empty());
    EXPECT_FALSE(fs::exists(temp.path() / "started"));
    EXPECT_EQ(
        std::distance(fs::directory_iterator(folders.Launcher_save_dir), fs::directory_iterator()),
        1);
}

INSTANTIATE_TEST_SUITE_P(Names, LaunchRefusal,
                         ::testing::Values(RefusedLaunch{"Save", "v1.08"},
                                           RefusedLaunch{"", "v1.08"}, RefusedLaunch{"..", "v1.08"},
                                           RefusedLaunch{"Ann/..", "v1.08"},
                                           RefusedLaunch{"Ann", "../v1.08"},
                                           RefusedLaunch{"Ann", "C:"}));

TEST_F(SaveSwap, LiveFile0WithoutSummaryIsDeletedAndTheLaunchStops) {
    make_stored_save("Ann", "ann");
    make_version("v1.08");
    ASSERT_TRUE(write_marker(live(), make_marker("Ann")));
    write_file(live("file0"), "ann");
    // A live file0 with a marker but no undertale.ini is deleted and the launch stops there,
    // before any copy or sound.
    EXPECT_FALSE(launch("Ann"));
    EXPECT_FALSE(fs::exists(live("file0")));
    EXPECT_FALSE(game_started());
    EXPECT_TRUE(played.empty());
    // Ann still holds the progress that was deleted from the live folder.
    EXPECT_EQ(read_file(stored("Ann", "file0")), "ann");
}

TEST_F(SaveSwap, MissingExecutableFailsAfterTheSwapWithoutSound) {
    make_stored_save("Ann", "ann");
    // The swap happens before the executable is looked up, so the live folder already holds Ann's
    // progress when the launch fails. No sound plays, so the sound comes only after the start
    // succeeds.
    EXPECT_FALSE(launch("Ann", "not installed"));
    EXPECT_EQ(read_file(live("file0")), "ann");
    EXPECT_TRUE(played.empty());
}

TEST_F(SaveSwap, UnstoredLiveProgressIsKeptAsABackupBeforeTheLaunch) {
    make_stored_save("Ann", "ann");
    make_version("v1.08");
    // Played without the launcher: no marker, progress of its own.
    write_file(live("file0"), "played elsewhere");
    write_file(live("undertale.ini"), "elsewhere summary");
    ASSERT_TRUE(launch("Ann"));

    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(folders.Launcher_save_dir)) {
        if (entry.path().filename().string().starts_with("backup ")) {
            backups.push_back(entry.path());
        }
    }
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(read_file(backups[0] / "file0"), "played elsewhere");
    EXPECT_EQ(read_file(backups[0] / "undertale.ini"), "elsewhere summary");
    // A backup is a stored save of its own: its marker names its folder, so a later launch and
    // save-back treat it like any other save.
    EXPECT_EQ(read_marker_name(backups[0]).value_or(""), backups[0].filename().string());
    EXPECT_EQ(read_file(live("file0")), "ann");
}

TEST_F(SaveSwap, LiveProgressNewerThanItsStoredSaveIsKeptToo) {
    make_stored_save("Ann", "old");
    make_stored_save("Bob", "bob");
    make_version("v1.08");
    ASSERT_TRUE(write_marker(live(), make_marker("Ann")));
    // This file0 is written after Ann's stored file0, so it is newer and differs from what Ann
    // holds. It is kept as a backup rather than written into Ann.
    write_file(live("file0"), "saved while the launcher was closed");
    write_file(live("undertale.ini"), "x");
    ASSERT_TRUE(launch("Bob"));
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(folders.Launcher_save_dir)) {
        kept = kept || (entry.path().filename().string().starts_with("backup ") &&
                        read_file(entry.path() / "file0") == "saved while the launcher was closed");
    }
    EXPECT_TRUE(kept);
    // The newer live progress goes to a backup and never into Ann, whose stored copy keeps "old".
    EXPECT_EQ(read_file(stored("Ann", "file0")), "old");
}

TEST_F(SaveSwap, LaunchTiesTheLiveFolderToTheLaunchedSaveWhateverItsMarkerSays) {
    make_stored_save("Ann", "ann");
    make_version("v1.08");
    // Bob was put into the store by hand with Ann's marker; Carl has none.
    fs::create_directories(stored("Bob"));
    ASSERT_TRUE(write_marker(stored("Bob"), make_marker("Ann")));
    write_file(stored("Bob", "file0"), "bob");
    write_file(stored("Bob", "undertale.ini"), "bob summary");
    fs::create_directories(stored("Carl"));
    write_file(stored("Carl", "file0"), "carl");
    write_file(stored("Carl", "undertale.ini"), "carl summary");

    ASSERT_TRUE(launch("Bob"));
    // The live marker is written from the launched name, not copied from the stored folder, so the
    // next save-back goes to Bob.
    EXPECT_EQ(read_marker_name(live()).value_or(""), "Bob");
    EXPECT_EQ(read_marker_name(stored("Bob")).value_or(""), "Ann")
        << "the stored save is left alone";
    ASSERT_TRUE(::save(folders));
    EXPECT_EQ(read_file(stored("Ann", "file0")), "ann") << "Ann must never be overwritten";

    ASSERT_TRUE(launch("Carl"));
    EXPECT_EQ(read_marker_name(live()).value_or(""), "Carl");
    // Launching copies no marker into the stored save; Carl gets its marker only at the save-back
    // below.
    EXPECT_FALSE(fs::exists(stored("Carl", "Fennowick.ini")));
    ASSERT_TRUE(::save(folders));
    EXPECT_EQ(read_file(stored("Ann", "file0")), "ann");
    EXPECT_EQ(read_file(stored("Bob", "file0")), "bob");
    // Each save-back carried the right marker into its stored save.
    EXPECT_EQ(read_marker_name(stored("Bob")).value_or(""), "Bob");
    EXPECT_EQ(read_marker_name(stored("Carl")).value_or(""), "Carl");
}

TEST_F(SaveSwap, ASaveWhoseNameAMarkerCannotCarryLeavesNoLiveMarker) {
    make_stored_save("padded", "padded");
    make_version("v1.08");
    fs::create_directories(stored(" padded "));
    write_file(stored(" padded ", "file0"), "blanks");
    write_file(stored(" padded ", "undertale.ini"), "x");
    // A name with leading and trailing blanks cannot be carried by a marker, so no live marker is
    // written. The save-back then has no target and must not land in "padded".
    ASSERT_TRUE(launch(" padded "));
    EXPECT_FALSE(fs::exists(live("Fennowick.ini")));
    ASSERT_TRUE(::save(folders));
    EXPECT_EQ(read_file(stored("padded", "file0")), "padded");
}

TEST_F(SaveSwap, SaveBackCopiesTheLiveFolderIntoTheNamedStoredSave) {
    // Pins the clock so history_stamp() yields the same history folder name that save uses.
    const FixedHistoryClock clock(1700000000);
    make_stored_save("Ann", "old");
    write_file(stored("Ann", "only stored"), "stays");
    ASSERT_TRUE(write_marker(live(), make_marker("Ann")));
    write_file(live("file0"), "new");
    write_file(live("undertale.ini"), "new summary");
    ASSERT_TRUE(save(folders));
    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_EQ(read_file(stored("Ann", "undertale.ini")), "new summary");
    // A file found only in the stored save survives, so save-back copies over the stored save
    // without mirroring deletions.
    EXPECT_EQ(read_file(stored("Ann", "only stored")), "stays");
    const std::vector<std::string> expected = {
        "saving..",
        "Dossier LOCAL UNDERTALE: " + live().string(),
        "les Save du Launcher se trouve a " + folders.Launcher_save_dir.string(),
        "recherche du nom de la save dans le fichier Fennowick.ini",
        "sauvegarde la save de LOCAL UNDERTALE au Laucher",
        "copie",
        "sauvegarde dans LOCAL UNDERTALE (Ann)",
        "historique: " + (folders.var_launcher_path / "history" / "Ann" / history_stamp()).string(),
    };
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(SaveSwap, SaveBackRecreatesADeletedStoredSave) {
    // No stored "Gone" exists; save-back creates it from the live marker's name.
    ASSERT_TRUE(write_marker(live(), make_marker("Gone")));
    write_file(live("file0"), "progress");
    ASSERT_TRUE(save(folders));
    EXPECT_EQ(read_file(stored("Gone", "file0")), "progress");
}

TEST_F(SaveSwap, SaveBackWithoutMarkerSaysSoAndCopiesNothing) {
    write_file(live("file0"), "progress");
    ASSERT_TRUE(save(folders));
    // With no marker the log ends with the path of the marker it tried to open, and nothing
    // reaches the store.
    EXPECT_EQ(log.lines().back(), "Fichier .ini pas ouvert :" + live("Fennowick.ini").string());
    EXPECT_TRUE(fs::is_empty(folders.Launcher_save_dir));
}

struct BadMarker {
    std::string description;
    // An empty content makes the test create a folder named like the marker.
    std::string content;  // empty: a folder named Fennowick.ini
    friend void PrintTo(const BadMarker& c, std::ostream* out) { *out << c.description; }
};

class SaveBackRefusal : public SaveSwap, public ::testing::WithParamInterface<BadMarker> {};

TEST_P(SaveBackRefusal, CopiesNothing) {
    if (GetParam().content.empty()) {
        fs::create_directories(live("Fennowick.ini"));
    } else {
        write_file(live("Fennowick.ini"), GetParam().content);
    }
    write_file(live("file0"), "progress");
    EXPECT_FALSE(save(folders));
    EXPECT_TRUE(fs::is_empty(folders.Launcher_save_dir));
    // The sibling folder named versions stays empty, which shows the "../versions" marker name did
    // not send the copy there.
    EXPECT_TRUE(fs::is_empty(folders.Launcher_save_dir.parent_path() / "versions"));
}

INSTANTIATE_TEST_SUITE_P(Markers, SaveBackRefusal,
                         ::testing::Values(BadMarker{"folder", ""},
                                           BadMarker{"no_Info", "[Other]\nname = Ann\n"},
                                           BadMarker{"no_name", "[Info]\nother = Ann\n"},
                                           BadMarker{"escape", "[Info]\nname = ..\n"},
                                           BadMarker{"slash", "[Info]\nname = ../versions\n"},
                                           BadMarker{"broken", "name = Ann\n"}),
                         [](const auto& param_info) { return param_info.param.description; });

TEST_F(SaveSwap, RelaunchWithoutASaveInBetweenBringsBackTheRecordedTime) {
    make_stored_save("Ann", "ann");
    make_version("v1.08");
    SaveWatch watch;
    // No live file0 exists yet, so nothing is recorded.
    record_last_time_save(watch, folders);
    ASSERT_TRUE(launch("Ann"));
    // The first check after a launch sees the stored save's own time: one save-back.
    EXPECT_TRUE(check_save_due(watch, folders));
    ASSERT_TRUE(save(folders));
    ASSERT_TRUE(launch("Ann"));
    // Save-back stores file0 with time T and the relaunch brings T back, which equals the record,
    // so no second save-back is due.
    EXPECT_FALSE(check_save_due(watch, folders));
}

}  // namespace
