// A launcher folder deep enough that the paths of the stored saves, their
// history and the versions below it pass Windows' old limit of 260
// characters (MAX_PATH): the start-up check, the stores' listings, a launch
// from such a stored save, the save-back, the history it keeps and an
// install under such a name all work there. The launcher folder itself
// stays below the limit, as a program's working folder must: Windows (and
// Wine) start no program in a longer one, nor one whose own path is longer.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Needs <windows.h> first.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

namespace fs = std::filesystem;

// Checks every 50 ms for up to 60 s, then once more after the deadline, so a condition that comes
// true at the last moment still counts.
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

// Walks a snapshot of every running process and compares each executable name with the game's,
// ignoring case; the loop goes on to the end even after a match.
bool game_running() {
    bool found = false;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        found = found || _wcsicmp(entry.szExeFile, L"UNDERTALE.exe") == 0;
    }
    ::CloseHandle(snapshot);
    return found;
}

class WindowsLongPath : public ::testing::Test {
protected:
    void SetUp() override {
        const auto account = platform::account_name();
        ASSERT_TRUE(account) << account.error();
        // Folders of 24 characters down to about 200 characters in all.
        fs::path deep = temp_.path();
        // Each component is 24 characters plus a separator, so from a 40-character temp path six
        // levels reach exactly 190. The final depth lies between 190 and 214, leaving room for
        // "launcher" below MAX_PATH.
        for (int level = 0; deep.native().size() < 190; ++level) {
            deep /= "a folder of 24 letters " + std::to_string(level % 10);
        }
        folders_ = make_folders(deep / "launcher", *account, platform::live_save_folder(*account));
        // The launcher folder must stay below MAX_PATH, since it becomes the working folder and
        // programs are not started from a longer one.
        ASSERT_LT(folders_.var_launcher_path.native().size(), std::size_t{MAX_PATH});
        fs::create_directories(folders_.var_launcher_path);
        // The folder is removed before the test and again in TearDown, so neither run leaves
        // contents in it for the other.
        fs::remove_all(folders_.save_appdata_local);
        // The previous working folder is recorded before switching, and TearDown switches back
        // only if it was recorded.
        previous_folder_ = fs::current_path();
        fs::current_path(folders_.var_launcher_path);
    }

    void TearDown() override {
        // A game left running by a failed step is ended and waited for before the working folder
        // is restored and files are removed.
        if (game_running()) {
            platform::force_kill_undertale();
            eventually([] { return !game_running(); });
        }
        if (!previous_folder_.empty()) {
            fs::current_path(previous_folder_);
        }
        std::error_code ignored;
        fs::remove_all(folders_.save_appdata_local, ignored);
    }

    fs::path launcher_file(const char* name) const { return folders_.var_launcher_path / name; }

    TempDir temp_;
    Folders folders_;
    fs::path previous_folder_;
    LogCapture log_;
};

TEST_F(WindowsLongPath, PathsPastMaxPathWorkForTheLaunchTheSaveBackTheHistoryAndTheInstall) {
    ASSERT_TRUE(verification(folders_));
    ASSERT_TRUE(fs::is_directory(folders_.Launcher_save_dir));
    ASSERT_TRUE(fs::is_directory(folders_.Launcher_version_dir));
    const std::string save_name = "A stored save whose name is long enough to pass the limit";
    const fs::path stored = folders_.Launcher_save_dir / save_name;
    // The stored save's settings path must pass MAX_PATH, or the test would not exercise long
    // paths at all.
    ASSERT_GT((stored / "undertale.ini").native().size(), std::size_t{MAX_PATH});
    write_file(stored / "file0", "stored progress");
    ASSERT_TRUE(write_marker(stored, make_marker(save_name)));
    install_fake_game(folders_.Launcher_version_dir / "v1");
    // The stores' listings, which fill the boxes.
    EXPECT_EQ(platform::list_sub_folders(folders_.Launcher_save_dir),
              (std::vector<std::string>{save_name}));
    EXPECT_EQ(platform::list_sub_folders(folders_.Launcher_version_dir),
              (std::vector<std::string>{"v1"}));

    // The callback given to run_undertale does nothing here.
    const auto launched = run_undertale(folders_, save_name, "v1", [](const fs::path&) {});
    ASSERT_TRUE(launched) << launched.error().message;
    ASSERT_TRUE(eventually([&] { return fs::exists(launcher_file("fake_game.started")); }))
        << "the game did not start in the deep launcher folder";
    // The fake game writes its working folder to fake_game.started; equivalent checks that it
    // started in the deep launcher folder.
    EXPECT_TRUE(fs::equivalent(path_from_utf8(read_file(launcher_file("fake_game.started"))),
                               folders_.var_launcher_path));

    // Each save-back keeps the state it replaces in history/.
    for (const char* progress : {"first progress", "second progress"}) {
        SCOPED_TRACE(progress);
        // An old done file is removed first so that the wait below sees only the answer to this
        // command.
        fs::remove(launcher_file("fake_game.done"));
        write_file(launcher_file("fake_game.command"), progress);
        ASSERT_TRUE(eventually([&] { return fs::exists(launcher_file("fake_game.done")); }));
        const auto saved = save(folders_);
        ASSERT_TRUE(saved) << saved.error().message;
        // After each save the stored save holds the progress the game just wrote.
        EXPECT_EQ(read_file(stored / "file0"), progress);
    }
    const fs::path history = folders_.var_launcher_path / "history" / stored.filename();
    std::set<std::string> kept;
    const auto entries = platform::list_folder(history);
    ASSERT_TRUE(entries) << entries.error();
    for (const fs::path& entry : *entries) {
        EXPECT_GT((history / entry / "file0").native().size(), std::size_t{MAX_PATH});
        kept.insert(read_file(history / entry / "file0"));
    }
    // The first save-back replaced "stored progress" and the second replaced "first progress", so
    // history holds those two and never the current "second progress".
    EXPECT_EQ(kept, (std::set<std::string>{"stored progress", "first progress"}));
    platform::force_kill_undertale();
    EXPECT_TRUE(eventually([] { return !game_running(); }));

    // The install part needs a local HTTPS test server; without its port in the environment the
    // rest of the test is skipped.
    const char* port = std::getenv("FENNOWICK_TEST_HTTPS_PORT");
    if (port == nullptr || *port == '\0') {
        GTEST_SKIP() << "the install half needs the test server (scripts/test-windows)";
    }
    const std::string version_name = "An installed version whose name is long enough as well";
    InstallSettings settings;
    settings.release_base = std::string("https://localhost:") + port;
    EXPECT_EQ(install_version(folders_, {"v1.08", version_name}, settings, {}),
              InstallEnd::installed);
    EXPECT_EQ(read_file(folders_.Launcher_version_dir / "An installed version" / "UNDERTALE.exe"),
              "the game");
    EXPECT_EQ(
        read_file(folders_.Launcher_version_dir / "An installed version" / "data" / "data.win"),
        std::string(3000, 'd'));
}

}  // namespace
