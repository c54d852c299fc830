// A save-back that another program (a virus scanner, the search indexer, a
// sync client) kept files out of, through the real save-back and the poll
// passes on the fake frontend: the passes that follow try it again, with
// their lines, until the files are in or about 30 s have passed; the toast
// shows once, for the save itself, and save.wav plays once it lands. The
// holds are the tests' faults (platform/file_faults.h): the stored file0,
// hard-linked into the staging, refused to the save-back's rename.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "app/launcher.h"
#include "core/history.h"
#include "platform/file_faults.h"
#include "tests/app/app_world.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int toast_ms = 2500;
// The attempts the platform makes at one rename before it fails as held.
constexpr int tries = 10;

class HeldSave : public AppWorld {
protected:
    void SetUp() override {
        start_playing_ann("progress stored before");
        cues_before_ = static_cast<std::ptrdiff_t>(screen.cues.size());
        app::launcher().clock = [this] { return now_; };
    }

    // The stored file0 held by another program for `save_backs` whole
    // save-backs: its place in the staging refuses the rename over it.
    void hold_stored_file0(int save_backs) {
        held_files.hold(launcher_dir / "history" / "Ann" / core::staging_building_name / "file0",
                        save_backs * tries, platform::faults::HeldFile::sharing_violation,
                        platform::faults::replace);
    }

    // One pass, its toast's timer fired, then `passed` more on the clock.
    void pass(std::chrono::seconds passed = 1s) {
        run_pass();
        screen.fire_timers(toast_ms);
        now_ += passed;
    }

    std::size_t toasts_opened() const {
        return static_cast<std::size_t>(std::count_if(
            screen.windows.begin(), screen.windows.end(),
            [](const auto& window) { return window.second.plan.name == "win_save"; }));
    }
    // save.wav played since the game was started.
    std::size_t sounds() const {
        return static_cast<std::size_t>(std::count(screen.cues.begin() + cues_before_,
                                                   screen.cues.end(), launcher_dir / "save.wav"));
    }

    HeldFiles held_files;
    std::chrono::steady_clock::time_point now_{};
    std::ptrdiff_t cues_before_ = 0;
};

// Beside the held file0, with or without a pipe in the live save folder,
// which no try will ever copy: once file0 is in, the tries end, and the
// sound plays only for a save-back that went in whole.
class HeldThenFree : public HeldSave, public ::testing::WithParamInterface<bool> {};

