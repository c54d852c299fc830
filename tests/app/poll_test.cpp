// The poll pass on the fake frontend: the boxes, the summary labels, save
// detection with its toast, and the schedule.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/launcher.h"
#include "app/main_window.h"
#include "app/poll.h"
#include "core/marker.h"
#include "tests/app/app_world.h"

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// The poll period and the toast lifetime in milliseconds, matched against the fake frontend's
// pending and fired timers.
constexpr int poll_ms = 700;
constexpr int toast_ms = 2500;

class PollPass : public AppWorld {
protected:
    // Every test starts with the main window open, which has already run one pass; if opening
    // fails, the test stops here.
    void SetUp() override { ASSERT_TRUE(open_main_window()); }

    // Each detected save opens a window named win_save, so the open count is the number of live
    // toasts.
    std::size_t toasts() const { return screen.open_windows("win_save").size(); }
};

TEST_F(PollPass, TheBoxesListTheStoresAndKeepWhatTheUserTyped) {
    fs::create_directories(saves_dir() / "beta");
    fs::create_directories(saves_dir() / "Alpha");
    write_file(saves_dir() / "a plain file", "");
    fs::create_directories(versions_dir() / "v1.08");
    type_in_menu("combobox_winmenu_saveslist", "typ");

    run_pass();
    // The plain file is not listed, only folders. The typed text is no choice, yet it stays in the
    // box.
    EXPECT_EQ(menu("combobox_winmenu_saveslist").choices, (Names{"Alpha", "beta"}));
    EXPECT_EQ(menu("combobox_winmenu_versionslist").choices, (Names{"v1.08"}));
    EXPECT_TRUE(menu("combobox_winmenu_saveslist").system_font);
    EXPECT_TRUE(menu("combobox_winmenu_versionslist").system_font);
    EXPECT_EQ(menu_text("combobox_winmenu_saveslist"), "typ");
    // The versions box was never typed into, so it keeps its placeholder text.
    EXPECT_EQ(menu_text("combobox_winmenu_versionslist"), "Version");

    fs::create_directories(saves_dir() / "Aardvark");
    fs::remove_all(saves_dir() / "beta");
    run_pass();
    EXPECT_EQ(menu("combobox_winmenu_saveslist").choices, (Names{"Aardvark", "Alpha"}));
    EXPECT_EQ(menu_text("combobox_winmenu_saveslist"), "typ");
}

// One row per summary file. what names the generated test; name, level and time are the expected
// label texts; logs_failure says whether some logged line contains "failed".
struct SummaryCase {
    const char* what;
    // With no undertale.ini the name label stays WTF, as the last row shows, and nothing is logged
    // as failed.
    const char* ini;  // null: the stored save has no undertale.ini
    const char* name;
    const char* level;
    const char* time;
    bool logs_failure;
};

class SummaryLabels : public PollPass, public ::testing::WithParamInterface<SummaryCase> {};

// Typing the folder's name selects it as the chosen save, so the pass reads its summary.
TEST_P(SummaryLabels, ShowTheChosenStoredSave) {
    const SummaryCase& row = GetParam();
    fs::create_directories(saves_dir() / "chosen");
    if (row.ini != nullptr) {
        write_file(saves_dir() / "chosen" / "undertale.ini", row.ini);
    }
    type_in_menu("combobox_winmenu_saveslist", "chosen");
    log.clear();
    run_pass();
    EXPECT_EQ(menu_text("label_winmenu_save_name"), row.name);
    EXPECT_EQ(menu_text("label_winmenu_save_lv"), row.level);
    EXPECT_EQ(menu_text("label_winmenu_save_time"), row.time);
    EXPECT_EQ(logged("", "failed"), row.logs_failure);
    // The steps after the summary ran all the same.
    EXPECT_EQ(menu("combobox_winmenu_saveslist").choices, (Names{"chosen"}));
}

