// The history program's window on the fake frontend, beside the launcher on
// the same screen: the states that real save-backs and a Delete kept, the
// boxes as history changes, Restore and Open folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/actions.h"
#include "app/history_window.h"
#include "app/launcher.h"
#include "core/history.h"
#include "core/marker.h"
#include "tests/app/app_world.h"

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

constexpr std::time_t some_evening = 1797541200;  // 2026-12-17, evening in Europe

// Ann saved back five times by the launcher, a minute apart: five states
// kept, the first her stored progress, the others what the game saved.
class HistoryWindowTest : public AppWorld {
protected:
    void SetUp() override {
        start_playing_ann("stored progress");
        for (int save = 1; save <= 5; ++save) {
            clock.advance(60);
            stamps.push_back(core::history_stamp());
            game_saves("progress " + std::to_string(save));
            run_pass();
            screen.fire_timers(2500);
        }
        ASSERT_EQ(count_lines_starting("historique: "), 5);
        log.clear();
    }

    long count_lines_starting(std::string_view start) const {
        const auto lines = log_lines();
        return std::ranges::count_if(
            lines, [&](const std::string& line) { return line.starts_with(start); });
    }

    FakeFrontend::Widget& history(std::string_view name) {
        FakeFrontend::Widget* widget = screen.widget(app::history_widget(name));
        if (widget == nullptr) {
            throw std::runtime_error("no widget " + std::string(name) + " in the history window");
        }
        return *widget;
    }
    void type_in_history(std::string_view name, std::string_view text) {
        screen.type(app::history_widget(name), text);
    }
    void click(std::string_view name) { screen.click(app::history_widget(name)); }

    std::vector<std::string> saves() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(saves_dir())) {
            found.push_back(entry.path().filename().string());
        }
        std::ranges::sort(found);
        return found;
    }

    FixedHistoryClock clock{some_evening};
    std::vector<std::string> stamps;  // of the states kept, oldest first
};

const Names five_states_texts(const std::vector<std::string>& stamps) {
    return {stamps[4] + "  Name:Ann Lv:2.00 Time: 4.0", stamps[3] + "  Name:Ann Lv:2.00 Time: 3.0",
            stamps[2] + "  Name:Ann Lv:2.00 Time: 2.0", stamps[1] + "  Name:Ann Lv:2.00 Time: 1.0",
            stamps[0] + "  Name:Ann Lv:1.00 Time: 10.0"};
}

TEST_F(HistoryWindowTest, FiveSaveBacksShowFiveStatesNewestFirstWithTheirSummaries) {
    ASSERT_TRUE(world.start_history());
    EXPECT_TRUE(logged("historique de " + (launcher_dir / "history").string()));
    EXPECT_EQ(history("combobox_winhistory_names").choices, Names{"Ann"});
    EXPECT_EQ(history("combobox_winhistory_names").text, "Ann");
    EXPECT_EQ(history("label_winhistory_name_state").text, "in saves");
    EXPECT_EQ(history("combobox_winhistory_states").choices, five_states_texts(stamps));
    EXPECT_EQ(history("combobox_winhistory_states").text, five_states_texts(stamps).front());
    EXPECT_TRUE(history("combobox_winhistory_states").system_font);
}

TEST_F(HistoryWindowTest, RestoreOfTheThirdMakesANewStoredSaveThatTheLauncherListsAndLaunches) {
    ASSERT_TRUE(world.start_history());
    log.clear();
    const std::string third = five_states_texts(stamps)[2];
    type_in_history("combobox_winhistory_states", third);
    click("button_winhistory_restore");

    const std::string restored = "Ann " + stamps[2];
    EXPECT_EQ(saves(), (Names{"Ann", restored}));
    EXPECT_EQ(read_file(saves_dir() / restored / "file0"), "progress 2");
    EXPECT_EQ(core::read_marker_name(saves_dir() / restored).value_or("none"), restored);
    EXPECT_EQ(log_lines().size(), 1u) << "one console line for a restore";
    EXPECT_EQ(history("label_winhistory_status").text, "Restored as " + restored);
    // The kept state stays as it was.
    EXPECT_EQ(history("combobox_winhistory_states").choices, five_states_texts(stamps));

    run_pass();
    const auto& listed = menu("combobox_winmenu_saveslist").choices;
    EXPECT_NE(std::ranges::find(listed, restored), listed.end());
    type_in_menu("combobox_winmenu_saveslist", restored);
    type_in_menu("combobox_winmenu_versionslist", "v1");
    app::run_selected();
    EXPECT_EQ(read_file(live_dir() / "file0"), "progress 2");
    EXPECT_EQ(core::read_marker_name(live_dir()).value_or("none"), restored);

    // Restored again, the state becomes another stored save: nothing is
    // ever overwritten.
    click("button_winhistory_restore");
    EXPECT_EQ(saves(), (Names{"Ann", restored, restored + " (2)"}));
}

