/*
 * Exercises the Linux side of the platform layer: starting and ending the game, the task list, the
 * Wine save folder, text encoding, listing order, file calls that are retried while held, and
 * console output. Helpers at the top read /proc/<pid>/stat to find this process's own children by
 * name or zombie state, poll a condition for up to ten seconds, and set an environment variable
 * for one scope. The LinuxPlatform fixture gives each test its own Wine prefix and a launcher
 * folder as working folder, and kills any game child left behind; LinuxFiles gives a fresh
 * temporary folder. Many tests write recorder shell scripts that report their arguments through a
 * file renamed into place, so a poll never reads half a report.
 */
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "tests/fixtures/no_threads.h"
#include "tests/fixtures/test_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// An environment variable set (or unset) for as long as the object lives.
class ScopedVariable {
public:
    // Saves the variable's current value, if it has one, before assigning the new one, so the
    // destructor can put back exactly the earlier state: the old value, or unset when there was
    // none. Passing std::nullopt unsets the variable for the object's lifetime.
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            previous_ = old;
        }
        assign(value);
    }
    ~ScopedVariable() { assign(previous_); }
    // Copies are deleted so that the earlier value is restored once, by a single owner.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    // setenv with overwrite 1 replaces any value already set.
    void assign(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    // Empty when the variable was unset at construction, which the destructor turns back into
    // unsetenv.
    std::optional<std::string> previous_;
};

// The fields of /proc/<pid>/stat these tests use: the name the kernel shows between the
// parentheses, the one-letter state ('Z' for a zombie) and the parent's pid.
struct ProcessInfo {
    pid_t pid;
    std::string name;
    char state;
    pid_t parent;
};

// Returns nullopt when the stat file cannot be read, as when the process was reaped, or its pid
// vanished between listing /proc and opening the file.
std::optional<ProcessInfo> process_info(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) {
        return std::nullopt;
    }
    // The name may itself hold parentheses, so it runs from the first '(' to the last ')'. For the
    // line "42 (fw) Z living) S 7 ..." the name is "fw) Z living", the state is the character two
    // past the last ')' ('S') and the parent starts four past it (7).
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    ProcessInfo info{pid, text.substr(open + 1, close - open - 1), text[close + 2], 0};
    // atoi stops at the space after the parent's digits.
    info.parent = static_cast<pid_t>(std::atoi(text.c_str() + close + 4));
    return info;
}

// The processes this test process started under the game's image name.
std::vector<ProcessInfo> own_games() {
    // Only /proc entries whose names are all digits are processes; entries such as self or sys are
    // skipped.
    std::vector<ProcessInfo> games;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto info = process_info(std::stoi(name));
        // Matching the parent pid keeps games started by other test runs out; a zombie with the
        // game's name still counts.
        if (info && info->parent == ::getpid() && info->name == "UNDERTALE.exe") {
            games.push_back(*info);
        }
    }
    return games;
}

// Children of this process that have exited but are not yet reaped; tests expect none after the
// platform's starts, showing that the children it made were waited for.
std::vector<pid_t> own_zombies() {
    std::vector<pid_t> zombies;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto info = process_info(std::stoi(name));
        if (info && info->parent == ::getpid() && info->state == 'Z') {
            zombies.push_back(info->pid);
        }
    }
    return zombies;
}