// The rows show the level with its first four characters (1.000000 gives 1.00, 20.000000 gives
// 20.0, 3 stays 3). The time is shown as a number with at least one decimal (543.000000 gives
// 543.0, 1 gives 1.0). A missing Love leaves both labels at none, and a text without a [General]
// section reads nothing.
INSTANTIATE_TEST_SUITE_P(
    Poll, SummaryLabels,
    ::testing::Values(
        SummaryCase{"QuotedValues",
                    "[General]\nName=\"Ann\"\nLove=\"1.000000\"\nTime=\"543.000000\"\n", "Name:Ann",
                    "Lv:1.00", "Time: 543.0", false},
        SummaryCase{"LevelTwentyAFractionalTime",
                    "[General]\nName=\"Bo\"\nLove=\"20.000000\"\nTime=\"456.789000\"\n", "Name:Bo",
                    "Lv:20.0", "Time: 456.789", false},
        SummaryCase{"AnInfiniteTime", "[General]\nName=\"Cy\"\nLove=\"3\"\nTime=\"inf\"\n",
                    "Name:Cy", "Lv:3", "Time: inf", false},
        SummaryCase{"NoLove", "[General]\nName=\"Di\"\nTime=\"5\"\n", "Name:Di", "none", "none",
                    true},
        SummaryCase{"ATimeThatIsNoNumber", "[General]\nName=\"Ed\"\nLove=\"4\"\nTime=\"later\"\n",
                    "Name:Ed", "Lv:4", "none", true},
        // Nothing read: the name label keeps what the first pass gave it.
        SummaryCase{"ABrokenSummary", "Name=\"Fi\"\n", "WTF", "none", "none", true},
        SummaryCase{"MarkupIsShownAsItIs", "[General]\nName=\"<b>x</b>\"\nLove=\"1\"\nTime=\"1\"\n",
                    "Name:<b>x</b>", "Lv:1", "Time: 1.0", false},
        SummaryCase{"NoSummary", nullptr, "WTF", "none", "none", false}),
    [](const ::testing::TestParamInfo<SummaryCase>& row) { return std::string(row.param.what); });

TEST_F(PollPass, AtStartTheNameLabelSaysWTFAndTheOthersKeepNone) {
    run_pass();
    EXPECT_EQ(menu_text("label_winmenu_save_name"), "WTF");
    EXPECT_EQ(menu_text("label_winmenu_save_lv"), "none");
    EXPECT_EQ(menu_text("label_winmenu_save_time"), "none");
}

// A summary-less save resets only the name label; the level and time labels keep Ann's values.
TEST_F(PollPass, SwitchingToAStoredSaveWithoutSummaryChangesOnlyTheNameLabel) {
    write_summary(saves_dir() / "Ann", "Ann", "1.000000", "543.000000");
    fs::create_directories(saves_dir() / "Empty");
    type_in_menu("combobox_winmenu_saveslist", "Ann");
    run_pass();
    EXPECT_EQ(menu_text("label_winmenu_save_name"), "Name:Ann");
    type_in_menu("combobox_winmenu_saveslist", "Empty");
    run_pass();
    EXPECT_EQ(menu_text("label_winmenu_save_name"), "WTF");
    EXPECT_EQ(menu_text("label_winmenu_save_lv"), "Lv:1.00");
    EXPECT_EQ(menu_text("label_winmenu_save_time"), "Time: 543.0");
}

