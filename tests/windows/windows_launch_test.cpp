// A launch as on Windows: the stored save swapped into the real live save
// folder (under Wine: inside the prefix), the fake game started through the
// shell with the launcher folder as its working folder, its save copied back
// into the stored save, and the game ended by taskkill; and the same with
// paths past 260 characters below the launcher folder.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/folders.h"
#include "core/install/install.h"
#include "core/marker.h"
#include "core/save_swap.h"
#include "core/utf8_path.h"
#include "core/verification.h"
#include "platform/platform.h"
#include "tests/fixtures/running_games.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

namespace fs = std::filesystem;

// Waits for something another process does; gives up after a generous
// while so that a broken start fails the test instead of hanging it.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// The live save folder's Unix place under Wine, where drive Z: is "/".
std::optional<fs::path> unix_side_of_prefix(const std::string& account) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || *prefix != '/') {
        return std::nullopt;
    }
    return fs::path(std::string("Z:") + prefix) / "drive_c" / "users" / path_from_utf8(account) /
           "AppData" / "Local" / "UNDERTALE";
}

class WindowsLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        const auto account = platform::account_name();
        ASSERT_TRUE(account) << account.error();
        account_ = *account;
        folders_ = make_folders(launcher_folder(), account_, platform::live_save_folder(account_));
        fs::create_directories(folders_.Launcher_save_dir);
        fs::create_directories(folders_.Launcher_version_dir);
        fs::remove_all(folders_.save_appdata_local);
        fs::create_directories(folders_.save_appdata_local);
        previous_folder_ = fs::current_path();
        fs::current_path(folders_.var_launcher_path);
    }

    void TearDown() override {
        if (running_games() > 0) {
            platform::force_kill_undertale();
            eventually([] { return running_games() == 0; });
        }
        if (!previous_folder_.empty()) {
            fs::current_path(previous_folder_);
        }
        std::error_code ignored;
        fs::remove_all(folders_.save_appdata_local, ignored);
    }

    virtual fs::path launcher_folder() const { return temp_.path() / "launcher"; }
    fs::path launcher_file(const char* name) const { return folders_.var_launcher_path / name; }

    TempDir temp_;
    std::string account_;
    Folders folders_;
    fs::path previous_folder_;
    LogCapture log_;
};

TEST_F(WindowsLaunch, StartsTheGameInTheLauncherFolderAndItsSavesComeBackUntilTaskkill) {
    const fs::path stored = folders_.Launcher_save_dir / "Slot";
    write_file(stored / "file0", "stored progress");
    write_file(stored / "undertale.ini", "[General]\r\nName=\"Frisk\"\r\n");
    ASSERT_TRUE(write_marker(stored, make_marker("Slot")));
    install_fake_game(folders_.Launcher_version_dir / "v1");
    write_file(folders_.save_appdata_local / "keep.txt", "only live");

    std::vector<fs::path> sounds;
    const auto launched = run_undertale(folders_, "Slot", "v1",
                                        [&](const fs::path& sound) { sounds.push_back(sound); });
    ASSERT_TRUE(launched) << launched.error().message;
    EXPECT_EQ(read_file(folders_.save_appdata_local / "file0"), "stored progress");
    EXPECT_EQ(read_file(folders_.save_appdata_local / "keep.txt"), "only live");
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0], folders_.var_launcher_path / "start.wav");

    ASSERT_TRUE(eventually([&] { return fs::exists(launcher_file("fake_game.started")); }))
        << "the game did not start in the launcher folder";
    EXPECT_TRUE(fs::equivalent(path_from_utf8(read_file(launcher_file("fake_game.started"))),
                               folders_.var_launcher_path));
    EXPECT_EQ(running_games(), 1);

    // Wine's tasklist is a stub that prints nothing, which the poll reads as
    // "not running"; a real tasklist names the game.
    const auto listed_tasks = platform::task_list();
    ASSERT_TRUE(listed_tasks) << listed_tasks.error();
    const std::string& tasks = *listed_tasks;
    const bool listed = tasks.find("UNDERTALE.exe") != std::string::npos;
    EXPECT_TRUE(listed || tasks.empty()) << tasks;
    if (!listed) {
        std::printf("note: tasklist printed nothing while the game ran (Wine's stub)\n");
    }

    write_file(launcher_file("fake_game.command"), "new progress");
    ASSERT_TRUE(eventually([&] { return fs::exists(launcher_file("fake_game.done")); }))
        << "the game did not save";
    EXPECT_EQ(read_file(folders_.save_appdata_local / "file0"), "new progress");
    if (const auto unix_side = unix_side_of_prefix(account_)) {
        EXPECT_EQ(read_file(*unix_side / "file0"), "new progress")
            << "the live save folder is not inside the Wine prefix";
    }

    const auto saved = save(folders_);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(read_file(stored / "file0"), "new progress");
    EXPECT_NE(read_file(stored / "undertale.ini").find("Fake"), std::string::npos);
    EXPECT_EQ(read_file(stored / "keep.txt"), "only live");

    platform::force_kill_undertale();
    EXPECT_TRUE(eventually([] { return running_games() == 0; })) << "taskkill left the game";
    EXPECT_EQ(platform::task_list().value_or("UNDERTALE.exe").find("UNDERTALE.exe"),
              std::string::npos);
}

