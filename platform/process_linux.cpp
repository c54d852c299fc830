// Starting and finding the game on Linux: a Windows executable is started
// with "wine", the task list is read from /proc, and the kill sends SIGKILL
// and prints what taskkill would.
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

// The process flag the kernel sets on its own threads.
constexpr unsigned long kernel_thread_flag = 0x00200000;

// Reads <proc>/<pid>/stat: "<pid> (<name>) <state> <ppid> <pgrp> <session>
// <tty> <tpgid> <flags> ...". The name may hold blanks and parentheses, so
// it ends at the last ")".
std::optional<ProcessEntry> read_process(int proc_folder, const char* pid_text, pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "%s/stat", pid_text);
    FileDescriptor file(::openat(proc_folder, path, O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return std::nullopt;
    }
    char buffer[512];
    ssize_t got = 0;
    do {
        got = ::read(file.get(), buffer, sizeof buffer - 1);
    } while (got < 0 && errno == EINTR);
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
    return read_process(AT_FDCWD, ("/proc/" + std::to_string(pid)).c_str(), pid);
}

bool is_dead(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

void write_error_line(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// The kernel's own threads are most of a desktop's process list and have no
// image, so they are left out; reading their stat on every pass would be
// most of the list's cost. A kernel thread stays one for as long as it
// lives, so one is not read again while /proc shows the same entry for its
// pid: the same number under the same inode. A pid handed out again belongs
// to a new entry with an inode of its own, and is read.
struct KnownEntry {
    pid_t pid;
    ino_t inode;
    auto operator<=>(const KnownEntry&) const = default;
};

struct KernelThreads {
    std::mutex mutex;
    std::vector<KnownEntry> entries;   // sorted
    std::vector<KnownEntry> previous;  // the last listing's, kept for its room
};

KernelThreads& kernel_threads() {
    static KernelThreads threads;
    return threads;
}

// Every process that has not yet ended, zombies and kernel threads left out.
std::vector<ProcessEntry> living_processes() {
    std::vector<ProcessEntry> processes;
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) {
        write_error_line("cannot read the process list: /proc: " + system_message(errno));
        return processes;
    }
    KernelThreads& known = kernel_threads();
    const std::lock_guard lock(known.mutex);
    known.previous.swap(known.entries);
    known.entries.clear();
    const std::vector<KnownEntry>& previous = known.previous;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || number <= 0) {
            continue;
        }
        const KnownEntry seen{static_cast<pid_t>(number), entry->d_ino};
        // An inode number of 0 says nothing: such an entry is always read.
        if (seen.inode != 0 && std::binary_search(previous.begin(), previous.end(), seen)) {
            known.entries.push_back(seen);
            continue;
        }
        auto process = read_process(::dirfd(folder), entry->d_name, seen.pid);
        if (!process) {
            continue;
        }
        if (process->kernel_thread) {
            known.entries.push_back(seen);
        } else if (!is_dead(process->state)) {
            processes.push_back(std::move(*process));
        }
    }
    ::closedir(folder);
    std::sort(known.entries.begin(), known.entries.end());
    return processes;
}

constexpr std::string_view game_image_name = "UNDERTALE.exe";

bool game_still_running(pid_t pid) {
    const auto process = read_process(pid);
    return process && !is_dead(process->state) && process->name == game_image_name;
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

    // Everything the child needs is prepared here: after fork() in a program
    // with other threads only async-signal-safe calls are allowed.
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
    char** const environment = environ;

    std::optional<Reaper> reaper;
    try {
        reaper.emplace();
    } catch (const std::system_error& error) {
        return std::unexpected("cannot start " + executable_text +
                               ": no thread to wait for it: " + error.what());
    }

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return std::unexpected(failure_text("cannot start", executable, errno));
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const int error_number = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(failure_text("cannot start", executable, error_number));
    }
    if (child == 0) {
        // The game gets a session of its own, as a program started by the
        // Windows shell would: a Ctrl+C or hang-up aimed at the launcher's
        // terminal does not end it.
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
        if (through_wine) {
            return std::unexpected("cannot start " + executable_text + " through wine: " +
                                   (exec_error == ENOENT ? std::string("wine not found")
                                                         : system_message(exec_error)));
        }
        return std::unexpected(failure_text("cannot start", executable, exec_error));
    }
    reaper->reap(child);
    return {};
}

std::string task_list() {
    std::string list;
    for (const ProcessEntry& process : living_processes()) {
        list += process.name;
        list += '\n';
    }
    return list;
}

void force_kill_undertale() {
    std::vector<pid_t> killed;
    for (const ProcessEntry& process : living_processes()) {
        if (process.name != game_image_name) {
            continue;
        }
        if (::kill(process.pid, SIGKILL) == 0) {
            killed.push_back(process.pid);
            write_console_line("SUCCESS: The process with PID " + std::to_string(process.pid) +
                               " has been terminated.");
        } else if (errno != ESRCH) {
            write_error_line("ERROR: The process with PID " + std::to_string(process.pid) +
                             " could not be terminated.");
            write_error_line("Reason: " + system_message(errno));
        }
    }
    if (killed.empty()) {
        write_error_line("ERROR: The process \"UNDERTALE.exe\" not found.");
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::any_of(killed.begin(), killed.end(), game_still_running) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace platform
