// What the start button offers, from one look for the game and the state of
// the game the launcher started.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/game_state.h"

namespace {

using app::StartAction;

TEST(GameState, TheButtonAndTheLineFollowWhatCouldBeRead) {
    // In each row's search, judging by the rows: whether the listing found the game (nullopt when
    // it could not tell), the listing's failure, then the system's list's failure; action is
    // nullopt when the button can offer neither.
    struct Case {
        const char* name;
        platform::GameSearch search;
        bool started_runs;
        std::optional<StartAction> action;
        std::string line;
    };
    // One failure text, reused so that the expected lines are built from it.
    const std::string failed = "tasklist exited with code 1 and said nothing";
    const Case cases[] = {
        {"the listing names the game", {true, "", ""}, false, StartAction::kill, ""},
        {"the listing names no game", {false, "", ""}, false, StartAction::run, ""},
        {"the started game runs, whatever the listing says",
         {false, "", ""},
         true,
         StartAction::kill,
         ""},
        {"the system's list stood in",
         {true, failed, ""},
         false,
         StartAction::kill,
         "game state: " + failed + "; the system's process list was read instead"},
        {"neither could tell",
         {std::nullopt, failed, "Access is denied."},
         false,
         std::nullopt,
         "game state unknown: " + failed +
             "; the system's process list failed too: Access is denied."},
        {"neither could tell, and the started game runs",
         {std::nullopt, failed, "Access is denied."},
         true,
         StartAction::kill,
         "game state unknown: " + failed +
             "; the system's process list failed too: Access is denied."},
        {"no system's list to ask (Linux)",
         {std::nullopt, "cannot read /proc", ""},
         false,
         std::nullopt,
         "game state unknown: cannot read /proc"},
    };
    for (const Case& c : cases) {
        const app::GameStateReading reading = app::read_game_state(c.search, c.started_runs);
        // Every row runs in one test, so each failure is tagged with its row's name.
        EXPECT_EQ(reading.action, c.action) << c.name;
        EXPECT_EQ(reading.line, c.line) << c.name;
    }
}

TEST(GameState, AKillRefusedForWantOfRightsSaysWhatThePlayerCanDo) {
    // With the flag true the refusal is for want of rights, and the text tells the player what to
    // do instead of repeating the error; with false it is "Kill failed: " and the error.
    EXPECT_EQ(app::kill_failure_text({"taskkill exited with code 1; Access is denied.", true}),
              "the game runs as administrator: close it from the game");
    EXPECT_EQ(app::kill_failure_text({"taskkill did not finish within 10 s and was ended", false}),
              "Kill failed: taskkill did not finish within 10 s and was ended");
}

}  // namespace