TEST_P(HeldThenFree, TheNextPassesTryAgainUntilTheFileIsIn) {
    const bool pipe = GetParam();
    if (pipe) {
        ASSERT_EQ(::mkfifo((live_dir() / "pipe").c_str(), 0644), 0) << std::strerror(errno);
    }
    const std::size_t toasts_before = toasts_opened();
    hold_stored_file0(2);
    game_saves("progress kept out twice");

    pass();
    EXPECT_TRUE(logged("save failed: ", "file0 (held open by another program: "));
    EXPECT_EQ(read_file(ann() / "file0"), "progress stored before");
    pass();
    EXPECT_EQ(count_lines("save tried again, held by another program: file0"), 1);
    EXPECT_EQ(read_file(ann() / "file0"), "progress stored before");
    pass();
    EXPECT_EQ(count_lines("save tried again, held by another program: file0"), 2);
    EXPECT_EQ(read_file(ann() / "file0"), "progress kept out twice");
    EXPECT_EQ(read_file(ann() / "undertale.ini"), read_file(live_dir() / "undertale.ini"));
    EXPECT_EQ(held_files.refused(), 2 * tries);
    // Each try wrote its lines; nothing follows the one that put file0 in.
    pass();
    EXPECT_EQ(count_lines("saving.."), 3);
    EXPECT_EQ(toasts_opened(), toasts_before + 1);
    if (pipe) {
        EXPECT_TRUE(logged("save failed: ", " pipe ("));
        EXPECT_EQ(sounds(), 0u);
    } else {
        EXPECT_EQ(count_lines("sauvegarde dans LOCAL UNDERTALE (Ann)"), 1);
        EXPECT_EQ(sounds(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeldThenFree, ::testing::Bool(), [](const auto& row) {
    return std::string(row.param ? "BesideAPipe" : "Alone");
});

TEST_F(HeldSave, TheTriesEndAfterAboutThirtySecondsWithALine) {
    hold_stored_file0(1000);
    game_saves("progress held for good");

    pass(29s);
    pass(2s);
    EXPECT_FALSE(logged("save given up"));
    pass();
    EXPECT_EQ(count_lines("save given up after 30 s, still held by another program: file0"), 1);
    pass();
    EXPECT_EQ(count_lines("saving.."), 3);
    EXPECT_EQ(read_file(ann() / "file0"), "progress stored before");
    EXPECT_EQ(sounds(), 0u);

    // The game's next save is a save-back of its own, tried as any other.
    game_saves("progress once the file is let go");
    held_files.hold(launcher_dir / "history" / "Ann" / core::staging_building_name / "file0", 0);
    pass();
    EXPECT_EQ(read_file(ann() / "file0"), "progress once the file is let go");
    EXPECT_EQ(sounds(), 1u);
}

// A program that holds a stored file also keeps its folder from moving on
// Windows: each try writes the stored save file by file. The earlier state
// goes into history once, and once more for the part of the new state the
// first try put in, however many tries the held file0 takes; more would
// push the player's earlier states of the hour out of history.
TEST_F(HeldSave, TriesWrittenFileByFileKeepEachEarlierStateOnce) {
    const int held_tries = 4;
    held_files.hold(ann(), 1000, platform::faults::HeldFile::sharing_violation,
                    platform::faults::rename);
    held_files.hold(ann() / "file0", held_tries * tries,
                    platform::faults::HeldFile::sharing_violation, platform::faults::replace);
    game_saves("progress kept out four times");

    for (int i = 0; i <= held_tries; ++i) {
        pass();
    }

    EXPECT_EQ(read_file(ann() / "file0"), "progress kept out four times");
    EXPECT_EQ(count_lines("save tried again, held by another program: file0"), held_tries);
    const auto entries = history_entries(launcher_dir / "history" / "Ann");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(read_file(entries[0] / "file0"), "progress stored before");
    EXPECT_EQ(read_file(entries[1] / "file0"), "progress stored before");
    EXPECT_EQ(read_file(entries[1] / "undertale.ini"), read_file(live_dir() / "undertale.ini"));
}

// The Save button has no toast and no sound; what another program held out
// of its save-back is tried again by the passes all the same.
TEST_F(HeldSave, ASaveButtonPressThatLeftAFileOutIsTriedAgainByThePasses) {
    const std::size_t toasts_before = toasts_opened();
    hold_stored_file0(1);
    // Under the time the passes know: only the button saves it back.
    const fs::file_time_type seen = fs::last_write_time(live_dir() / "file0");
    write_file(live_dir() / "file0", "progress saved by the button");
    fs::last_write_time(live_dir() / "file0", seen);

    screen.click(app::menu_widget("button_winmenu_save"));
    EXPECT_EQ(read_file(ann() / "file0"), "progress stored before");
    pass();

    EXPECT_EQ(count_lines("save tried again, held by another program: file0"), 1);
    EXPECT_EQ(read_file(ann() / "file0"), "progress saved by the button");
    EXPECT_EQ(sounds(), 0u);
    EXPECT_EQ(toasts_opened(), toasts_before);
}

// A file that fails for good is not tried again: no line, no sound.
TEST_F(HeldSave, ASaveBackThatOnlyLastingFailuresKeptOutIsNotTriedAgain) {
    ASSERT_EQ(::mkfifo((live_dir() / "pipe").c_str(), 0644), 0) << std::strerror(errno);
    game_saves("progress beside a pipe");

    pass();
    pass();
    EXPECT_EQ(read_file(ann() / "file0"), "progress beside a pipe");
    EXPECT_EQ(count_lines("saving.."), 1);
    EXPECT_FALSE(logged("save tried again"));
    EXPECT_EQ(sounds(), 0u);
}

}  // namespace
