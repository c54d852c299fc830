// "tasklist" and "taskkill" as the launcher runs them through the system
// shell: with the shell that ComSpec names (here recording_shell.exe, which
// notes how it was started), without the user's AutoRun, looked for on
// PATH alone and from the system's folder, on this process's console when
// it has one, and never for longer than their time limit. scripts/test-
// windows runs these once without a console (CTest) and once in a console
// without a window (hidden_console.exe).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/utf8_path.h"
#include "platform/platform.h"
#include "tests/fixtures/test_support.h"
#include "tests/windows/shell_record.h"

using namespace core;

namespace {

namespace fs = std::filesystem;

struct ShellCommand {
    const char* name;
    const char* command_line_end;
    // The listing, or nothing for the kill.
    std::function<std::expected<std::string, std::string>()> run;
};

const ShellCommand task_list{"tasklist", " /D /c tasklist", [] { return platform::task_list(); }};
const ShellCommand kill{"taskkill", " /D /c taskkill /f /im UNDERTALE.exe",
                        []() -> std::expected<std::string, std::string> {
                            // A command that failed, whether or not the
                            // system ended the game in its place.
                            auto killed = platform::force_kill_undertale();
                            if (!killed) {
                                return std::unexpected(killed.error().text);
                            }
                            if (!killed->empty()) {
                                return std::unexpected(*killed);
                            }
                            return std::string();
                        }};

std::string system_folder() {
    wchar_t buffer[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
    return utf8_from_path(fs::path(std::wstring(buffer, length)));
}

bool lists(const std::string& pids, DWORD pid) {
    return (" " + pids + " ").find(" " + std::to_string(pid) + " ") != std::string::npos;
}

TEST(WindowsShell, TheCommandsRunWithoutAutoRunOnPathAloneFromTheSystemFolderOnOurConsole) {
    TempDir temp;
    RecordingShell shell(temp.path() / "record.txt", "list");
    const std::string shell_path = utf8_from_path(fs::path(RECORDING_SHELL_PATH).make_preferred());
    DWORD attached = 0;
    const bool have_console = ::GetConsoleProcessList(&attached, 1) != 0;
    for (const ShellCommand* command : {&task_list, &kill}) {
        const auto ran = command->run();
        ASSERT_TRUE(ran) << command->name << ": " << ran.error();
        if (command == &task_list) {
            EXPECT_NE(ran->find("UNDERTALE.exe"), std::string::npos) << *ran;
            EXPECT_EQ(ran->find("complaint"), std::string::npos)
                << "the error output is no listing";
        }
        auto records = shell.records();
        ASSERT_FALSE(records.empty());
        ShellRecord& record = records.back();
        // /D: no AutoRun commands of the registry before the command.
        EXPECT_EQ(record["command line"], "\"" + shell_path + "\"" + command->command_line_end);
        EXPECT_EQ(record["NoDefaultCurrentDirectoryInExePath"], "present") << command->name;
        EXPECT_EQ(record["working folder"], system_folder()) << command->name;
        // The shell shares a console this process has, window or not; a
        // process without one gives it a console of its own, without a
        // window.
        EXPECT_FALSE(record["console processes"].empty()) << command->name;
        EXPECT_EQ(lists(record["console processes"], ::GetCurrentProcessId()), have_console)
            << command->name << ": " << record["console processes"];
        EXPECT_EQ(record["console window"], ::GetConsoleWindow() != nullptr ? "yes" : "no")
            << command->name;
    }
}

TEST(WindowsShell, ACommandPastItsTimeLimitIsEndedWithWhatItStartedAndTheNextOneRuns) {
    struct Case {
        const char* mode;  // hang: the shell never ends; leave: it ends, its child
                           // holds the output open
        const ShellCommand* command;
    };
    const Case cases[] = {{"leave", &task_list}, {"hang", &kill}};
    TempDir temp;
    RecordingShell shell(temp.path() / "record.txt", "list");
    for (const Case& c : cases) {
        shell.set_mode(c.mode);
        const auto start = std::chrono::steady_clock::now();
        const auto ran = c.command->run();
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(ran) << c.mode << " " << c.command->name;
        EXPECT_EQ(ran.error(),
                  std::string(c.command->name) + " did not finish within 10 s and was ended");
        EXPECT_GE(took, std::chrono::milliseconds(9900)) << c.mode;
        EXPECT_LT(took, std::chrono::seconds(15)) << c.mode;
        auto records = shell.records();
        ASSERT_FALSE(records.empty());
        ShellRecord& record = records.back();
        ASSERT_FALSE(record["holder"].empty()) << c.mode;
        EXPECT_TRUE(process_ended(std::stoul(record["pid"]), 5000)) << c.mode << ": the shell";
        EXPECT_TRUE(process_ended(std::stoul(record["holder"]), 5000))
            << c.mode << ": what the shell started";

        shell.set_mode("list");
        const auto next = platform::task_list();
        ASSERT_TRUE(next) << next.error();
        EXPECT_NE(next->find("UNDERTALE.exe"), std::string::npos) << *next;
    }
}

TEST(WindowsShell, ATasklistInTheLauncherFolderIsNeverRunInPlaceOfTheSystemsOwn) {
    if (std::getenv("FENNOWICK_FAKE_TASKLIST") == nullptr) {
        GTEST_SKIP() << "Wine's tasklist prints no listing: scripts/test-windows installs one";
    }
    TempDir temp;
    write_file(temp.path() / "tasklist.bat",
               "@echo UNDERTALE.exe from the launcher folder\r\n@echo ran>\"%~dp0ran.txt\"\r\n");
    const fs::path previous = fs::current_path();
    fs::current_path(temp.path());
    const auto listing = platform::task_list();
    fs::current_path(previous);
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_FALSE(fs::exists(temp.path() / "ran.txt"));
    EXPECT_EQ(listing->find("from the launcher folder"), std::string::npos) << *listing;
}

}  // namespace