// Polls every 10 ms until the condition holds, giving up after 10 seconds. The condition is
// checked at least once, and false means it still failed after the deadline passed.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Whole-line match: the prefixed newline lets the first line match, and the required trailing
// newline means the last line matches only if the text ends with one. In "a\nb\n" the line "b" is
// found, but not in "a\nb", and "b" never matches a line "bb".
bool lines_contain(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The account name from the password database for the effective user, independent of USER or
// LOGNAME; the getpwuid result is used without a null check, so the user must have an entry.
std::string user_database_name() { return ::getpwuid(::geteuid())->pw_name; }

// Mode 0744: runnable by its owner, readable by everyone else.
void make_executable(const fs::path& path, std::string_view content) {
    write_file(path, content);
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A Wine prefix and a launcher folder of the test's own, the latter as the
// working folder; both are put back afterwards. Games the test started are
// ended by their process id, so games of other test runs are left alone.
class LinuxPlatform : public ::testing::Test {
protected:
    // Members are built in declaration order, so temp exists before prefix and launcher are
    // derived from it, and WINEPREFIX points at the test's prefix before any test body runs. The
    // old working folder is saved before the body switches into the launcher folder.
    LinuxPlatform()
        : prefix(temp.path() / "prefix"),
          launcher(temp.path() / "launcher"),
          wine_prefix("WINEPREFIX", prefix.string()),
          previous_folder(fs::current_path()) {
        fs::create_directories(launcher);
        fs::current_path(launcher);
    }
    // Kills this process's own game children by pid, then restores the working folder while temp
    // still exists; members are destroyed afterwards in reverse order, so WINEPREFIX is restored
    // before temp goes.
    ~LinuxPlatform() override {
        for (const ProcessInfo& game : own_games()) {
            ::kill(game.pid, SIGKILL);
        }
        fs::current_path(previous_folder);
    }

    // The save folder Wine gives this user inside the test prefix, built without the platform code
    // so tests can compare the platform's answer against it.
    fs::path live_save_folder() const {
        return prefix / "drive_c" / "users" / user_database_name() / "AppData" / "Local" /
               "UNDERTALE";
    }

    // Starts the fake game from the version store and returns its process.
    ProcessInfo start_fake_game() {
        // The game lives under launcher/versions/v1, while the fake game writes its marker files
        // into the launcher folder, its working folder.
        const fs::path game = launcher / "versions" / "v1" / "UNDERTALE.exe";
        install_fake_game(game.parent_path());
        const auto started = platform::start_executable(game);
        EXPECT_TRUE(started.has_value()) << started.error();
        // The marker file shows the game actually ran, not only that a process was created.
        EXPECT_TRUE(eventually([&] { return fs::exists(launcher / "fake_game.started"); }));
        const auto games = own_games();
        EXPECT_EQ(games.size(), 1u);
        // The EXPECTs have already recorded any failure; a ProcessInfo with pid 0 is returned so
        // callers can stop with ASSERT_NE on the pid.
        return games.empty() ? ProcessInfo{} : games.front();
    }

    // Declared first, so it outlives every path member built from it and is destroyed last.
    TempDir temp;
    fs::path prefix;
    fs::path launcher;
    ScopedVariable wine_prefix;
    fs::path previous_folder;
};

}  // namespace

// USER and LOGNAME are set to another name; the result must still be the password database's.
TEST_F(LinuxPlatform, AccountNameIsTheUserDatabasesNameWhateverTheEnvironmentSays) {
    ScopedVariable user("USER", "somebody-else");
    ScopedVariable logname("LOGNAME", "somebody-else");
    const auto name = platform::account_name();
    ASSERT_TRUE(name.has_value()) << name.error();
    EXPECT_EQ(*name, user_database_name());
}

// The fixture set WINEPREFIX, so the folder lies under the test's prefix, with the given account
// name as the Wine user folder.
TEST_F(LinuxPlatform, LiveSaveFolderLiesInsideTheWinePrefix) {
    EXPECT_EQ(platform::live_save_folder("Frisk"),
              prefix / "drive_c/users/Frisk/AppData/Local/UNDERTALE");
}

TEST_F(LinuxPlatform, LiveSaveFolderFallsBackToDotWineInTheHomeFolder) {
    const std::string database_home = ::getpwuid(::geteuid())->pw_dir;
    const fs::path home = temp.path() / "home";
    struct Case {
        std::optional<std::string> wine_prefix;
        std::optional<std::string> home;
        fs::path expected_prefix;
    };
    // An empty WINEPREFIX counts as unset, giving HOME/.wine; an empty or unset HOME falls back to
    // the home folder in the password database.
    const Case cases[] = {
        {std::nullopt, home.string(), home / ".wine"},
        {"", home.string(), home / ".wine"},
        {std::nullopt, "", fs::path(database_home) / ".wine"},
        {std::nullopt, std::nullopt, fs::path(database_home) / ".wine"},
    };
    for (const Case& c : cases) {
        // Both variables are set for one loop pass and restored at its end, so cases do not leak
        // into each other.
        ScopedVariable prefix_variable("WINEPREFIX", c.wine_prefix);
        ScopedVariable home_variable("HOME", c.home);
        // The message names the case's variables, printing (unset) for nullopt.
        EXPECT_EQ(platform::live_save_folder("Frisk"),
                  c.expected_prefix / "drive_c/users/Frisk/AppData/Local/UNDERTALE")
            << "WINEPREFIX " << c.wine_prefix.value_or("(unset)") << ", HOME "
            << c.home.value_or("(unset)");
    }
}

TEST_F(LinuxPlatform, StartedGameRunsInTheLauncherFolderAndForcedKillEndsItWithoutZombie) {
    const ProcessInfo game = start_fake_game();
    ASSERT_NE(game.pid, 0);
    // The fake game writes its working folder into the marker, which must equal the launcher
    // folder the fixture switched into.
    EXPECT_EQ(read_file(launcher / "fake_game.started"), fs::current_path().string());
    EXPECT_EQ(game.name, "UNDERTALE.exe");
    // The task list must show the running game by its image name as a whole line.
    EXPECT_TRUE(lines_contain(platform::task_list().value(), "UNDERTALE.exe"));

    // Stdout is captured around the kill and the console queue flushed before reading it, since
    // console lines can be written later than the call that makes them.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(platform::force_kill_undertale());
    platform::flush_console_lines();
    const std::string console = testing::internal::GetCapturedStdout();

    // The report names the killed game's pid in a fixed sentence, as a whole line.
    EXPECT_TRUE(lines_contain(console, "SUCCESS: The process with PID " + std::to_string(game.pid) +
                                           " has been terminated."))
        << console;
    // Gone once the call returns; our own child is then reaped, not left a zombie.
    const auto after = process_info(game.pid);
    // Right after the call the process is either gone or a zombie awaiting reaping; the poll then
    // requires the platform's reaping to remove it within ten seconds.
    EXPECT_TRUE(!after || after->state == 'Z');
    EXPECT_TRUE(eventually([&] { return !process_info(game.pid); }))
        << "process " << game.pid << " stays a zombie";
}

TEST_F(LinuxPlatform, FakeGameWritesEachCommandIntoTheLiveSaveFolder) {
    ASSERT_NE(start_fake_game().pid, 0);
    const fs::path live = live_save_folder();
    const fs::path command = launcher / "fake_game.command";
    const fs::path done = launcher / "fake_game.done";
    for (int save = 1; save <= 2; ++save) {
        // A trailing NUL byte checks that the command's bytes reach file0 unchanged, not cut at
        // the first zero.
        const std::string bytes = "save number " + std::to_string(save) + std::string(1, '\0');
        // Written under another name and then renamed, so the game only ever sees a whole command
        // file.
        write_file(launcher / "command.part", bytes);
        fs::rename(launcher / "command.part", command);
        // The game signals completion by creating fake_game.done and consuming the command file;
        // both are required before the results are read.
        ASSERT_TRUE(eventually([&] { return fs::exists(done) && !fs::exists(command); }));
        EXPECT_EQ(read_file(live / "file0"), bytes);
        // The ini's Time value follows the save number: 1.000000 after the first command, 2.000000
        // after the second.
        EXPECT_EQ(read_file(live / "undertale.ini"),
                  "[General]\nName=\"Fake\"\nLove=\"7.000000\"\nTime=\"" + std::to_string(save) +
                      ".000000\"\n");
        // Removing done keeps the next pass's poll from seeing this pass's done file.
        fs::remove(done);
    }
}

TEST_F(LinuxPlatform, ExecutablesStartWithoutArgumentsAndWindowsOnesThroughWine) {
    // The stand-in records how it was called and from where.
    const fs::path bin = temp.path() / "bin";
    // The script writes $0, the argument count, each argument and its working folder, one per
    // line, to a part file and then renames it.
    const std::string recorder =
        "#!/bin/sh\n"
        "printf '%s\\n' \"$0\" \"$#\" \"$@\" \"$PWD\" > \"$PWD/called.part\"\n"
        "mv \"$PWD/called.part\" \"$PWD/called\"\n";
    // Found as wine through PATH below.
    make_executable(bin / "wine", recorder);
    // A folder that does not exist comes first in PATH, so the lookup must pass over it to find
    // wine in bin.
    ScopedVariable path("PATH", (temp.path() / "nowhere").string() + ":" + bin.string() + ":" +
                                    std::getenv("PATH"));

    const fs::path windows_game = launcher / "versions" / "v1" / "UNDERTALE.exe";
    // Starts with MZ, which marks it as a Windows program to run through Wine; it is never run
    // itself, only handed to the recording wine.
    make_executable(windows_game, "MZ\x90\x00 not really a program");
    const fs::path native_game = launcher / "versions" / "v2" / "game";
    // A native executable: the same recorder, run directly.
    make_executable(native_game, recorder);

    struct Case {
        fs::path executable;
        std::string expected_call;
    };
    // For the Windows game, wine is run from bin with the game as its one argument; the native
    // game gets no arguments. Both run in the launcher folder.
    const Case cases[] = {
        {windows_game,
         (bin / "wine").string() + "\n1\n" + windows_game.string() + "\n" + launcher.string()},
        {native_game, native_game.string() + "\n0\n" + launcher.string()},
    };
    for (const Case& c : cases) {
        const auto started = platform::start_executable(c.executable);
        ASSERT_TRUE(started.has_value()) << started.error();
        // Each case waits for its own report and removes it, so the next case's poll cannot see an
        // old one.
        ASSERT_TRUE(eventually([&] { return fs::exists(launcher / "called"); }));
        EXPECT_EQ(read_file(launcher / "called"), c.expected_call + "\n");
        fs::remove(launcher / "called");
    }
    // Both children must have been reaped by the platform, not left as zombies.
    EXPECT_TRUE(eventually([] { return own_zombies().empty(); }));
}

TEST_F(LinuxPlatform, StartFailsWhenTheExecutableCannotBeStarted) {
    const fs::path empty_bin = temp.path() / "empty-bin";
    fs::create_directories(empty_bin);
    // PATH holds only an empty folder, so wine cannot be found.
    ScopedVariable path("PATH", empty_bin.string());

    const fs::path versions = launcher / "versions";
    // A valid script, but without execute permission.
    write_file(versions / "not-executable", "#!/bin/sh\nexit 0\n");
    fs::permissions(versions / "not-executable", fs::perms::owner_read | fs::perms::owner_write);
    // Executable, but neither a script nor a binary the kernel can run.
    make_executable(versions / "no-format", "neither a script nor a program");
    // Marked as a Windows program, but no wine is on PATH.
    make_executable(versions / "windows.exe", "MZ but no wine installed");
    fs::create_directories(versions / "a-folder");
    // A link to a path that does not exist.
    fs::create_symlink(versions / "missing", versions / "dangling");

    // Each failure's message must name the file it was given.
    for (const char* name :
         {"missing", "dangling", "a-folder", "not-executable", "no-format", "windows.exe"}) {
        const auto started = platform::start_executable(versions / name);
        ASSERT_FALSE(started.has_value()) << name;
        EXPECT_NE(started.error().find(name), std::string::npos) << started.error();
    }
    // The Windows case must also say that wine is what is lacking.
    EXPECT_NE(platform::start_executable(versions / "windows.exe").error().find("wine"),
              std::string::npos);
    // A failed start must leave no child unreaped.
    EXPECT_TRUE(own_zombies().empty());
}

// The thread that reaps the game is made before the game is started: a
// start that cannot have it fails with its reason and starts nothing, so
// nothing is left unreaped.
TEST_F(LinuxPlatform, StartFailsBeforeStartingAnythingWhenNoThreadCanBeMade) {
    const fs::path game = launcher / "versions" / "v1" / "UNDERTALE.exe";
    install_fake_game(game.parent_path());
    // The body runs where making a thread fails and reports through its return code: 1 if the
    // start succeeded, 2 if the message is not the expected one, 3 if a game or a zombie is left,
    // 0 otherwise.
    const int code = run_where_no_thread_starts([&] {
        const auto started = platform::start_executable(game);
        if (started) {
            std::fprintf(stderr, "the start succeeded\n");
            return 1;
        }
        // find must return 0: the message has to begin with this text, not merely contain it.
        if (started.error().find("cannot start " + game.string() + ": no thread") != 0) {
            std::fprintf(stderr, "unexpected error: %s\n", started.error().c_str());
            return 2;
        }
        // Gives a game started by mistake time to appear in /proc before looking.
        std::this_thread::sleep_for(300ms);
        return own_games().empty() && own_zombies().empty() ? 0 : 3;
    });
    // no_thread_limit is the code saying the body could not be run with threads blocked, so the
    // test is skipped rather than failed.
    if (code == no_thread_limit) {
        GTEST_SKIP() << "cannot keep threads from starting here";
    }
    EXPECT_EQ(code, 0);
    // The fake game's marker is absent, so it never ran.
    EXPECT_FALSE(fs::exists(launcher / "fake_game.started"));
}

// The folder reaches xdg-open as its one argument, letter for letter: no
// shell reads it, so quotes, "$(...)" and a leading '-' stay plain text.
TEST_F(LinuxPlatform, ShowFolderHandsTheFolderToXdgOpenAsItsOneArgument) {
    // The recorder writes the argument count and each argument, one per line.
    const fs::path bin = temp.path() / "bin";
    make_executable(bin / "xdg-open",
                    "#!/bin/sh\n"
                    "printf '%s\\n' \"$#\" \"$@\" > \"$PWD/called.part\"\n"
                    "mv \"$PWD/called.part\" \"$PWD/called\"\n");
    // As before, a folder that does not exist comes first in PATH.
    ScopedVariable path("PATH", (temp.path() / "nowhere").string() + ":" + bin.string() + ":" +
                                    std::getenv("PATH"));
    // Relative, as a path in the working folder may be, starting with '-'.
    const fs::path odd =
        fs::path("-a 'b' \"c\" $(touch pwned) `touch pwned` ; &") / "2026-12-17 15-24-55";
    // Created inside the launcher folder, the working folder, since the path is relative; the name
    // starts with '-' and holds quotes, command substitutions and shell operators.
    fs::create_directories(launcher / odd);

    // The relative path is expected to reach xdg-open joined to the working folder.
    const auto shown = platform::show_folder(odd);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    ASSERT_TRUE(eventually([&] { return fs::exists(launcher / "called"); }));
    // Exactly one argument, the full launcher/odd path, byte for byte.
    EXPECT_EQ(read_file(launcher / "called"), "1\n" + (launcher / odd).string() + "\n");
    // No shell read the name: its command substitutions would have created this file in the
    // working folder.
    EXPECT_FALSE(fs::exists(launcher / "pwned"));
    // The xdg-open child must have been reaped.
    EXPECT_TRUE(eventually([] { return own_zombies().empty(); }));
}

TEST_F(LinuxPlatform, ShowFolderFailsForNoFolderOrNoXdgOpen) {
    const fs::path empty_bin = temp.path() / "empty-bin";
    fs::create_directories(empty_bin);
    // PATH holds only an empty folder, so xdg-open is not found.
    ScopedVariable path("PATH", empty_bin.string());
    write_file(launcher / "a-file", "");
    fs::create_directories(launcher / "a-folder");
    struct Case {
        const char* name;
        const char* reason;
    };
    // The missing case lacks xdg-open too, yet must report No such file, and a file is refused as
    // not a folder; so the path is checked before the tool is looked up.
    for (const Case& c : {Case{"missing", "No such file"}, Case{"a-file", "not a folder"},
                          Case{"a-folder", "xdg-open not found"}}) {
        const auto shown = platform::show_folder(launcher / c.name);
        ASSERT_FALSE(shown.has_value()) << c.name;
        // Each message names the path and gives its reason.
        EXPECT_NE(shown.error().find(c.name), std::string::npos) << shown.error();
        EXPECT_NE(shown.error().find(c.reason), std::string::npos) << shown.error();
    }
}

TEST_F(LinuxPlatform, TaskListShowsLivingProcessesAsTheyAreNamedNow) {
    // The living one's name has ") Z " in it, as a careless parse of
    // /proc/<pid>/stat would mistake for the zombie state. Once listed, it
    // takes another name when a byte comes down its pipe, as a process does
    // that execs the game or that Wine renames.
    int rename_pipe[2];
    // The pipe lets the test tell the living child when to rename itself.
    ASSERT_EQ(::pipe(rename_pipe), 0);
    // fork returns 0 in the child, which sets its kernel name with PR_SET_NAME. A staying child
    // blocks on the pipe, renames itself when a byte arrives and then pauses until killed; the
    // other exits at once. _exit skips the test process's exit handlers and stream flushing in the
    // child.
    const auto start_named = [&](const char* name, bool stay) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_NAME, name);
            if (stay) {
                char byte = 0;
                if (::read(rename_pipe[0], &byte, 1) == 1) {
                    ::prctl(PR_SET_NAME, "fw renamed");
                }
                ::pause();
            }
            ::_exit(0);
        }
        return child;
    };
    // The name is 12 characters, within the kernel's 15-character name limit, so it is shown
    // whole.
    const pid_t living = start_named("fw) Z living", true);
    const pid_t zombie = start_named("fw-zombie", false);
    ASSERT_GT(living, 0);
    ASSERT_GT(zombie, 0);
    siginfo_t info{};
    // WNOWAIT waits for the zombie child to exit without reaping it, so it stays in /proc in state
    // Z while the list is taken.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);
    // prctl runs in the child after fork, so the test waits until /proc shows the new name.
    ASSERT_TRUE(eventually([&] {
        const auto process = process_info(living);
        return process && process->name == "fw) Z living";
    }));

    const std::string list = platform::task_list().value();
    // Listed although its name looks like the end of a stat line's name followed by the zombie
    // state; the real zombie is left out.
    EXPECT_TRUE(lines_contain(list, "fw) Z living")) << list;
    EXPECT_FALSE(lines_contain(list, "fw-zombie")) << list;
    // The kernel's own threads have no image (kthreadd is pid 2 outside a
    // pid namespace).
    if (const auto kthreadd = process_info(2); kthreadd && kthreadd->name == "kthreadd") {
        EXPECT_FALSE(lines_contain(list, "kthreadd")) << list;
    }

    // One byte makes the living child rename itself.
    ASSERT_EQ(::write(rename_pipe[1], "r", 1), 1);
    ASSERT_TRUE(eventually([&] {
        const auto process = process_info(living);
        return process && process->name == "fw renamed";
    }));
    // A list taken after the rename shows only the new name, so names are read anew each time
    // rather than remembered.
    const std::string renamed = platform::task_list().value();
    EXPECT_TRUE(lines_contain(renamed, "fw renamed")) << renamed;
    EXPECT_FALSE(lines_contain(renamed, "fw) Z living")) << renamed;

    ::kill(living, SIGKILL);
    ::waitpid(living, nullptr, 0);
    ::waitpid(zombie, nullptr, 0);
    ::close(rename_pipe[0]);
    ::close(rename_pipe[1]);
}

