// A launch as on Windows: the stored save swapped into the real live save
// folder (under Wine: inside the prefix), the fake game started through the
// shell with the launcher folder as its working folder, its save copied back
// into the stored save, and the game ended by taskkill.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Needs <windows.h> first.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/folders.h"
#include "core/marker.h"
#include "core/save_swap.h"
#include "core/utf8_path.h"
#include "platform/platform.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

namespace fs = std::filesystem;

int running_games() {
    int count = 0;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return -1;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, L"UNDERTALE.exe") == 0) {
            ++count;
        }
    }
    ::CloseHandle(snapshot);
    return count;
}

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
        folders_ =
            make_folders(temp_.path() / "launcher", account_, platform::live_save_folder(account_));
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
    const std::string tasks = platform::task_list();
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
    EXPECT_EQ(platform::task_list().find("UNDERTALE.exe"), std::string::npos);
}

}  // namespace
