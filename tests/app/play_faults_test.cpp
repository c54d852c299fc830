// Faults that strike while the game runs, met by the poll pass's save-back:
// each ends with a console line, and nothing that was on disk is lost. The
// game is played by the test: a launch has filled the live save folder from
// the stored save Ann, and each save of the game writes the live file0 anew.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "app/actions.h"
#include "app/launcher.h"
#include "app/main_window.h"
#include "core/durable_file.h"
#include "core/marker.h"
#include "tests/app/app_world.h"

namespace fs = std::filesystem;

namespace {

constexpr int toast_ms = 2500;
const std::string stored_progress = "progress stored before the game ran";

class PlayFaults : public AppWorld {
protected:
    ~PlayFaults() override {
        if (!mounted_.empty()) {
            ::umount2(mounted_.c_str(), MNT_DETACH);
        }
    }

    void start_playing() {
        start_playing_ann(stored_progress);
        cues_before_ = screen.cues.size();
    }

    // Puts a file system of 1 MiB on the save store; false when mounting is
    // not allowed here.
    bool fill_up_save_store() {
        fs::create_directories(saves_dir());
        if (::mount("tmpfs", saves_dir().c_str(), "tmpfs", 0, "size=1m") != 0) {
            return false;
        }
        mounted_ = saves_dir();
        return true;
    }

    bool sound_played() const { return screen.cues.size() > cues_before_; }
    std::size_t toasts() const { return screen.open_windows("win_save").size(); }

private:
    fs::path mounted_;
    std::size_t cues_before_ = 0;
};

// The marker in the live save folder still names Ann, and the live save is
// the only copy of the new progress: the save-back makes Ann again from it,
// as it makes any stored save its marker names.
TEST_F(PlayFaults, TheLaunchedStoredSaveDeletedIsMadeAgainByTheNextSaveBack) {
    start_playing();
    fs::remove_all(ann());
    run_pass();
    EXPECT_EQ(menu("combobox_winmenu_saveslist").choices, std::vector<std::string>{});

    game_saves("progress made after the deletion");
    run_pass();

    EXPECT_TRUE(logged("sauvegarde dans LOCAL UNDERTALE (Ann)"));
    EXPECT_EQ(read_file(ann() / "file0"), "progress made after the deletion");
    EXPECT_EQ(core::read_marker_name(ann()).value_or("none"), "Ann");
    EXPECT_TRUE(fs::exists(ann() / "undertale.ini"));
    EXPECT_TRUE(sound_played());
    EXPECT_EQ(menu("combobox_winmenu_saveslist").choices, std::vector<std::string>{"Ann"});
}

// With the live save folder gone, its marker is gone too: the next save of
// the game has no stored save to go to. The save-back says so and copies
// nothing; Ann keeps the progress copied before, and the new progress stays
// in the live save folder, where the next launch keeps it as a stored save
// of its own before putting another save in its place.
TEST_F(PlayFaults, TheLiveSaveFolderDeletedLeavesTheStoredSaveAndKeepsTheNewProgress) {
    start_playing();
    game_saves("progress copied back");
    run_pass();
    ASSERT_EQ(read_file(ann() / "file0"), "progress copied back");
    log.clear();

    fs::remove_all(live_dir());
    run_pass();
    EXPECT_FALSE(logged("saving.."));

    game_saves("progress made after the deletion");
    log.clear();
    run_pass();
    EXPECT_TRUE(logged("Fichier .ini pas ouvert :" + (live_dir() / "Fennowick.ini").string()));
    EXPECT_FALSE(logged("sauvegarde dans LOCAL UNDERTALE ("));
    EXPECT_EQ(read_file(ann() / "file0"), "progress copied back");
    EXPECT_EQ(menu("combobox_winmenu_saveslist").choices, std::vector<std::string>{"Ann"});
    screen.fire_timers(toast_ms);

    // The game ended; another stored save is launched (its version is not
    // installed, so the game does not start, but the swap is done).
    fs::create_directories(saves_dir() / "Bob");
    ASSERT_TRUE(core::write_marker(saves_dir() / "Bob", core::make_marker("Bob")).has_value());
    write_file(saves_dir() / "Bob" / "file0", "Bob's progress");
    type_in_menu("combobox_winmenu_saveslist", "Bob");
    type_in_menu("combobox_winmenu_versionslist", "v1");
    app::run_selected();
    EXPECT_EQ(read_file(live_dir() / "file0"), "Bob's progress");
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(saves_dir())) {
        kept = kept || (entry.path().filename().string().starts_with("backup ") &&
                        read_file(entry.path() / "file0") == "progress made after the deletion");
    }
    EXPECT_TRUE(kept);
}

// A folder where the stored file0 belongs cannot be replaced by a file
// without deleting what it holds: that file fails and the folder stays, the
// rest of the live save goes in, and the failure is logged; the toast
// closes and no sound plays.
TEST_F(PlayFaults, AFolderWhereTheStoredFile0BelongsFailsThatFileAndDeletesNothing) {
    start_playing();
    fs::remove(ann() / "file0");
    write_file(ann() / "file0" / "kept", "the user's own file");
    game_saves("progress made in the game");
    run_pass();

    EXPECT_TRUE(logged("save failed: ", "file0 (a folder is in its place"));
    EXPECT_FALSE(logged("sauvegarde dans LOCAL UNDERTALE (Ann)"));
    EXPECT_EQ(read_file(ann() / "file0" / "kept"), "the user's own file");
    EXPECT_EQ(read_file(ann() / "undertale.ini"), read_file(live_dir() / "undertale.ini"));
    EXPECT_EQ(read_file(live_dir() / "file0"), "progress made in the game");
    EXPECT_FALSE(holds_temporary(ann()));
    EXPECT_FALSE(sound_played());
    EXPECT_EQ(toasts(), 1u);
    screen.fire_timers(toast_ms);
    EXPECT_EQ(toasts(), 0u);
    // The pass went on to its last step.
    EXPECT_EQ(menu("combobox_winmenu_saveslist").choices, std::vector<std::string>{"Ann"});
}

// A save that does not fit fails with its line and leaves Ann's file0 as it
// was, whole; once the game's save fits again, the save-back succeeds.
TEST_F(PlayFaults, AFullDiskFailsTheSaveBackCleanlyAndTheNextSaveThatFitsIsCopied) {
    if (!fill_up_save_store()) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    start_playing();

    const std::string too_big(2 << 20, 'n');
    game_saves(too_big);
    run_pass();
    EXPECT_TRUE(logged("save failed: ", "file0"));
    EXPECT_EQ(read_file(ann() / "file0"), stored_progress);
    EXPECT_FALSE(holds_temporary(ann()));
    EXPECT_EQ(read_file(live_dir() / "file0"), too_big);
    EXPECT_FALSE(sound_played());
    screen.fire_timers(toast_ms);

    game_saves("a save that fits");
    log.clear();
    run_pass();
    EXPECT_TRUE(logged("sauvegarde dans LOCAL UNDERTALE (Ann)"));
    EXPECT_EQ(read_file(ann() / "file0"), "a save that fits");
    EXPECT_TRUE(sound_played());
}

}  // namespace