// A summary whose size and write time have not changed is not read again. Its earlier result is
// applied anew: the scribbled labels are restored, and the same log lines come out, failures
// included.
TEST_F(PollPass, AnUnchangedSummaryIsShownAndLoggedAsAFreshReadWouldBe) {
    const fs::path ini = saves_dir() / "Ed" / "undertale.ini";
    write_file(ini, "[General]\nName=\"Ed\"\nLove=\"4\"\nTime=\"later\"\n");
    type_in_menu("combobox_winmenu_saveslist", "Ed");
    log.clear();
    run_pass();
    const std::vector<std::string> first = log_lines();
    for (const char* label : {"label_winmenu_save_name", "label_winmenu_save_lv"}) {
        screen.type(app::menu_widget(label), "scribbled");
    }
    log.clear();
    run_pass();
    EXPECT_EQ(log_lines(), first);
    EXPECT_EQ(menu_text("label_winmenu_save_name"), "Name:Ed");
    EXPECT_EQ(menu_text("label_winmenu_save_lv"), "Lv:4");

    // Other bytes of the same size and time are not read: the file counts
    // as unchanged.
    const auto written = fs::last_write_time(ini);
    write_file(ini, "[General]\nName=\"Ed\"\nLove=\"6\"\nTime=\"later\"\n");
    // Restoring the old write time on same-size bytes hides the edit: Love=6 is never seen.
    fs::last_write_time(ini, written);
    run_pass();
    EXPECT_EQ(menu_text("label_winmenu_save_lv"), "Lv:4");

    // Same size, another time: read again.
    write_file(ini, "[General]\nName=\"Ed\"\nLove=\"5\"\nTime=\"12345\"\n");
    // Moving the write time two seconds on is enough to make the pass read the file again.
    fs::last_write_time(ini, fs::last_write_time(ini) + std::chrono::seconds(2));
    log.clear();
    run_pass();
    EXPECT_EQ(menu_text("label_winmenu_save_lv"), "Lv:5");
    EXPECT_EQ(menu_text("label_winmenu_save_time"), "Time: 12345.0");
    EXPECT_FALSE(logged("", "failed"));

    // Another stored save of the same summary bytes is read as its own.
    fs::create_directories(saves_dir() / "Other");
    fs::copy_file(ini, saves_dir() / "Other" / "undertale.ini");
    // With the chosen save's summary removed, the name label falls back to WTF. The copy under
    // Other, with identical bytes, is still read when Other is chosen.
    fs::remove(ini);
    run_pass();
    EXPECT_EQ(menu_text("label_winmenu_save_name"), "WTF");
    type_in_menu("combobox_winmenu_saveslist", "Other");
    run_pass();
    EXPECT_EQ(menu_text("label_winmenu_save_name"), "Name:Ed");
}

TEST_F(PollPass, AStoreThatDisappearedFailsOnlyItsStep) {
    write_summary(saves_dir() / "Ann", "Ann", "2", "1");
    type_in_menu("combobox_winmenu_saveslist", "Ann");
    fs::remove_all(versions_dir());
    // A file where the versions folder was makes only the versions step fail; the steps after it
    // still run.
    write_file(versions_dir(), "a file where the store was");
    log.clear();
    // main_update is called directly so that the poll timer it schedules can be counted
    // afterwards.
    app::main_update();
    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().starts_with("versions list failed"));
    EXPECT_EQ(menu_text("label_winmenu_save_lv"), "Lv:2");
    EXPECT_EQ(menu("combobox_winmenu_saveslist").choices, (Names{"Ann"}));
    // The next pass is scheduled all the same.
    EXPECT_EQ(screen.pending_timers(poll_ms), 1);
}

TEST_F(PollPass, TwoSavesInOnePeriodGiveOneToastAndOneSaveBack) {
    ASSERT_TRUE(core::write_marker(live_dir(), core::make_marker("Ann")).has_value());
    fs::create_directories(saves_dir() / "Ann");
    // Both writes land before one pass, so the pass sees one change and copies the newer bytes.
    write_file(live_dir() / "file0", "first");
    write_file(live_dir() / "file0", "second");
    log.clear();
    run_pass();

    EXPECT_EQ(count_lines("saving.."), 1);
    EXPECT_EQ(read_file(saves_dir() / "Ann" / "file0"), "second");
    ASSERT_EQ(toasts(), 1u);
    const FakeFrontend::Window& toast = screen.window(screen.open_windows("win_save").front());
    EXPECT_EQ(toast.title, "save");
    EXPECT_TRUE(toast.plan.frameless);
    EXPECT_TRUE(toast.plan.stays_on_top);
    EXPECT_FALSE(toast.plan.takes_focus);
    // The 600-wide toast is centred on the 800-wide screen: (800-600)/2 = 200.
    EXPECT_EQ(toast.plan.geometry, (app::Rect{200, 480, 600, 150}));
    EXPECT_EQ(screen.cues.back(), launcher_dir / "save.wav");

    log.clear();
    // Nothing was written since the last pass, so this pass copies nothing.
    run_pass();
    EXPECT_EQ(count_lines("saving.."), 0);
    screen.fire_timers(toast_ms);
    EXPECT_EQ(toasts(), 0u);
}