TEST_F(LinuxPlatform, AGameThatHasEndedLeavesTheTaskListBeforeItIsReaped) {
    // Listed while it runs. Once it has ended, it is still in /proc under its
    // name as long as its parent has not reaped it, but it must not count as
    // running, nor be reported as killed.
    int end_pipe[2];
    ASSERT_EQ(::pipe(end_pipe), 0);
    // The child takes the game's name and waits for a byte on the pipe, retrying when a signal
    // interrupts the read; when the byte comes, or the pipe reaches end of file, it exits.
    const pid_t game = ::fork();
    if (game == 0) {
        ::prctl(PR_SET_NAME, "UNDERTALE.exe");
        char byte = 0;
        while (::read(end_pipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ASSERT_GT(game, 0);
    // The name is set in the child after fork, so the test waits until /proc shows it.
    ASSERT_TRUE(eventually([&] {
        const auto process = process_info(game);
        return process && process->name == "UNDERTALE.exe";
    }));
    const std::string running = platform::task_list().value();
    EXPECT_TRUE(lines_contain(running, "UNDERTALE.exe")) << running;

    // The byte ends the child; waitid with WNOWAIT waits for that exit without reaping, leaving a
    // zombie.
    ASSERT_EQ(::write(end_pipe[1], "e", 1), 1);
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(game), &info, WEXITED | WNOWAIT), 0);
    // If the process were already gone, value_or would give a ProcessInfo whose state is not 'Z',
    // failing the assertion.
    ASSERT_EQ(process_info(game).value_or(ProcessInfo{}).state, 'Z');
    const std::string ended = platform::task_list().value();
    // A zombie named like the game must not be listed as running.
    EXPECT_FALSE(lines_contain(ended, "UNDERTALE.exe")) << ended;
    testing::internal::CaptureStdout();
    // The kill call still returns true, but prints no report, since no running game is there to
    // end.
    EXPECT_TRUE(platform::force_kill_undertale());
    platform::flush_console_lines();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    ::waitpid(game, nullptr, 0);
    ::close(end_pipe[0]);
    ::close(end_pipe[1]);
}

// The three encoding calls must agree on validity, and valid input comes back unchanged from both
// encode and decode, so the bytes are taken as UTF-8 as they are.
TEST(DefaultEncoding, AcceptsExactlyValidUtf8) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    // The last case is built with an explicit length of 10, so the NUL inside is part of the
    // bytes; a NUL is valid UTF-8.
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"\xC3\xA9t\xC3\xA9", true},  // été
        {"\xE2\x82\xAC", true},       // U+20AC
        {"\xEF\xBF\xBF", true},       // U+FFFF
        {"\xF0\x9F\x98\x80", true},   // U+1F600
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong "/"
        {"\xF0\x80\x80\xAF", false},  // overlong "/"
        {"\xC1\xBF", false},          // overlong U+007F
        {"\xED\xA0\x80", false},      // surrogate U+D800
        {"\xED\xBF\xBF", false},      // surrogate U+DFFF
        {"\xF4\x90\x80\x80", false},  // U+110000
        {"\xF5\x80\x80\x80", false},  // lead byte beyond the range
        {"\x80", false},              // lone continuation byte
        {"ab\xC3", false},            // cut short at the end
        {"\xE2\x82", false},          // cut short
        {"\xE2\x82x", false},         // continuation missing
        {"\xFF", false},
        {std::string("nul\0inside", 10), true},
    };
    for (const Case& c : cases) {
        // Prints the bytes of the case, so a failure shows which input it was.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(platform::representable_in_default_encoding(c.bytes), c.valid);
        const auto encoded = platform::encode_default_text(c.bytes);
        const auto decoded = platform::decode_default_text(c.bytes);
        EXPECT_EQ(encoded.has_value(), c.valid);
        EXPECT_EQ(decoded.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(*encoded, c.bytes);
            EXPECT_EQ(*decoded, c.bytes);
        }
    }
}

