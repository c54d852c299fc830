// Starting and finding the game on Linux: a Windows executable is started
// with "wine", the task list is read from /proc, the kill sends SIGKILL and
// prints what taskkill would, and a folder is shown through xdg-open.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_support.h"

extern char** environ;

namespace platform {

namespace {

namespace fs = std::filesystem;
using posix::environment_value;
using posix::failure_text;
using posix::FileDescriptor;
using posix::system_message;

// The candidates execvp() would try for a bare command name, built before
// fork() so that the child only calls execve().
std::vector<std::string> command_candidates(std::string_view command) {
    std::string search = environment_value("PATH");
    if (std::getenv("PATH") == nullptr) {
        search = "/usr/local/bin:/usr/bin:/bin";
    }
    std::vector<std::string> candidates;
    size_t start = 0;
    for (;;) {
        const size_t end = search.find(':', start);
        std::string folder = search.substr(start, end - start);
        if (folder.empty()) {
            folder = ".";
        }
        candidates.push_back(folder + "/" + std::string(command));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return candidates;
}

bool starts_with_mz(const fs::path& executable) {
    FileDescriptor file(::open(executable.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return false;
    }
    char head[2] = {};
    ssize_t got = 0;
    do {
        got = ::read(file.get(), head, sizeof head);
    } while (got < 0 && errno == EINTR);
    return got == 2 && head[0] == 'M' && head[1] == 'Z';
}

// The thread that waits for a started child, so that it leaves no zombie.
// It is made before the child is, since a thread that cannot be made must
// fail the start while there is still no child to leave behind; it is then
// handed the child, or told there is none.
class Reaper {
public:
    // Throws std::system_error when the thread cannot be made.
    Reaper() {
        std::future<pid_t> child = child_.get_future();
        std::thread([child = std::move(child)]() mutable {
            const pid_t pid = child.get();
            while (pid > 0 && ::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    ~Reaper() {
        if (!handed_) {
            child_.set_value(0);
        }
    }
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    void reap(pid_t child) {
        child_.set_value(child);
        handed_ = true;
    }

private:
    std::promise<pid_t> child_;
    bool handed_ = false;
};

struct ProcessEntry {
    pid_t pid = 0;
    std::string name;
    char state = '?';
    bool kernel_thread = false;
};

constexpr std::string_view game_image_name = "UNDERTALE.exe";

// The process flag the kernel sets on its own threads.
constexpr unsigned long kernel_thread_flag = 0x00200000;

// Reads a file of a few hundred bytes at most in one go: the number of bytes
// read, or -1 when it cannot be read (the process has gone).
ssize_t read_small_file(int folder, const char* path, char* buffer, size_t size) {
    FileDescriptor file(::openat(folder, path, O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return -1;
    }
    ssize_t got = 0;
    do {
        got = ::read(file.get(), buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

// "<folder><pid>/<file>": folder is "" for a path under the open /proc.
struct ProcPath {
    char text[48];
    ProcPath(const char* folder, pid_t pid, const char* file) {
        std::snprintf(text, sizeof text, "%s%d/%s", folder, static_cast<int>(pid), file);
    }
};

// Reads <proc>/<pid>/stat: "<pid> (<name>) <state> <ppid> <pgrp> <session>
// <tty> <tpgid> <flags> ...". The name may hold blanks and parentheses, so
// it ends at the last ")".
std::optional<ProcessEntry> read_process(int proc_folder, const char* folder, pid_t pid) {
    const ProcPath path(folder, pid, "stat");
    char buffer[512];
    const ssize_t got = read_small_file(proc_folder, path.text, buffer, sizeof buffer - 1);
    if (got <= 0) {
        return std::nullopt;
    }
    buffer[got] = '\0';
    const std::string_view text(buffer, static_cast<size_t>(got));
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
        close + 2 >= text.size()) {
        return std::nullopt;
    }
    ProcessEntry process{pid, std::string(text.substr(open + 1, close - open - 1)),
                         text[close + 2]};
    // Five numbers after the state (parent, group, session, terminal and its
    // group), then the flags.
    const char* field = buffer + close + 3;
    for (int skipped = 0; skipped < 5 && *field != '\0'; ++skipped) {
        char* end = nullptr;
        std::strtol(field, &end, 10);
        field = end;
    }
    process.kernel_thread = (std::strtoul(field, nullptr, 10) & kernel_thread_flag) != 0;
    return process;
}

std::optional<ProcessEntry> read_process(pid_t pid) {
    return read_process(AT_FDCWD, "/proc/", pid);
}

// Reads <proc>/<pid>/comm: the same name as stat's, as it is now, without
// the fifty-odd fields the kernel formats for stat.
std::optional<std::string> read_name(int proc_folder, pid_t pid) {
    const ProcPath path("", pid, "comm");
    char buffer[256];
    const ssize_t got = read_small_file(proc_folder, path.text, buffer, sizeof buffer);
    if (got <= 0) {
        return std::nullopt;
    }
    std::string_view name(buffer, static_cast<size_t>(got));
    if (name.ends_with('\n')) {
        name.remove_suffix(1);
    }
    return std::string(name);
}

bool is_dead(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

void write_error_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Each /proc entry's stat is read once, when the entry is new; what it says
// then is kept for as long as /proc shows the same entry for that pid: the
// same number under the same inode, which readdir gives at no cost. A pid
// handed out again belongs to a new entry with an inode of its own, and is
// read afresh.
// - The kernel's own threads have no image and are most of a desktop's
//   list: they are left out, and not read again.
// - An entry that has ended (a zombie) never lives again: left out, not read
//   again.
// - A user process's name changes when it execs or when Wine renames it, so
//   it is read on every listing, from comm, which costs about a third less
//   than stat. Its state matters only when its name holds the game's image
//   name: then stat is read too, so that a game that has ended but is not
//   yet reaped never counts as running. Any other process that ends stays
//   listed until it is reaped.
enum class Seen : unsigned char { user_process, kernel_thread, ended };

struct KnownEntry {
    pid_t pid;
    ino_t inode;
    Seen seen;
};

bool comes_before(const KnownEntry& left, const KnownEntry& right) {
    return left.pid != right.pid ? left.pid < right.pid : left.inode < right.inode;
}

struct KnownEntries {
    std::mutex mutex;
    std::vector<KnownEntry> entries;   // sorted by comes_before
    std::vector<KnownEntry> previous;  // the last listing's, kept for its room
};

KnownEntries& known_entries() {
    static KnownEntries known;
    return known;
}

const KnownEntry* find_entry(const std::vector<KnownEntry>& entries, pid_t pid, ino_t inode) {
    // An inode number of 0 says nothing: such an entry is always read.
    if (inode == 0) {
        return nullptr;
    }
    const KnownEntry key{pid, inode, Seen::user_process};
    const auto found = std::lower_bound(entries.begin(), entries.end(), key, comes_before);
    return found != entries.end() && found->pid == pid && found->inode == inode ? &*found : nullptr;
}

// Every process that has not yet ended, zombies and kernel threads left out
// (see above for a process that ends after it was first seen).
std::vector<ProcessEntry> living_processes() {
    std::vector<ProcessEntry> processes;
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) {
        write_error_line("cannot read the process list: /proc: " + system_message(errno));
        return processes;
    }
    const int proc_folder = ::dirfd(folder);
    KnownEntries& known = known_entries();
    const std::lock_guard lock(known.mutex);
    known.previous.swap(known.entries);
    known.entries.clear();
    const std::vector<KnownEntry>& previous = known.previous;
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
            continue;
        }
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || number <= 0 || number > std::numeric_limits<pid_t>::max()) {
            continue;
        }
        const auto pid = static_cast<pid_t>(number);
        const KnownEntry* before = find_entry(previous, pid, entry->d_ino);
        if (before != nullptr && before->seen != Seen::user_process) {
            known.entries.push_back(*before);
            continue;
        }
        if (before != nullptr) {
            std::optional<std::string> name = read_name(proc_folder, pid);
            if (!name) {
                continue;
            }
            if (name->find(game_image_name) == std::string::npos) {
                known.entries.push_back(*before);
                processes.push_back(ProcessEntry{pid, std::move(*name)});
                continue;
            }
        }
        std::optional<ProcessEntry> process = read_process(proc_folder, "", pid);
        if (!process) {
            continue;
        }
        const Seen seen = process->kernel_thread    ? Seen::kernel_thread
                          : is_dead(process->state) ? Seen::ended
                                                    : Seen::user_process;
        if (entry->d_ino != 0) {
            known.entries.push_back(KnownEntry{pid, entry->d_ino, seen});
        }
        if (seen == Seen::user_process) {
            processes.push_back(std::move(*process));
        }
    }
    ::closedir(folder);
    // readdir lists /proc by rising pid, so this is seldom needed.
    if (!std::is_sorted(known.entries.begin(), known.entries.end(), comes_before)) {
        std::sort(known.entries.begin(), known.entries.end(), comes_before);
    }
    return processes;
}

bool game_still_running(pid_t pid) {
    const auto process = read_process(pid);
    return process && !is_dead(process->state) && process->name == game_image_name;
}

}  // namespace

namespace {

// Why a program could not be started: the error number of the last
// attempt, and the reason to name.
struct StartFailure {
    int error_number = 0;
    std::string reason;
};

StartFailure start_failure(int error_number) {
    return {error_number, system_message(error_number)};
}

// Starts the first of `candidates` that can be run, with `arguments` (null
// ended), in a session of its own, and without waiting: a thread reaps it.
std::expected<void, StartFailure> start_detached(const std::vector<std::string>& candidates,
                                                 const std::vector<char*>& arguments) {
    char** const environment = environ;
    std::optional<Reaper> reaper;
    try {
        reaper.emplace();
    } catch (const std::system_error& error) {
        return std::unexpected(
            StartFailure{0, std::string("no thread to wait for it: ") + error.what()});
    }

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return std::unexpected(start_failure(errno));
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const int error_number = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(start_failure(error_number));
    }
    if (child == 0) {
        // Everything the child needs was prepared before: after fork() in a
        // program with other threads only async-signal-safe calls are
        // allowed. A session of its own, as a program started by the
        // Windows shell would have: a Ctrl+C or hang-up aimed at the
        // launcher's terminal does not end it.
        ::setsid();
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        int error_number = ENOENT;
        bool denied = false;
        for (const std::string& candidate : candidates) {
            ::execve(candidate.c_str(), arguments.data(), environment);
            if (errno == EACCES) {
                denied = true;
            } else if (errno != ENOENT && errno != ENOTDIR) {
                error_number = errno;
                break;
            }
        }
        if (denied && error_number == ENOENT) {
            error_number = EACCES;
        }
        while (::write(report[1], &error_number, sizeof error_number) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }

    ::close(report[1]);
    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(start_failure(exec_error));
    }
    reaper->reap(child);
    return {};
}

}  // namespace

std::expected<void, std::string> start_executable(const fs::path& executable) {
    struct stat status {};
    if (::stat(executable.c_str(), &status) != 0) {
        return std::unexpected(failure_text("cannot start", executable, errno));
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected("cannot start " + executable.string() + ": not a regular file");
    }

    const bool through_wine = starts_with_mz(executable);
    const std::string executable_text = executable.string();
    std::vector<std::string> candidates;
    std::vector<char*> arguments;
    std::string wine_name = "wine";
    if (through_wine) {
        candidates = command_candidates(wine_name);
        arguments = {wine_name.data(), const_cast<char*>(executable_text.c_str()), nullptr};
    } else {
        candidates = {executable_text};
        arguments = {const_cast<char*>(executable_text.c_str()), nullptr};
    }
    if (auto started = start_detached(candidates, arguments); !started) {
        const StartFailure& failure = started.error();
        if (through_wine && failure.error_number == ENOENT) {
            return std::unexpected("cannot start " + executable_text +
                                   " through wine: wine not found");
        }
        return std::unexpected("cannot start " + executable_text +
                               (through_wine ? " through wine: " : ": ") + failure.reason);
    }
    return {};
}

std::expected<void, std::string> show_folder(const fs::path& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return std::unexpected(failure_text("cannot show", folder, errno));
    }
    if (!S_ISDIR(status.st_mode)) {
        return std::unexpected("cannot show " + folder.string() + ": not a folder");
    }
    // The folder is xdg-open's one argument as it is: no shell reads it, so
    // no character of its name means anything but itself. A name that
    // starts with '-' would read as an option: the path is made absolute.
    std::string opener = "xdg-open";
    std::error_code error;
    const std::string folder_text = fs::absolute(folder, error).string();
    if (error) {
        return std::unexpected(failure_text("cannot show", folder, error.value()));
    }
    const std::vector<char*> arguments = {opener.data(), const_cast<char*>(folder_text.c_str()),
                                          nullptr};
    if (auto started = start_detached(command_candidates(opener), arguments); !started) {
        const StartFailure& failure = started.error();
        return std::unexpected(
            "cannot show " + folder_text + ": " +
            (failure.error_number == ENOENT ? std::string("xdg-open not found") : failure.reason));
    }
    return {};
}

std::expected<std::string, std::string> task_list() {
    std::string list;
    for (const ProcessEntry& process : living_processes()) {
        list += process.name;
        list += '\n';
    }
    return list;
}

bool started_game_runs() { return false; }

GameSearch look_for_undertale() {
    GameSearch search;
    if (auto listing = task_list(); listing) {
        search.running = listing->find(game_image_name) != std::string::npos;
    } else {
        search.command_failure = std::move(listing.error());
    }
    return search;
}

std::expected<std::string, KillError> force_kill_undertale() {
    std::vector<pid_t> killed;
    std::optional<KillError> failure;
    for (const ProcessEntry& process : living_processes()) {
        if (process.name != game_image_name) {
            continue;
        }
        if (::kill(process.pid, SIGKILL) == 0) {
            killed.push_back(process.pid);
            write_console_line("SUCCESS: The process with PID " + std::to_string(process.pid) +
                               " has been terminated.");
        } else if (const int error = errno; error != ESRCH) {
            write_error_line("ERROR: The process with PID " + std::to_string(process.pid) +
                             " could not be terminated.");
            write_error_line("Reason: " + system_message(error));
            if (!failure) {
                failure = KillError{"UNDERTALE.exe (PID " + std::to_string(process.pid) +
                                        ") could not be terminated: " + system_message(error),
                                    error == EPERM};
            }
        }
    }
    if (killed.empty() && !failure) {
        write_error_line("ERROR: The process \"UNDERTALE.exe\" not found.");
        return std::string();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::any_of(killed.begin(), killed.end(), game_still_running) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (failure) {
        return std::unexpected(*failure);
    }
    return std::string();
}

}  // namespace platform
