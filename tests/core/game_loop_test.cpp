// The whole save swap against the fake game: launch, the game saves, the
// change check notices, the save-back lands in the right stored save, and
// the forced kill ends the game.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/marker.h"
#include "core/save_swap.h"
#include "core/save_watch.h"
#include "core/verification.h"
#include "platform/platform.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool wait_for(const auto& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// The launcher as it runs for real: the working directory is the launcher
// folder and the live save folder lies inside a Wine prefix of the test's own.
class GameLoop : public ::testing::Test {
protected:
    GameLoop() : previous_directory(fs::current_path()) {
        const char* prefix = std::getenv("WINEPREFIX");
        if (prefix != nullptr) {
            previous_prefix = prefix;
        }
        setenv("WINEPREFIX", (temp.path() / "prefix").c_str(), 1);
        fs::create_directories(temp.path() / "launcher");
        fs::current_path(temp.path() / "launcher");
    }
    ~GameLoop() override {
        platform::force_kill_undertale();
        fs::current_path(previous_directory);
        if (previous_prefix) {
            setenv("WINEPREFIX", previous_prefix->c_str(), 1);
        } else {
            unsetenv("WINEPREFIX");
        }
    }

    TempDir temp;
    fs::path previous_directory;
    std::optional<std::string> previous_prefix;
    LogCapture log;
};

TEST_F(GameLoop, SaveMadeByTheGameLandsInTheLaunchedStoredSave) {
    auto folders = resolve_folders();
    ASSERT_TRUE(folders);
    EXPECT_EQ(folders->save_appdata_local, temp.path() / "prefix" / "drive_c" / "users" /
                                               folders->username / "AppData" / "Local" /
                                               "UNDERTALE");
    ASSERT_TRUE(verification(*folders));

    for (const std::string save : {"Neutral", "Pacifist"}) {
        const fs::path stored = folders->Launcher_save_dir / save;
        fs::create_directories(stored);
        ASSERT_TRUE(write_marker(stored, make_marker(save)));
        write_file(stored / "file0", save + " progress");
        write_file(stored / "undertale.ini", "[General]\nName=\"Frisk\"\n");
    }
    install_fake_game(folders->Launcher_version_dir / "v1.08");
    ASSERT_FALSE(game_listed());

    SaveWatch watch;
    record_last_time_save(watch, *folders);
    ASSERT_TRUE(run_undertale(*folders, "Pacifist", "v1.08", {}));
    const fs::path launcher = temp.path() / "launcher";
    ASSERT_TRUE(wait_for([&] { return fs::exists(launcher / "fake_game.started"); }))
        << "the game starts with the launcher folder as its working folder";
    EXPECT_TRUE(wait_for(game_listed));

    // The first pass after the launch copies the launched save back as it is.
    EXPECT_TRUE(check_save_due(watch, *folders));
    ASSERT_TRUE(save(*folders));
    EXPECT_FALSE(check_save_due(watch, *folders));

    write_file(launcher / "fake_game.command", "Pacifist, later");
    ASSERT_TRUE(wait_for([&] { return fs::exists(launcher / "fake_game.done"); }));
    EXPECT_TRUE(check_save_due(watch, *folders));
    ASSERT_TRUE(save(*folders));
    EXPECT_EQ(read_file(folders->Launcher_save_dir / "Pacifist" / "file0"), "Pacifist, later");
    EXPECT_EQ(read_file(folders->Launcher_save_dir / "Neutral" / "file0"), "Neutral progress");
    // Only the save-back that changed Pacifist kept its earlier state.
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "sauvegarde dans LOCAL UNDERTALE (Pacifist)");
    const std::vector<fs::path> entries = history_entries(launcher / "history" / "Pacifist");
    ASSERT_EQ(entries.size(), 1u);
    const fs::path snapshot = entries.front();
    EXPECT_EQ(lines.back(), "historique: " + snapshot.string());
    EXPECT_EQ(read_file(snapshot / "file0"), "Pacifist progress");

    platform::force_kill_undertale();
    EXPECT_TRUE(wait_for([] { return !game_listed(); }));
}

}  // namespace