TEST_F(HistoryWindowTest, ADeletedSaveIsListedAsDeletedAndRestores) {
    type_in_menu("combobox_winmenu_saveslist", "Ann");
    clock.advance(60);
    const std::string deleted_at = core::history_stamp();
    app::delete_chosen_save();
    ASSERT_FALSE(fs::exists(ann()));
    ASSERT_TRUE(world.start_history());

    EXPECT_EQ(history("combobox_winhistory_names").choices, Names{"Ann"});
    EXPECT_EQ(history("label_winhistory_name_state").text, "deleted");
    EXPECT_EQ(history("label_winhistory_name_state").foreground, "#ff0000");
    const std::string newest = deleted_at + "  deleted  Name:Ann Lv:2.00 Time: 5.0";
    ASSERT_EQ(history("combobox_winhistory_states").choices.size(), 6u);
    EXPECT_EQ(history("combobox_winhistory_states").choices.front(), newest);
    EXPECT_EQ(history("combobox_winhistory_states").text, newest);

    click("button_winhistory_restore");
    const std::string restored = "Ann " + deleted_at;
    EXPECT_EQ(saves(), Names{restored});
    EXPECT_EQ(read_file(saves_dir() / restored / "file0"), "progress 5");
    EXPECT_EQ(core::read_marker_name(saves_dir() / restored).value_or("none"), restored);
}

TEST_F(HistoryWindowTest, TheBoxesFollowHistoryAndTheChosenName) {
    ASSERT_TRUE(world.start_history());
    const std::string chosen = five_states_texts(stamps)[3];
    type_in_history("combobox_winhistory_states", chosen);

    // A save-back of the launcher beside it: the new state comes first once
    // the chosen name's states are listed again, and the state the user
    // chose stays chosen.
    clock.advance(60);
    const std::string sixth = core::history_stamp();
    game_saves("progress 6");
    run_pass();
    world.run_history_pass(app::history_states_every);
    const Names states = history("combobox_winhistory_states").choices;
    ASSERT_EQ(states.size(), 6u);
    EXPECT_EQ(states.front(), sixth + "  Name:Ann Lv:2.00 Time: 5.0");
    EXPECT_EQ(history("combobox_winhistory_states").text, chosen);

    // A name with no history, as one being typed: nothing listed, no line.
    // Back to a name with history: its newest state is offered.
    log.clear();
    type_in_history("combobox_winhistory_names", "An");
    world.run_history_pass();
    EXPECT_TRUE(history("combobox_winhistory_states").choices.empty());
    EXPECT_EQ(history("combobox_winhistory_states").text, "");
    EXPECT_EQ(history("label_winhistory_name_state").text, "");
    EXPECT_TRUE(log_lines().empty());

    type_in_history("combobox_winhistory_names", "Ann");
    world.run_history_pass();
    EXPECT_EQ(history("combobox_winhistory_states").text, states.front());
}

// A second name with history, Bob's two states, once the window lists the
// names again.
class HistoryWindowWithBob : public HistoryWindowTest {
protected:
    void SetUp() override {
        HistoryWindowTest::SetUp();
        for (const char* stamp : {"2026-12-16 10-00-00", "2026-12-16 11-00-00"}) {
            write_save(launcher_dir / "history" / "Bob" / stamp, "Bob", stamp);
        }
        ASSERT_TRUE(world.start_history());
        world.run_history_pass(app::history_names_every);
        ASSERT_EQ(history("combobox_winhistory_names").choices, (Names{"Ann", "Bob"}));
    }
    void down() { screen.press_down(app::history_widget("combobox_winhistory_states")); }
    void up() { screen.press_up(app::history_widget("combobox_winhistory_states")); }
    const std::string& states_text() { return history("combobox_winhistory_states").text; }
};