// Names are compared after folding to upper case, with ties between names that fold alike ordered
// by their exact code values, so "A" comes before "a".
TEST(ArrangeListing, OrdersNamesAsNtfsDoesWithoutRegardToCase) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> expected;
    };
    // Order goes by character codes, not by numbers in the names: folded, "B1" < "B10" < "B9".
    // "save2" follows "Save" and "save" as the longer name sharing their folded start, and an
    // empty list stays empty.
    const Case cases[] = {
        {{"b", "A", "a", "C"}, {"A", "a", "b", "C"}},
        {{"a", "A"}, {"A", "a"}},
        // "_" sorts after the letters once they are upper case.
        {{"_x", "a", "Z"}, {"a", "Z", "_x"}},
        {{"b9", "b10", "B1"}, {"B1", "b10", "b9"}},
        {{"save2", "Save", "save"}, {"Save", "save", "save2"}},
        // Latin-1 and Latin Extended-A letters fold as well: é is É, after F.
        {{"\xC3\xA9t\xC3\xA9", "f", "E"}, {"E", "f", "\xC3\xA9t\xC3\xA9"}},
        {{"\xC4\x8D",
          "\xC4\x8C"
          "a",
          "\xC3\x9F"},
         {"\xC3\x9F", "\xC4\x8D",
          "\xC4\x8C"
          "a"}},
        // UTF-16 order: a character beyond U+FFFF sorts before U+FF21.
        {{"\xEF\xBC\xA1", "\xF0\x9F\x98\x80"}, {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names = c.names;
        platform::arrange_listing(names);
        EXPECT_EQ(names, c.expected);
    }
}

// Gives each file test a fresh temporary folder.
class LinuxFiles : public ::testing::Test {
protected:
    TempDir temp;
};

TEST_F(LinuxFiles, FileTimesRoundTripToTheNanosecondThroughLinks) {
    using namespace std::chrono;
    const fs::path file = temp.path() / "file0";
    write_file(file, "x");
    fs::create_symlink(file, temp.path() / "link");
    fs::create_directories(temp.path() / "folder");

    // Turns a system-clock time into the file clock the FileTimes fields use.
    const auto at = [](sys_time<nanoseconds> time) { return file_clock::from_sys(time); };
    // A time with a nine-digit nanosecond part, to check no precision is lost.
    const sys_time<nanoseconds> recent{seconds(1700000000) + nanoseconds(123456789)};
    // One day and a fraction before 1970: negative, with a nonzero nanosecond part; the second
    // case's modification is one nanosecond earlier still.
    const sys_time<nanoseconds> before_1970{-seconds(86400) - nanoseconds(250000001)};
    // The third case puts the access time at the system clock's epoch.
    const platform::FileTimes cases[] = {
        {at(recent), at(recent + nanoseconds(987654321))},
        {at(before_1970), at(before_1970 - nanoseconds(1))},
        {at(sys_time<nanoseconds>{}), at(recent)},
    };
    // Times written through the link land on the file it leads to, and a folder takes times as
    // well. The link goes first, so the file keeps the third case's times afterwards.
    for (const fs::path& target : {temp.path() / "link", temp.path() / "folder"}) {
        for (const platform::FileTimes& times : cases) {
            ASSERT_TRUE(platform::write_file_times(target, times).has_value());
            const auto read = platform::read_file_times(target);
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(read->access, times.access);
            EXPECT_EQ(read->modification, times.modification);
            // std::filesystem must read back the same modification time as the platform's reader.
            EXPECT_EQ(fs::last_write_time(target), times.modification);
        }
    }
    // Through the link, the file itself got the times.
    EXPECT_EQ(fs::last_write_time(file), cases[2].modification);
}

// Reading must fail with a message naming the path, and writing default times to the missing path
// must fail too.
TEST_F(LinuxFiles, FileTimesOfAMissingFileFailNamingIt) {
    const fs::path missing = temp.path() / "missing";
    const auto read = platform::read_file_times(missing);
    ASSERT_FALSE(read.has_value());
    EXPECT_NE(read.error().find(missing.string()), std::string::npos);
    EXPECT_FALSE(platform::write_file_times(missing, {}).has_value());
}

TEST_F(LinuxFiles, CopyFollowsLinksAndReplacesTheDestinationsBytes) {
    // 300000 bytes from a fixed-seed generator, so the bytes are the same on every run.
    std::string large(300000, '\0');
    std::mt19937 random(7);
    for (char& byte : large) {
        byte = static_cast<char>(random());
    }
    struct Case {
        std::string source_bytes;
        std::string old_destination_bytes;
    };
    // Each pass removes the destination first, so empty old content means no destination at all.
    // The second case checks a longer old file is cut to the new length, and the last that an
    // empty source empties the destination.
    const Case cases[] = {
        {"short", ""},
        {"short", "a much longer file that was there before"},
        {large, "old"},
        {"", "old"},
    };
    const fs::path source = temp.path() / "source";
    const fs::path link = temp.path() / "link";
    const fs::path destination = temp.path() / "destination";
    // The copy is made from the link, so it must follow it to the source's bytes.
    fs::create_symlink(source, link);
    for (const Case& c : cases) {
        write_file(source, c.source_bytes);
        fs::remove(destination);
        if (!c.old_destination_bytes.empty()) {
            write_file(destination, c.old_destination_bytes);
        }
        const auto copied = platform::copy_file_contents(link, destination);
        ASSERT_TRUE(copied.has_value()) << copied.error().text;
        // The destination becomes a regular file holding the bytes, not a copy of the link.
        EXPECT_FALSE(fs::is_symlink(destination));
        // Compared with == so a mismatch prints the sizes instead of hundreds of kilobytes.
        EXPECT_TRUE(read_file(destination) == c.source_bytes)
            << "size " << fs::file_size(destination) << " instead of " << c.source_bytes.size();
    }
}

// /proc/version reports a size of zero to stat, so the copy must read until end of file instead of
// trusting the size.
TEST_F(LinuxFiles, CopyReadsFilesWhoseSizeTheKernelReportsAsZero) {
    const fs::path destination = temp.path() / "version";
    ASSERT_TRUE(platform::copy_file_contents("/proc/version", destination).has_value());
    EXPECT_FALSE(read_file(destination).empty());
    EXPECT_EQ(read_file(destination), read_file("/proc/version"));
}

TEST_F(LinuxFiles, CopyFailsWithoutHarmWhenEitherSideIsUnusable) {
    const fs::path file = temp.path() / "file";
    write_file(file, "keep me");
    fs::create_symlink(temp.path() / "missing", temp.path() / "dangling");
    fs::create_symlink(file, temp.path() / "link-to-file");
    fs::create_directories(temp.path() / "folder");

    struct Case {
        const char* source;
        const char* destination;
        const char* named_in_error;
    };
    // Each case gives the path the message must mention: a dangling or folder source, a folder or
    // missing-parent destination, and a source and destination that are one file reached through a
    // link, in either order.
    const Case cases[] = {
        {"dangling", "new", "dangling"},
        {"folder", "new", "folder"},
        {"file", "folder", "folder"},
        {"file", "missing-folder/new", "missing-folder"},
        // The same file under another name must not be emptied by the copy.
        {"file", "link-to-file", "link-to-file"},
        {"link-to-file", "file", "file"},
    };
    for (const Case& c : cases) {
        const auto copied =
            platform::copy_file_contents(temp.path() / c.source, temp.path() / c.destination);
        ASSERT_FALSE(copied.has_value()) << c.source << " -> " << c.destination;
        EXPECT_NE(copied.error().text.find(c.named_in_error), std::string::npos)
            << copied.error().text;
    }
    // No failing case created new, and the file kept its bytes.
    EXPECT_FALSE(fs::exists(temp.path() / "new"));
    EXPECT_EQ(read_file(file), "keep me");
}

// The shorter new content replaces the longer old one with no leftover tail.
TEST_F(LinuxFiles, DurableWriteReplacesTheContentAndFailsOnAFolder) {
    const fs::path file = temp.path() / "Fennowick.ini";
    write_file(file, "an older and longer content");
    ASSERT_TRUE(platform::write_file_durably(file, "[Info]\nname = A\n\n").has_value());
    EXPECT_EQ(read_file(file), "[Info]\nname = A\n\n");

    fs::create_directories(temp.path() / "folder");
    // Writing to a folder fails, and the message names it.
    const auto written = platform::write_file_durably(temp.path() / "folder", "x");
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().text.find("folder"), std::string::npos);
}