TEST_F(PollPass, ASecondSaveWhileAToastShowsOpensASecondToast) {
    ASSERT_TRUE(core::write_marker(live_dir(), core::make_marker("Ann")).has_value());
    write_file(live_dir() / "file0", "one");
    run_pass();
    // Moving file0's write time one second on counts as a new save, although its bytes are
    // unchanged.
    fs::last_write_time(live_dir() / "file0",
                        fs::last_write_time(live_dir() / "file0") + std::chrono::seconds(1));
    run_pass();
    EXPECT_EQ(toasts(), 2u);
    // Each toast has its own close timer, so one firing of the period closes both.
    EXPECT_EQ(screen.pending_timers(toast_ms), 2);
    screen.fire_timers(toast_ms);
    EXPECT_EQ(toasts(), 0u);
}

TEST_F(PollPass, AFailedSaveBackStillClosesItsToastAndThePassGoesOn) {
    // The name in the live Fennowick.ini is a/b. The save-back fails without making a folder a
    // under the save store, plays no sound, and still opens a toast that closes on its timer.
    write_file(live_dir() / "Fennowick.ini", "[Info]\nname = a/b\n");
    write_file(live_dir() / "file0", "x");
    const auto cues_before = screen.cues.size();
    log.clear();
    app::main_update();
    EXPECT_TRUE(logged("save failed"));
    EXPECT_EQ(toasts(), 1u);
    EXPECT_FALSE(fs::exists(saves_dir() / "a"));
    EXPECT_EQ(screen.cues.size(), cues_before);
    EXPECT_EQ(screen.pending_timers(poll_ms), 1);
    screen.fire_timers(toast_ms);
    EXPECT_EQ(toasts(), 0u);
}

// With no marker in the live folder, there is no stored save to copy to. The toast and the sound
// still come, and the save store stays empty.
TEST_F(PollPass, ASaveWithoutLiveMarkerShowsTheToastAndPlaysTheSoundCopyingNothing) {
    write_file(live_dir() / "file0", "x");
    run_pass();
    EXPECT_EQ(toasts(), 1u);
    EXPECT_EQ(screen.cues.back(), launcher_dir / "save.wav");
    EXPECT_TRUE(fs::is_empty(saves_dir()));
}

TEST_F(PollPass, ARefreshPassRunsAtOnceAndKeepsASingleRhythm) {
    // open_main_window ran the first pass at once.
    EXPECT_EQ(app::launcher().passes, 1);
    app::main_update();  // the schedule runs again
    EXPECT_EQ(screen.pending_timers(poll_ms), 1);

    fs::create_directories(saves_dir() / "New");
    const long long before = app::launcher().passes;
    // A refresh runs a pass at once, each request counting one. It leaves a single poll timer
    // pending rather than adding one per request.
    app::request_refresh_pass();
    EXPECT_EQ(app::launcher().passes, before + 1);
    EXPECT_EQ(menu("combobox_winmenu_saveslist").choices, (Names{"New"}));
    app::request_refresh_pass();
    app::request_refresh_pass();
    EXPECT_EQ(app::launcher().passes, before + 3);
    EXPECT_EQ(screen.pending_timers(poll_ms), 1);

    // Firing the period runs one pass, which schedules exactly one more.
    screen.fire_timers(poll_ms);
    EXPECT_EQ(app::launcher().passes, before + 4);
    EXPECT_EQ(screen.pending_timers(poll_ms), 1);
}

TEST_F(PollPass, ARefreshRequestFromAnotherThreadRunsOnTheGuiThread) {
    app::main_update();
    const long long before = app::launcher().passes;
    // From another thread the request runs no pass itself; it posts one task that runs the pass
    // when the GUI thread runs the posted tasks.
    std::thread([] { app::request_refresh_pass(); }).join();
    EXPECT_EQ(app::launcher().passes, before);
    EXPECT_EQ(screen.run_posted(), 1);
    EXPECT_EQ(app::launcher().passes, before + 1);
}

}  // namespace