TEST_F(HistoryWindowWithBob, OneDownFromTheOfferedNewestStateIsTheSecondNewestAndUpGoesBack) {
    const Names ann = five_states_texts(stamps);
    ASSERT_EQ(states_text(), ann[0]);
    down();
    EXPECT_EQ(states_text(), ann[1]);
    down();
    EXPECT_EQ(states_text(), ann[2]);
    up();
    EXPECT_EQ(states_text(), ann[1]);

    // Another name typed: its states at once, before any pass, and its newest
    // state as the current choice.
    type_in_history("combobox_winhistory_names", "Bob");
    const Names bob = history("combobox_winhistory_states").choices;
    ASSERT_EQ(bob.size(), 2u);
    EXPECT_TRUE(bob[0].starts_with("2026-12-16 11-00-00")) << bob[0];
    EXPECT_EQ(states_text(), bob[0]);
    down();
    EXPECT_EQ(states_text(), bob[1]);
    up();
    EXPECT_EQ(states_text(), bob[0]);
}

// What the user puts into the states box right after choosing another name
// stays through the passes, and Restore restores exactly that state.
TEST_F(HistoryWindowWithBob, AStateChosenRightAfterAnotherNameStaysThroughThePassesAndRestores) {
    type_in_history("combobox_winhistory_names", "Bob");
    down();
    const std::string picked = states_text();
    world.run_history_pass(3);
    EXPECT_EQ(states_text(), picked);
    click("button_winhistory_restore");
    EXPECT_EQ(read_file(saves_dir() / "Bob 2026-12-16 10-00-00" / "file0"), "2026-12-16 10-00-00");

    type_in_history("combobox_winhistory_names", "Ann");
    const std::string typed = five_states_texts(stamps)[3];
    type_in_history("combobox_winhistory_states", typed);
    world.run_history_pass(3);
    EXPECT_EQ(states_text(), typed);
    click("button_winhistory_restore");
    EXPECT_EQ(read_file(saves_dir() / ("Ann " + stamps[1]) / "file0"), "progress 1");

    type_in_history("combobox_winhistory_names", "Bob");
    type_in_history("combobox_winhistory_states", "words of the player's own");
    world.run_history_pass(3);
    EXPECT_EQ(states_text(), "words of the player's own");
}

// A state kept beside the window comes into the list under the state chosen,
// which stays the current choice: Down goes on from it.
TEST_F(HistoryWindowWithBob, NewStatesKeepTheChosenStateCurrent) {
    down();
    const Names before = history("combobox_winhistory_states").choices;
    clock.advance(60);
    game_saves("progress 6");
    run_pass();
    world.run_history_pass(app::history_states_every);
    ASSERT_EQ(history("combobox_winhistory_states").choices.size(), 6u);
    EXPECT_EQ(states_text(), before[1]);
    down();
    EXPECT_EQ(states_text(), before[2]);
}

// Passes of the history window that list the chosen name's states, held on
// the worker.
class HistoryWindowHeld : public HistoryWindowWithBob {
protected:
    // Runs passes until one hands its listing to the worker.
    void start_listing_pass() {
        screen.hold_work = true;
        for (int pass = 0; pass < app::history_states_every && screen.pending_work() == 0; ++pass) {
            app::history_pass();
        }
        world.stop_history_timer();
        ASSERT_EQ(screen.pending_work(), 1u);
    }
};

// The window's first listing is done on the worker: the window opens with
// its reply, already showing what was listed.
TEST_F(HistoryWindowTest, TheWindowOpensWithItsFirstListingsReply) {
    screen.hold_work = true;
    ASSERT_TRUE(world.start_history());
    EXPECT_TRUE(screen.open_windows("win_history").empty());
    ASSERT_EQ(screen.pending_work(), 1u);
    ASSERT_TRUE(screen.run_work_piece(false));
    EXPECT_TRUE(screen.open_windows("win_history").empty());
    ASSERT_TRUE(screen.run_reply());
    EXPECT_EQ(screen.open_windows("win_history").size(), 1u);
    EXPECT_EQ(history("combobox_winhistory_names").text, "Ann");
    EXPECT_EQ(history("label_winhistory_name_state").text, "in saves");
    EXPECT_EQ(history("combobox_winhistory_states").text, five_states_texts(stamps).front());
}