TEST_F(LinuxFiles, AStreamedWriteEmptiesTheFileAndAStreamedReadReadsAtAnyPlace) {
    const fs::path file = temp.path() / "temp.zip";
    // An earlier download, longer than the new one.
    write_file(file, std::string(150000, 'e'));
    // Opening to write empties the 150000-byte earlier file, so only the new 100002 bytes remain.
    auto writer = platform::open_file_to_write(file);
    ASSERT_TRUE(writer) << writer.error().text;
    ASSERT_TRUE(writer->write("PK"));
    ASSERT_TRUE(writer->write(std::string(100000, 'z')));
    ASSERT_TRUE(writer->close());
    // A write after close fails rather than reopening the file.
    EXPECT_FALSE(writer->write("after the close"));
    EXPECT_EQ(read_file(file), "PK" + std::string(100000, 'z'));

    auto reader = platform::open_file_to_read(file);
    ASSERT_TRUE(reader) << reader.error().text;
    EXPECT_EQ(reader->size(), 100002u);
    std::string bytes(3, '\0');
    // Three bytes from offset 1: "K" and then two "z".
    ASSERT_TRUE(reader->read_at(1, bytes));
    EXPECT_EQ(bytes, "Kzz");
    // From offset 100000 only two of the three bytes exist in the 100002-byte file, so the short
    // read is a failure that names the file and is not reported as held.
    const auto past_the_end = reader->read_at(100000, bytes);
    ASSERT_FALSE(past_the_end);
    EXPECT_NE(past_the_end.error().text.find(file.string()), std::string::npos);
    EXPECT_FALSE(past_the_end.error().held);
}