// A launcher folder deep enough that the paths of the stored saves, their
// history and the versions below it pass Windows' old limit of 260
// characters (MAX_PATH): the start-up check, a launch from such a stored
// save, the save-back, the history it keeps (listed past the limit) and an
// install under such a name all work there. The launcher folder itself
// stays below the limit, as a program's working folder must: Windows (and
// Wine) start no program in a longer one, nor one whose own path is longer.
class WindowsLongPath : public WindowsLaunch {
protected:
    // Folders of 24 characters down to about 200 characters in all.
    fs::path launcher_folder() const override {
        fs::path deep = temp_.path();
        for (int level = 0; deep.native().size() < 190; ++level) {
            deep /= "a folder of 24 letters " + std::to_string(level % 10);
        }
        return deep / "launcher";
    }
};

TEST_F(WindowsLongPath, PathsPastMaxPathWorkForTheLaunchTheSaveBackAndTheHistory) {
    ASSERT_LT(folders_.var_launcher_path.native().size(), std::size_t{MAX_PATH});
    ASSERT_TRUE(verification(folders_));
    ASSERT_TRUE(fs::is_directory(folders_.Launcher_save_dir));
    ASSERT_TRUE(fs::is_directory(folders_.Launcher_version_dir));
    const std::string save_name = "A stored save whose name is long enough to pass the limit";
    const fs::path stored = folders_.Launcher_save_dir / save_name;
    ASSERT_GT((stored / "undertale.ini").native().size(), std::size_t{MAX_PATH});
    write_file(stored / "file0", "stored progress");
    ASSERT_TRUE(write_marker(stored, make_marker(save_name)));
    install_fake_game(folders_.Launcher_version_dir / "v1");
    // The stores' listings, which fill the boxes (the store folders
    // themselves stay below the limit).
    EXPECT_EQ(platform::list_sub_folders(folders_.Launcher_save_dir),
              (std::vector<std::string>{save_name}));
    EXPECT_EQ(platform::list_sub_folders(folders_.Launcher_version_dir),
              (std::vector<std::string>{"v1"}));

    const auto launched = run_undertale(folders_, save_name, "v1", [](const fs::path&) {});
    ASSERT_TRUE(launched) << launched.error().message;
    ASSERT_TRUE(eventually([&] { return fs::exists(launcher_file("fake_game.started")); }))
        << "the game did not start in the deep launcher folder";
    EXPECT_TRUE(fs::equivalent(path_from_utf8(read_file(launcher_file("fake_game.started"))),
                               folders_.var_launcher_path));

    // Each save-back keeps the state it replaces in history/.
    for (const char* progress : {"first progress", "second progress"}) {
        SCOPED_TRACE(progress);
        fs::remove(launcher_file("fake_game.done"));
        write_file(launcher_file("fake_game.command"), progress);
        ASSERT_TRUE(eventually([&] { return fs::exists(launcher_file("fake_game.done")); }));
        const auto saved = save(folders_);
        ASSERT_TRUE(saved) << saved.error().message;
        EXPECT_EQ(read_file(stored / "file0"), progress);
    }
    const fs::path history = folders_.var_launcher_path / "history" / stored.filename();
    std::set<std::string> kept;
    for (const fs::path& entry : history_entries(history)) {
        EXPECT_GT((entry / "file0").native().size(), std::size_t{MAX_PATH});
        kept.insert(read_file(entry / "file0"));
    }
    EXPECT_EQ(kept, (std::set<std::string>{"stored progress", "first progress"}));
    platform::force_kill_undertale();
    EXPECT_TRUE(eventually([] { return running_games() == 0; }));
}

TEST_F(WindowsLongPath, AnInstallUnderANamePastMaxPathWorks) {
    const char* port = std::getenv("FENNOWICK_TEST_HTTPS_PORT");
    if (port == nullptr || *port == '\0') {
        GTEST_SKIP() << "the install needs the test server (scripts/test-windows)";
    }
    ASSERT_TRUE(verification(folders_));
    const std::string version_name = "An installed version whose name is long enough as well";
    InstallSettings settings;
    settings.release_base = std::string("https://localhost:") + port;
    EXPECT_EQ(install_version(folders_, {"v1.08", version_name}, settings, {}),
              InstallEnd::installed);
    const fs::path installed = folders_.Launcher_version_dir / version_name;
    EXPECT_EQ(read_file(installed / "UNDERTALE.exe"), "the game");
    ASSERT_GT((installed / "data" / "data.win").native().size(), std::size_t{MAX_PATH});
    EXPECT_EQ(read_file(installed / "data" / "data.win"), std::string(3000, 'd'));
}

}  // namespace
