// The order of the work that leaves the window's thread, on the fake
// frontend with its work held, so that each test stands between a
// save-back's start and its reply: what is pressed meanwhile waits for it
// and runs after it, once; a pass is never stacked; the close waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "app/poll.h"
#include "app/widget_names.h"
#include "tests/app/app_world.h"

namespace fs = std::filesystem;
namespace names = app::names;

namespace {

constexpr int poll_ms = 700;
constexpr int toast_ms = 2500;

class WorkOrder : public AppWorld {
protected:
    void SetUp() override {
        start_playing_ann("progress stored before");
        screen.hold_work = true;
    }

    // A pass that saw the game save, stopped with its save-back handed to
    // the worker and not yet run: the toast shows.
    void stop_in_a_save_back() {
        game_saves("progress made since");
        app::main_update();
        ASSERT_TRUE(screen.run_work_piece());  // the disk, the task list, the change check
        ASSERT_EQ(screen.open_windows("win_save").size(), 1u);
        ASSERT_EQ(screen.pending_work(), 1u);  // the save-back
        ASSERT_FALSE(logged("sauvegarde dans LOCAL UNDERTALE (Ann)"));
    }

    void click(std::string_view button) { screen.click(app::menu_widget(button)); }

    // The index of the first line that starts with `start`; -1 without one.
    long line_of(std::string_view start) const {
        const auto lines = log_lines();
        const auto found = std::ranges::find_if(
            lines, [&](const std::string& line) { return line.starts_with(start); });
        return found == lines.end() ? -1 : found - lines.begin();
    }
};

TEST_F(WorkOrder, RunPressedDuringASaveBackSwapsOnlyOnceItHasLanded) {
    stop_in_a_save_back();
    type_in_menu(names::combobox_winmenu_saveslist, "Ann");
    type_in_menu(names::combobox_winmenu_versionslist, "none installed");
    click(names::button_winmenu_start);
    // Taken, and waiting: nothing of the launch has run.
    EXPECT_EQ(screen.pending_work(), 1u);
    EXPECT_EQ(line_of("jeux lancer sur la save"), -1);

    screen.run_all_work();
    // The game's progress went into Ann before the launch swapped Ann in.
    EXPECT_EQ(read_file(ann() / "file0"), "progress made since");
    EXPECT_EQ(read_file(live_dir() / "file0"), "progress made since");
    EXPECT_LT(line_of("sauvegarde dans LOCAL UNDERTALE (Ann)"),
              line_of("jeux lancer sur la save (Ann)"));
    EXPECT_EQ(count_lines("jeux lancer sur la save (Ann)"), 1);
    EXPECT_TRUE(logged("run_undertale failed: "));
    EXPECT_EQ(screen.pending_work(), 0u);
}

TEST_F(WorkOrder, NoPassComesDueDuringALongSaveBackAndTheNextComes700MsAfterIt) {
    stop_in_a_save_back();
    const long long passes = app::launcher().passes;
    // The schedule waits for the pass's end: no timer runs meanwhile.
    EXPECT_EQ(screen.pending_timers(poll_ms), 0);
    // Asked for again (a refresh) while it runs: not stacked.
    app::main_update();
    app::main_update();
    EXPECT_EQ(screen.pending_work(), 1u);

    ASSERT_TRUE(screen.run_work_piece());  // the save-back and the saves
    EXPECT_EQ(app::launcher().passes, passes + 1);
    EXPECT_EQ(screen.pending_timers(poll_ms), 0);
    // The refresh asked for meanwhile runs once, at once.
    EXPECT_EQ(screen.run_all_work(), 2);
    EXPECT_EQ(app::launcher().passes, passes + 2);
    EXPECT_EQ(screen.pending_timers(poll_ms), 1);
    EXPECT_EQ(count_lines("sauvegarde dans LOCAL UNDERTALE (Ann)"), 1);

    screen.fire_timers(toast_ms);
    screen.fire_timers(poll_ms);
    EXPECT_EQ(screen.pending_work(), 1u);
    screen.run_all_work();
    EXPECT_EQ(app::launcher().passes, passes + 3);
    EXPECT_EQ(screen.pending_timers(poll_ms), 1);
}

TEST_F(WorkOrder, APassDueDuringTheSaveButtonsSaveBackWaitsForItOnce) {
    game_saves("progress made since");
    click(names::button_winmenu_save);
    ASSERT_EQ(screen.pending_work(), 1u);
    app::main_update();
    app::main_update();
    EXPECT_EQ(screen.pending_work(), 1u);
    const long long passes = app::launcher().passes;

    ASSERT_TRUE(screen.run_work_piece());  // the Save button's save-back
    EXPECT_EQ(read_file(ann() / "file0"), "progress made since");
    EXPECT_EQ(app::launcher().passes, passes);
    screen.run_all_work();
    EXPECT_EQ(app::launcher().passes, passes + 1);
    EXPECT_EQ(screen.pending_timers(poll_ms), 1);
}

TEST_F(WorkOrder, TheCloseButtonDuringASaveBackWaitsForIt) {
    stop_in_a_save_back();
    screen.press_close(app::launcher().win_menu);
    EXPECT_FALSE(screen.quit_called);
    // What is pressed after the close is refused, and says so.
    click(names::button_winmenu_save);
    EXPECT_TRUE(logged("save refused: the program is closing"));
    screen.press_close(app::launcher().win_menu);
    EXPECT_EQ(count_lines("Fermeture en cours.."), 0);

    ASSERT_TRUE(screen.run_work_piece());
    EXPECT_EQ(read_file(ann() / "file0"), "progress made since");
    EXPECT_TRUE(screen.quit_called);
    // The line comes as it came when the window waited for the save-back.
    EXPECT_EQ(count_lines("Fermeture en cours.."), 1);
    EXPECT_LT(line_of("sauvegarde dans LOCAL UNDERTALE (Ann)"), line_of("Fermeture en cours.."));
    EXPECT_EQ(screen.pending_work(), 0u);
    EXPECT_EQ(screen.pending_timers(poll_ms), 0);
}

TEST_F(WorkOrder, AStoreActionDuringASaveBackRunsOnceItHasLanded) {
    stop_in_a_save_back();
    type_in_menu(names::combobox_winmenu_saveslist, "Ann");
    click(names::button_winmenu_saves_delete);
    EXPECT_TRUE(fs::exists(ann()));
    EXPECT_EQ(screen.pending_work(), 1u);

    screen.run_all_work();
    EXPECT_FALSE(fs::exists(ann()));
    EXPECT_FALSE(logged("delete_save failed"));
    // Kept in history with the progress the save-back brought.
    bool kept = false;
    for (const auto& entry : fs::recursive_directory_iterator(launcher_dir / "history" / "Ann")) {
        kept = kept || (entry.path().filename() == "file0" &&
                        read_file(entry.path()) == "progress made since");
    }
    EXPECT_TRUE(kept);
}

}  // namespace