// A folder cannot be opened to write, nor can a folder or a missing path be opened to read; each
// message names the full path, and none counts as held.
TEST_F(LinuxFiles, StreamedFilesFailOnAFolderOrNothingNamingThePath) {
    fs::create_directories(temp.path() / "folder");
    const auto written = platform::open_file_to_write(temp.path() / "folder");
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().text.find((temp.path() / "folder").string()), std::string::npos);
    EXPECT_FALSE(written.error().held);
    for (const char* name : {"folder", "missing"}) {
        const auto read = platform::open_file_to_read(temp.path() / name);
        ASSERT_FALSE(read) << name;
        EXPECT_NE(read.error().text.find((temp.path() / name).string()), std::string::npos);
        EXPECT_FALSE(read.error().held);
    }
}

// Only an existing folder can be flushed; a file or a missing path fails.
TEST_F(LinuxFiles, FlushFolderNeedsAnExistingFolder) {
    write_file(temp.path() / "file", "x");
    EXPECT_TRUE(platform::flush_folder(temp.path()).has_value());
    EXPECT_FALSE(platform::flush_folder(temp.path() / "file").has_value());
    EXPECT_FALSE(platform::flush_folder(temp.path() / "missing").has_value());
}

TEST_F(LinuxFiles, RemoveEntryTakesAFileALinkOrAnEmptyFolderAndNeverWhatALinkLeadsTo) {
    write_file(temp.path() / "kept" / "inside", "stays");
    struct Case {
        const char* name;
        // make creates the entry at path; kept is a folder with a file inside that links may lead
        // to.
        void (*make)(const fs::path& path, const fs::path& kept);
        bool removed;  // nothing: it fails
        bool fails;
    };
    // Removing nothing succeeds with false; a folder still holding a file fails.
    const Case cases[] = {
        {"file", [](const fs::path& path, const fs::path&) { write_file(path, "x"); }, true, false},
        {"empty folder", [](const fs::path& path, const fs::path&) { fs::create_directory(path); },
         true, false},
        {"link to a folder",
         [](const fs::path& path, const fs::path& kept) {
             // A link to the kept folder: removing it must take only the link.
             fs::create_directory_symlink(kept, path);
         },
         true, false},
        {"dangling link",
         [](const fs::path& path, const fs::path& kept) {
             // A link leading into the kept folder to a name that does not exist.
             fs::create_symlink(kept / "none", path);
         },
         true, false},
        {"nothing", [](const fs::path&, const fs::path&) {}, false, false},
        {"folder with a file",
         [](const fs::path& path, const fs::path&) { write_file(path / "inside", "x"); }, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = temp.path() / c.name;
        c.make(path, temp.path() / "kept");
        const auto removed = platform::remove_entry(path);
        // fails decides whether a value is expected at all; removed is that value when it is.
        ASSERT_EQ(removed.has_value(), !c.fails);
        if (removed) {
            EXPECT_EQ(*removed, c.removed);
            // symlink_status does not follow links, so this checks that even a link is gone from
            // path.
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        } else {
            // A failure here is not a held file, and the message names the path.
            EXPECT_FALSE(removed.error().held);
            EXPECT_NE(removed.error().text.find(path.string()), std::string::npos);
        }
    }
    // The kept folder's file survives the link removals.
    EXPECT_EQ(read_file(temp.path() / "kept" / "inside"), "stays");
}

// After replacing, the source name is gone and the target holds its bytes.
TEST_F(LinuxFiles, ReplaceFileRenamesOverAFileAndFailsOnAFolder) {
    write_file(temp.path() / "new", "new");
    write_file(temp.path() / "target", "old");
    ASSERT_TRUE(platform::replace_file(temp.path() / "new", temp.path() / "target"));
    EXPECT_EQ(read_file(temp.path() / "target"), "new");
    EXPECT_FALSE(fs::exists(temp.path() / "new"));

    write_file(temp.path() / "new", "new");
    write_file(temp.path() / "folder" / "inside", "stays");
    // Renaming a file over a folder fails, not as held, and the folder's contents stay.
    const auto replaced = platform::replace_file(temp.path() / "new", temp.path() / "folder");
    ASSERT_FALSE(replaced);
    EXPECT_FALSE(replaced.error().held);
    EXPECT_EQ(read_file(temp.path() / "folder" / "inside"), "stays");
}

// Each file call that another program's hold can refuse, refused by the
// tests' faults as Windows refuses it (Linux itself never holds a file).
struct HeldCall {
    // Names the row in test names and in PrintTo's output.
    const char* description;
    unsigned on;       // what the hold refuses
    const char* held;  // the file held: "source" or "target"
    // Runs the file call in the test's folder, which holds source and target; a null done means
    // the call removes the target.
    platform::FileResult<void> (*call)(const fs::path& folder);
    // The target's bytes once the call has gone through; the source holds
    // "new" and the target "old" before it.
    const char* done;
};

// gtest uses this to print a parameter, so failures show the row's description instead of raw
// bytes.
void PrintTo(const HeldCall& call, std::ostream* out) { *out << call.description; }

platform::FileResult<void> copy_source(const fs::path& folder) {
    return platform::copy_file_contents(folder / "source", folder / "target");
}

platform::FileResult<void> replace_target(const fs::path& folder) {
    return platform::replace_file(folder / "source", folder / "target");
}

// As the install streams a file: the source opened to read, then the target
// to write.
platform::FileResult<void> stream_source(const fs::path& folder) {
    // The source is opened before the target, so a hold on the source refuses the call before
    // opening the target to write, which would empty it.
    auto source = platform::open_file_to_read(folder / "source");
    if (!source) {
        return std::unexpected(source.error());
    }
    auto target = platform::open_file_to_write(folder / "target");
    if (!target) {
        return std::unexpected(target.error());
    }
    // Reads the whole source in one call, sized from the reader.
    std::string bytes(static_cast<std::size_t>(source->size()), '\0');
    if (auto read = source->read_at(0, bytes); !read) {
        return read;
    }
    if (auto written = target->write(bytes); !written) {
        return written;
    }
    // The close's result is returned, so failing to finish the write fails the call.
    return target->close();
}

// Each row gives the kind of call the hold refuses (open, replace or remove) and which file is
// held; the two copy rows and the two stream rows run the same call with the hold on a different
// side.
const HeldCall held_calls[] = {
    {"CopyReadingTheSource", platform::faults::open, "source", copy_source, "new"},
    {"CopyWritingTheTarget", platform::faults::open, "target", copy_source, "new"},
    {"DurableWrite", platform::faults::open, "target",
     [](const fs::path& folder) { return platform::write_file_durably(folder / "target", "new"); },
     "new"},
    {"StreamReadingTheSource", platform::faults::open, "source", stream_source, "new"},
    {"StreamWritingTheTarget", platform::faults::open, "target", stream_source, "new"},
    {"ReplacingTheTarget", platform::faults::replace, "target", replace_target, "new"},
    {"ReplacingWithTheSource", platform::faults::replace, "source", replace_target, "new"},
    {"Deleting", platform::faults::remove, "target",
     [](const fs::path& folder) -> platform::FileResult<void> {
         // remove_entry's value says whether anything was removed; only its error is passed on.
         auto removed = platform::remove_entry(folder / "target");
         if (!removed) {
             return std::unexpected(removed.error());
         }
         return {};
     },
     nullptr},
};

// Each test gets a temporary folder from LinuxFiles and a HeldFiles object, with a HeldCall row
// and a hold count as its parameter.
class HeldFileCalls : public LinuxFiles,
                      public ::testing::WithParamInterface<std::tuple<HeldCall, int>> {
protected:
    HeldFiles held_files;
};

// Held for fewer attempts than the platform makes, the call goes through;
// held through all ten, it fails as the held file's, having changed nothing.
TEST_P(HeldFileCalls, AreTriedAgainTenTimesAndThenFailAsHeld) {
    const auto& [call, times] = GetParam();
    write_file(temp.path() / "source", "new");
    write_file(temp.path() / "target", "old");
    // The held file refuses the row's kind of call the given number of times, as a sharing
    // violation.
    held_files.hold(temp.path() / call.held, times, platform::faults::HeldFile::sharing_violation,
                    call.on);

    const auto result = call.call(temp.path());

    // The platform tries ten times: with a hold of 3 the fourth try goes through, with 10 every
    // try is refused.
    const int tries = 10;
    // Refusals counted equal min(times, 10): 3 for the short hold, 10 for the full one.
    EXPECT_EQ(held_files.refused(), std::min(times, tries));
    if (times < tries) {
        ASSERT_TRUE(result) << result.error().text;
        // A null done means the call removes the target.
        if (call.done == nullptr) {
            EXPECT_FALSE(fs::exists(temp.path() / "target"));
        } else {
            EXPECT_EQ(read_file(temp.path() / "target"), call.done);
        }
        return;
    }
    ASSERT_FALSE(result);
    // Reported as held rather than as a file system error, with a message naming the held file.
    EXPECT_TRUE(result.error().held);
    EXPECT_FALSE(result.error().file_system);
    EXPECT_NE(result.error().text.find((temp.path() / call.held).string()), std::string::npos)
        << result.error().text;
    // Neither file changed: the source still holds new and the target old.
    EXPECT_EQ(read_file(temp.path() / "source"), "new");
    EXPECT_EQ(read_file(temp.path() / "target"), "old");
}

// Every row runs with holds of 3 and of 10, sixteen tests in all, named by held_row_name from the
// row's description and the count.
INSTANTIATE_TEST_SUITE_P(Table, HeldFileCalls,
                         ::testing::Combine(::testing::ValuesIn(held_calls),
                                            ::testing::Values(3, 10)),
                         [](const auto& row) {
                             return held_row_name(std::get<0>(row.param).description,
                                                  std::get<1>(row.param));
                         });

// The pauses grow, 25 ms more each time, as SQLite's Windows layer waits
// for a virus scanner: about a second and an eighth in all.
TEST_F(LinuxFiles, TheTriesOfAHeldFileSpanAboutASecond) {
    HeldFiles held_files(true);
    write_file(temp.path() / "target", "old");
    // A hold of 1000 outlasts the ten tries, so the removal fails.
    held_files.hold(temp.path() / "target", 1000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::remove_entry(temp.path() / "target"));
    // Nine pauses between ten tries, 25, 50 and so on up to 225 ms, add up to 25 × 45 = 1125 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1125ms);
    EXPECT_EQ(held_files.refused(), 10);
}

// Bytes that are not valid UTF-8 pass through unchanged, and an empty line is just a line end.
TEST(ConsoleLine, WritesTheBytesAsTheyAreWithALineEnd) {
    testing::internal::CaptureStdout();
    platform::write_console_line("caf\xC3\xA9 \xFF\xFE end");
    platform::write_console_line("");
    // Lines may be queued, so they are flushed before the captured output is read.
    platform::flush_console_lines();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "caf\xC3\xA9 \xFF\xFE end\n\n");
}

