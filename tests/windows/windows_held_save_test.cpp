// The poll passes under Wine while a virus scanner holds the stored file0
// (hold_file.exe, for 3 s) as the game saves, on the fake frontend of the
// app tests and the real save-back: the pass that sees the save leaves
// file0 alone out; the passes that follow, 700 ms apart, try again until
// it is in, long before the game's next save. One toast, save.wav once. The
// window's part of each pass returns at once: the held tries wait on the
// worker, whose work the fake frontend runs after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "app/launcher.h"
#include "app/poll.h"
#include "tests/app/app_world.h"
#include "tests/windows/holding_program.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class WindowsHeldSave : public AppWorld {};

TEST_F(WindowsHeldSave, TheStoredFile0GoesInAtAPassSoonAfterTheScannerLetsGo) {
    start_playing_ann("progress stored before");
    const std::size_t windows_before = screen.windows.size();
    const std::size_t cues_before = screen.cues.size();
    HoldingProgram scanner(ann() / "file0", 3000ms);
    game_saves("progress made while a scanner held the stored file0");

    screen.hold_work = true;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    int passes = 0;
    std::chrono::steady_clock::duration slowest_window_part{};
    while (!logged("sauvegarde dans LOCAL UNDERTALE (Ann)") &&
           std::chrono::steady_clock::now() < deadline) {
        const auto asked = std::chrono::steady_clock::now();
        app::main_update();
        slowest_window_part =
            std::max(slowest_window_part, std::chrono::steady_clock::now() - asked);
        screen.run_all_work();
        world.stop_poll_timer();
        screen.fire_timers(2500);
        ++passes;
        std::this_thread::sleep_for(700ms);
    }
    const auto landed = std::chrono::steady_clock::now();

    EXPECT_EQ(read_file(ann() / "file0"), "progress made while a scanner held the stored file0");
    EXPECT_TRUE(logged("save failed: ", "file0 (held open by another program: "));
    EXPECT_GE(count_lines("save tried again, held by another program: file0"), 1);
    EXPECT_GE(landed - scanner.since(), 3000ms);
    EXPECT_GE(passes, 2);
    EXPECT_LT(slowest_window_part, 100ms);
    // One toast, for the save itself, and one sound once it is in.
    EXPECT_EQ(screen.windows.size(), windows_before + 1);
    EXPECT_EQ(screen.cues.size(), cues_before + 1);
    EXPECT_FALSE(holds_temporary(ann()));
}

}  // namespace