// A pass lists on the worker: nothing on screen changes before its reply, no
// pass is stacked behind it, and the next is scheduled once the reply ran.
TEST_F(HistoryWindowHeld, APassShowsWhatItListedOnlyInItsReply) {
    down();
    const Names before = history("combobox_winhistory_states").choices;
    clock.advance(60);
    game_saves("progress 6");
    run_pass();
    start_listing_pass();
    app::history_pass();
    EXPECT_EQ(screen.pending_work(), 1u) << "a pass stacked behind the one under way";
    const int timers = screen.pending_timers(700);  // the pass's interval
    ASSERT_TRUE(screen.run_work_piece(false));
    EXPECT_EQ(history("combobox_winhistory_states").choices, before);
    EXPECT_EQ(screen.pending_timers(700), timers) << "the next pass before the reply";
    ASSERT_TRUE(screen.run_reply());
    EXPECT_EQ(history("combobox_winhistory_states").choices.size(), 6u);
    EXPECT_EQ(states_text(), before[1]);
    EXPECT_EQ(screen.pending_timers(700), timers + 1);
}

// The names box changed again while a name's states were being listed: that
// listing changes nothing, and what the user put into the states box since
// stays.
TEST_F(HistoryWindowHeld, AListingForANameNoLongerChosenChangesNothing) {
    const Names ann = five_states_texts(stamps);
    screen.hold_work = true;
    type_in_history("combobox_winhistory_names", "Bob");
    ASSERT_EQ(screen.pending_work(), 1u);
    type_in_history("combobox_winhistory_names", "Ann");
    type_in_history("combobox_winhistory_states", ann[3]);
    screen.run_all_work();
    EXPECT_EQ(history("combobox_winhistory_states").choices, ann);
    EXPECT_EQ(states_text(), ann[3]);
    EXPECT_EQ(history("label_winhistory_name_state").text, "in saves");
    screen.hold_work = false;
    world.run_history_pass(3);
    EXPECT_EQ(states_text(), ann[3]);
}

// A Restore pressed while a pass lists runs after the listing's reply.
TEST_F(HistoryWindowHeld, ARestorePressedWhileAListingRunsRunsAfterIt) {
    const std::string third = five_states_texts(stamps)[2];
    type_in_history("combobox_winhistory_states", third);
    start_listing_pass();
    click("button_winhistory_restore");
    EXPECT_EQ(screen.pending_work(), 1u) << "the restore handed over beside the listing";
    ASSERT_TRUE(screen.run_work_piece(false));
    EXPECT_EQ(screen.pending_work(), 0u);
    EXPECT_EQ(saves(), Names{"Ann"});
    ASSERT_TRUE(screen.run_reply());
    ASSERT_EQ(screen.pending_work(), 1u);
    ASSERT_TRUE(screen.run_work_piece());
    const std::string restored = "Ann " + stamps[2];
    EXPECT_EQ(saves(), (Names{"Ann", restored}));
    EXPECT_EQ(history("label_winhistory_status").text, "Restored as " + restored);
}

// Half-made folders, and any other name of the programs' work in progress,
// are offered by no box of either program.
TEST_F(HistoryWindowTest, NoBoxOffersANameOfWorkInProgress) {
    const fs::path history_dir = launcher_dir / "history";
    for (const fs::path& half_made :
         {saves_dir() / ".Ann 2026-12-17 15-24-55.fennowick-partial",
          saves_dir() / ".fennowick-building", launcher_dir / "versions" / ".v2.fennowick-partial",
          history_dir / ".fennowick-building", history_dir / ".fennowick-discard (2)"}) {
        write_save(half_made / "2026-12-17 15-24-55", "Ann", "half");
        write_save(half_made, "Ann", "half");
    }
    write_save(history_dir / "Ann" / ".2026-12-17 15-24-55.fennowick-ready", "Ann", "half");
    write_save(history_dir / "Ann" / ".fennowick-discard (2)", "Ann", "half");
    fs::create_directories(versions_dir() / "v1");

    run_pass();
    EXPECT_EQ(menu("combobox_winmenu_saveslist").choices, Names{"Ann"});
    EXPECT_EQ(menu("combobox_winmenu_versionslist").choices, Names{"v1"});
    ASSERT_TRUE(world.start_history());
    EXPECT_EQ(history("combobox_winhistory_names").choices, Names{"Ann"});
    EXPECT_EQ(history("combobox_winhistory_states").choices, five_states_texts(stamps));
}