TEST(ConsoleLine, AConsoleThatWentAwayDoesNotEndTheProgram) {
    // Buffered stdout is flushed before descriptor 1 is swapped, so earlier output does not end up
    // in the pipe.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    int ends[2];
    // A pipe whose read end is closed: writes to it fail with EPIPE and raise SIGPIPE, whose
    // default action would end the process.
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);

    platform::write_console_line("nobody reads this");
    platform::flush_console_lines();

    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // SIGPIPE must not be left pending either, as it would be if it were blocked when raised.
    sigset_t pending;
    ::sigpending(&pending);
    EXPECT_FALSE(::sigismember(&pending, SIGPIPE));
    // The program is still here, and the console works again.
    testing::internal::CaptureStdout();
    // Writing to the restored stdout works as before.
    platform::write_console_line("back");
    platform::flush_console_lines();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "back\n");
}

// A terminal stopped by Ctrl+S, or a pipe nobody reads, takes no output for
// as long as it likes: the callers go on, and the lines come once it reads.
TEST(ConsoleLine, AConsoleThatTakesNothingHoldsUpNoCallerAndGetsEveryLineLater) {
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    int ends[2];
    // The read end stays open but unread until the caller has run, so the pipe fills.
    ASSERT_EQ(::pipe(ends), 0);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);

    // Far more than the pipe holds; written on a thread of the test's own,
    // so that a call that waits fails the test instead of hanging it.
    std::atomic<bool> returned = false;
    // 4000 lines of 99 bytes plus a line end make 400000 bytes, far beyond a Linux pipe's default
    // 64 KiB.
    std::thread caller([&] {
        for (int n = 0; n < 4000; ++n) {
            std::string line = std::to_string(n) + " ";
            // Padded to 99 bytes, so each line with its end is exactly 100 bytes and line n starts
            // at offset n × 100.
            line.resize(99, 'x');
            platform::write_console_line(line);
        }
        returned = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits up to ten seconds for the caller to finish while nobody reads.
    while (!returned && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Taken before reading starts: true only if every call returned while the pipe was full.
    const bool returned_unread = returned;

    std::string output;
    // Reads until end of file, which comes only when no write end remains: ends[1] was closed, and
    // descriptor 1 is pointed back at saved below.
    std::thread reader([&] {
        char buffer[65536];
        ssize_t got = 0;
        while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0) {
            output.append(buffer, static_cast<size_t>(got));
        }
    });
    caller.join();
    // Flushing while the reader drains lets the queued lines reach the pipe before descriptor 1 is
    // restored.
    platform::flush_console_lines();
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    reader.join();
    ::close(ends[0]);

    EXPECT_TRUE(returned_unread) << "the calls waited for the pipe to be read";
    // Every line arrived, none lost or cut.
    ASSERT_EQ(output.size(), 4000u * 100u);
    for (int n = 0; n < 4000; ++n) {
        // Each line begins with its own number and a space, so the lines came whole and in order.
        ASSERT_TRUE(output.compare(static_cast<size_t>(n) * 100, std::to_string(n).size() + 1,
                                   std::to_string(n) + " ") == 0)
            << output.substr(static_cast<size_t>(n) * 100, 100);
    }
}