// The names are listed at a slower rhythm than the chosen name's states:
// a name's first state shows by the twentieth pass, but a Delete beside
// the window, which gives the chosen name a new state, marks it deleted in
// the pass after its states showed it.
TEST_F(HistoryWindowTest, NamesFollowHistoryAtTheirOwnRhythmAndAfterTheChosenNamesStatesChange) {
    ASSERT_TRUE(world.start_history());
    write_save(saves_dir() / "Bob", "Bob", "Bob's first");
    type_in_menu("combobox_winmenu_saveslist", "Bob");
    app::delete_chosen_save();
    world.run_history_pass(app::history_names_every - 1);
    EXPECT_EQ(history("combobox_winhistory_names").choices, Names{"Ann"});
    world.run_history_pass();
    EXPECT_EQ(history("combobox_winhistory_names").choices, (Names{"Ann", "Bob"}));

    type_in_menu("combobox_winmenu_saveslist", "Ann");
    app::delete_chosen_save();
    world.run_history_pass(app::history_states_every);
    EXPECT_TRUE(history("combobox_winhistory_states").choices.front().find("  deleted  ") !=
                std::string::npos);
    world.run_history_pass();
    EXPECT_EQ(history("label_winhistory_name_state").text, "deleted");
}

struct UnmatchedChoice {
    const char* what;
    const char* name;
    // "<stamp>" stands for the stamp of a state of Ann's, "<text>" for its
    // whole text as the box shows it.
    const char* state;
};

class HistoryChoicesThatNameNoState : public HistoryWindowTest,
                                      public ::testing::WithParamInterface<UnmatchedChoice> {};

// Restore and Open folder take the state whose text is exactly the box's;
// a text that names none writes one line and changes nothing.
TEST_P(HistoryChoicesThatNameNoState, ChangeNothingAndSaySo) {
    const UnmatchedChoice& row = GetParam();
    ASSERT_TRUE(world.start_history());
    type_in_history("combobox_winhistory_names", row.name);
    const std::string state = row.state == std::string("<stamp>")  ? stamps[3]
                              : row.state == std::string("<text>") ? five_states_texts(stamps)[1]
                                                                   : row.state;
    type_in_history("combobox_winhistory_states", state);
    for (const char* button : {"button_winhistory_restore", "button_winhistory_open"}) {
        log.clear();
        click(button);
        const auto lines = log_lines();
        ASSERT_EQ(lines.size(), 1u) << button;
        EXPECT_TRUE(lines[0].starts_with(button == std::string("button_winhistory_restore")
                                             ? "restore failed: "
                                             : "open folder failed: "))
            << lines[0];
        EXPECT_EQ(history("label_winhistory_status").text, lines[0]);
        EXPECT_EQ(history("label_winhistory_status").foreground, "#ff0000");
    }
    EXPECT_EQ(saves(), Names{"Ann"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, HistoryChoicesThatNameNoState,
    ::testing::Values(UnmatchedChoice{"a typed text", "Ann", "2026-12-17 20-00-00"},
                      UnmatchedChoice{"a stamp alone, without its summary", "Ann", "<stamp>"},
                      UnmatchedChoice{"an empty box", "Ann", ""},
                      UnmatchedChoice{"a name with no history", "Bob", "<text>"},
                      // Out and back in to Ann's own states: only the name rule stops it.
                      UnmatchedChoice{"a name that leads out of history", "../history/Ann",
                                      "<text>"},
                      UnmatchedChoice{"the history folder itself", "", "<text>"}),
    [](const auto& row) {
        std::string name = row.param.what;
        std::ranges::replace_if(
            name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// PATH set for as long as the object lives.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value)
        : previous_(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "") {
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", previous_.c_str(), 1); }
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::string previous_;
};

TEST_F(HistoryWindowTest, OpenFolderShowsTheChosenStatesFolder) {
    const fs::path bin = launcher_dir.parent_path() / "bin";
    write_file(bin / "xdg-open",
               "#!/bin/sh\nprintf '%s' \"$1\" > \"$PWD/shown.part\"\nmv \"$PWD/shown.part\" "
               "\"$PWD/shown\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const ScopedPath path(bin.string() + ":" + std::getenv("PATH"));
    ASSERT_TRUE(world.start_history());
    log.clear();
    type_in_history("combobox_winhistory_states", five_states_texts(stamps)[4]);
    click("button_winhistory_open");
    for (int tries = 0; tries < 200 && !fs::exists(launcher_dir / "shown"); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(read_file(launcher_dir / "shown"),
              (launcher_dir / "history" / "Ann" / stamps[0]).string());
    EXPECT_TRUE(log_lines().empty());
}

}  // namespace
