// The platform layer on Linux, where the game runs through Wine: the live
// save folder lies inside the Wine prefix, a Windows executable is started
// with "wine", and the task list is read from /proc.
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/platform.h"

// Provides the platform layer for a Linux host where the game runs under Wine. Save folders are
// placed inside the Wine prefix, and a started file whose first two bytes are "MZ" is run through
// the wine command. The process list and process killing come from /proc and signals. Text is
// taken as UTF-8 throughout, so encoding and decoding only validate it, and folder listings are
// sorted by an upper-cased UTF-16 key with a byte tie-break. File writes share helpers that retry
// on EINTR, fsync the data and report close errors, and start_executable prepares everything
// before fork() and uses a Reaper thread, made first, to collect the child.
extern char** environ;

namespace platform {

namespace {

namespace fs = std::filesystem;

// Copies strerror's text into a std::string at once, since the buffer strerror returns may be
// reused by a later call.
std::string system_message(int error_number) { return std::strerror(error_number); }

// Builds messages such as "cannot open <path>: <reason>". Callers that make other calls after the
// failure pass an errno they saved first.
std::string failure_text(std::string_view what, const fs::path& path, int error_number) {
    return std::string(what) + " " + path.string() + ": " + system_message(error_number);
}

// Closes a file descriptor on every path out of a function.
class FileDescriptor {
public:
    // Takes ownership of the descriptor; a negative value means there is none, and nothing is
    // closed.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now, so that a failing close (a late write error) is seen.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Owned copies of passwd fields, which point into a buffer that lives only inside
// current_user_entry.
struct UserEntry {
    std::string name;
    std::string home;
};

// Looks up the effective user with the reentrant call. The buffer starts at the sysconf hint, or
// 1024 when there is none, and doubles on ERANGE while it is below 1 MiB: 1024, 2048, and so on up
// to 1048576. At that size ERANGE is no longer retried and is returned as an error. EINTR simply
// retries.
std::expected<UserEntry, std::string> current_user_entry() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int error_number =
            ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error_number == ERANGE && buffer.size() < (size_t{1} << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error_number == EINTR) {
            continue;
        }
        if (error_number != 0) {
            return std::unexpected("cannot read the user database: " +
                                   system_message(error_number));
        }
        if (found == nullptr) {
            return std::unexpected("no user database entry for user id " +
                                   std::to_string(::geteuid()));
        }
        // Null fields become empty strings; account_name refuses an empty name, and wine_prefix
        // skips an empty home.
        return UserEntry{entry.pw_name != nullptr ? entry.pw_name : "",
                         entry.pw_dir != nullptr ? entry.pw_dir : ""};
    }
}

std::string environment_value(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// WINEPREFIX wins when set and non-empty; otherwise the prefix is <home>/.wine. HOME comes first,
// then the passwd home, then "/", so with neither available the result is "/.wine".
fs::path wine_prefix() {
    const std::string prefix = environment_value("WINEPREFIX");
    if (!prefix.empty()) {
        return prefix;
    }
    std::string home = environment_value("HOME");
    if (home.empty()) {
        if (auto entry = current_user_entry()) {
            home = entry->home;
        }
    }
    if (home.empty()) {
        home = "/";
    }
    return fs::path(home) / ".wine";
}

// The candidates execvp() would try for a bare command name, built before
// fork() so that the child only calls execve().
std::vector<std::string> command_candidates(std::string_view command) {
    // An unset PATH takes the default list, while a PATH that is set but empty stays empty and
    // gives the single candidate "./<command>".
    std::string search = environment_value("PATH");
    if (std::getenv("PATH") == nullptr) {
        search = "/usr/local/bin:/usr/bin:/bin";
    }
    std::vector<std::string> candidates;
    size_t start = 0;
    // Each ':'-separated segment is a folder, and an empty one (leading, trailing or doubled
    // colon) means the current folder. For example, "/usr/bin::/bin" gives "/usr/bin/wine",
    // "./wine" and "/bin/wine".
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

// A file that cannot be opened, or that is shorter than two bytes, counts as not starting with
// "MZ", so it is run directly rather than through wine.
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
        // The future is taken before the thread starts. The thread then blocks in get() until
        // reap() or the destructor sets the value.
        std::future<pid_t> child = child_.get_future();
        std::thread([child = std::move(child)]() mutable {
            const pid_t pid = child.get();
            // A pid of 0 means there is no child, and the thread just ends; otherwise waitpid is
            // retried only on EINTR.
            while (pid > 0 && ::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    // A promise destroyed without a value would make get() throw in the detached thread, and an
    // uncaught exception there ends the program. Setting 0 on every return that never handed over
    // a child lets the thread finish quietly.
    ~Reaper() {
        if (!handed_) {
            child_.set_value(0);
        }
    }
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    // A promise accepts only one value; handed_ stops the destructor from setting a second one.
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
};

// Reads /proc/<pid>/stat: "<pid> (<name>) <state> ...". The name may hold
// blanks and parentheses, so it ends at the last ")".
std::optional<ProcessEntry> read_process(pid_t pid) {
    // Only the first read, of up to 512 bytes, is parsed; the pid, name and state are at the start
    // of the line.
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return std::nullopt;
    }
    char buffer[512];
    ssize_t got = 0;
    do {
        got = ::read(file.get(), buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    // A process that ends between the /proc listing and this read fails to open or reads nothing,
    // and is skipped.
    if (got <= 0) {
        return std::nullopt;
    }
    const std::string_view text(buffer, static_cast<size_t>(got));
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    // Two characters must follow ")": the blank and the state letter. For example, "42 (a) b) S 1"
    // gives the name "a) b" and the state 'S'.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
        close + 2 >= text.size()) {
        return std::nullopt;
    }
    return ProcessEntry{pid, std::string(text.substr(open + 1, close - open - 1)), text[close + 2]};
}

// 'Z' is a zombie and 'X' or 'x' a dead task in the Linux state letters; any other state counts as
// living.
bool is_dead(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// Every process that has not yet ended, zombies left out.
void write_error_line(std::string_view line) {
    // Writes the line and its newline in one fwrite and flushes at once, so the line is not held
    // in stdio's buffer.
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Scans /proc for entries whose name is all digits and keeps those whose stat shows a state that
// is not dead. When /proc cannot be opened, the error goes to stderr and the list is empty, so
// callers see no processes at all.
std::vector<ProcessEntry> living_processes() {
    std::vector<ProcessEntry> processes;
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) {
        write_error_line("cannot read the process list: /proc: " + system_message(errno));
        return processes;
    }
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Skips non-numeric entries such as "self", names with trailing characters such as "12a",
        // and values that are not positive.
        if (end == entry->d_name || *end != '\0' || pid <= 0) {
            continue;
        }
        if (auto process = read_process(static_cast<pid_t>(pid));
            process && !is_dead(process->state)) {
            processes.push_back(std::move(*process));
        }
    }
    ::closedir(folder);
    return processes;
}

// The name compared against the stat name of every process when finding or killing the game.
constexpr std::string_view game_image_name = "UNDERTALE.exe";

// Requires the name as well as the pid to match, so a pid that was reused by another program does
// not count as the game.
bool game_still_running(pid_t pid) {
    const auto process = read_process(pid);
    return process && !is_dead(process->state) && process->name == game_image_name;
}

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
size_t utf8_sequence_length(std::string_view text, char32_t* code_point) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        *code_point = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is invalid, and no byte past the end is read.
    if (text.size() < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(i) & 0x3F);
    }
    // Refuses overlong forms and surrogates: E0 80 80 decodes to 0, which is below 0x800, and ED
    // A0 80 decodes to 0xD800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code_point = value;
    return length;
}

// The offset of the first byte that is not valid UTF-8, if any.
std::optional<size_t> first_invalid_utf8(std::string_view text) {
    // Advances by each valid sequence's length, so the offset reported is where the bad sequence
    // starts. For "a\xC3(" it is 1, because '(' is not a continuation byte.
    size_t offset = 0;
    while (offset < text.size()) {
        char32_t ignored = 0;
        const size_t length = utf8_sequence_length(text.substr(offset), &ignored);
        if (length == 0) {
            return offset;
        }
        offset += length;
    }
    return std::nullopt;
}

// Returns an unchanged copy of valid text; otherwise an error naming the offset of the first bad
// byte.
std::expected<std::string, std::string> validated_utf8(std::string_view text) {
    if (const auto offset = first_invalid_utf8(text)) {
        return std::unexpected("the text is not valid UTF-8 (byte " + std::to_string(*offset) +
                               ")");
    }
    return std::string(text);
}

// Simple upper-casing for the scripts store names mostly use, in case the
// C.UTF-8 locale is missing: ASCII, Latin-1 and Latin Extended-A.
char32_t upper_case_by_table(char32_t c) {
    // ASCII and Latin-1 small letters lie 0x20 above their capitals, so 0xE9 becomes 0xC9. 0xF7,
    // the division sign, is left out.
    if ((c >= U'a' && c <= U'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return c - 0x20;
    }
    // The capitals of 0xFF and 0xB5 lie outside Latin-1, so they are mapped one by one.
    if (c == 0xFF) {
        return 0x178;
    }
    if (c == 0xB5) {
        return 0x39C;
    }
    if (c == 0x131) {
        return U'I';
    }
    if (c == 0x17F) {
        return U'S';
    }
    // In 0x100–0x137 and 0x14A–0x177 the capital is the even member of each pair, so 0x101 becomes
    // 0x100. In 0x139–0x148 and 0x179–0x17E it is the odd member, so 0x13A becomes 0x139. 0x138,
    // 0x149 and 0x178 fall in no range and stay unchanged.
    const bool odd = (c & 1) != 0;
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
        return odd ? c - 1 : c;
    }
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
        return odd ? c : c - 1;
    }
    return c;
}

char32_t upper_case(char32_t c) {
    // The locale is created once, on the first call, and kept for the program's life. If newlocale
    // fails it returns a null locale_t, and every call then uses the table.
    static const locale_t utf8_locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8_locale != locale_t{}) {
        return static_cast<char32_t>(::towupper_l(static_cast<wint_t>(c), utf8_locale));
    }
    return upper_case_by_table(c);
}

// The key NTFS orders names by: UTF-16 code units after upper-casing. A byte
// that is not valid UTF-8 counts as U+FFFD; the tie-break on bytes settles it.
// Appended to `key`; ASCII, most names, needs no case table.
void append_listing_key(std::string_view name, std::u16string& key) {
    size_t offset = 0;
    while (offset < name.size()) {
        const auto byte = static_cast<unsigned char>(name[offset]);
        // ASCII needs only a-z moved down by 0x20, with no decoding and no locale.
        if (byte < 0x80) {
            key.push_back(static_cast<char16_t>(byte >= 'a' && byte <= 'z' ? byte - 0x20 : byte));
            ++offset;
            continue;
        }
        char32_t c = 0;
        size_t length = utf8_sequence_length(name.substr(offset), &c);
        // Each bad byte stands for one U+FFFD and the scan moves on by a single byte, so
        // "\xFF\xFE" gives two U+FFFD units.
        if (length == 0) {
            c = 0xFFFD;
            length = 1;
        }
        offset += length;
        // BMP code points are upper-cased into one unit; code points above it become a surrogate
        // pair without case mapping. For example, U+1F600 gives v = 0xF600, then 0xD83D and
        // 0xDE00.
        if (c < 0x10000) {
            key.push_back(static_cast<char16_t>(upper_case(c)));
        } else {
            const char32_t v = c - 0x10000;
            key.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            key.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
}

// file_time_type counts nanoseconds in 64 bits from the file clock's epoch;
// a time it cannot hold is refused rather than wrapped.
std::expected<fs::file_time_type, std::string> file_time_from(const timespec& time) {
    using namespace std::chrono;
    // The seconds are converted through file_clock::from_sys and checked before the nanoseconds
    // are added. Keeping one second below the maximum leaves room for tv_nsec, which is always
    // below one second.
    const auto sys_seconds = sys_time<seconds>(seconds(time.tv_sec));
    const auto file_seconds = file_clock::from_sys(sys_seconds);
    constexpr auto limit = duration_cast<seconds>(fs::file_time_type::duration::max()) - seconds(1);
    const auto since_epoch = file_seconds.time_since_epoch();
    if (since_epoch > limit || since_epoch < -limit) {
        return std::unexpected(std::string("the time lies outside the range a file time holds"));
    }
    return fs::file_time_type(duration_cast<fs::file_time_type::duration>(since_epoch) +
                              nanoseconds(time.tv_nsec));
}

timespec timespec_from(fs::file_time_type time) {
    using namespace std::chrono;
    // floor, unlike truncation, keeps tv_nsec in [0, 1e9) for times before the epoch. For example,
    // -0.25 s gives tv_sec -1 and tv_nsec 750000000.
    const auto sys = file_clock::to_sys(time);
    const auto whole = floor<seconds>(sys);
    timespec result{};
    result.tv_sec = static_cast<time_t>(whole.time_since_epoch().count());
    result.tv_nsec = static_cast<long>(duration_cast<nanoseconds>(sys - whole).count());
    return result;
}

std::expected<void, std::string> write_all(int fd, const char* data, size_t size,
                                           const fs::path& destination) {
    // write() may accept fewer bytes than asked, so the loop advances and retries until all are
    // written. EINTR retries; any other error is returned with the destination's name.
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(failure_text("cannot write", destination, errno));
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return {};
}

std::expected<void, std::string> sync_and_close(FileDescriptor& file, const fs::path& destination) {
    // fsync comes first so that success means the data reached storage. If it fails, the
    // destructor still closes the descriptor.
    if (::fsync(file.get()) != 0) {
        return std::unexpected(failure_text("cannot flush", destination, errno));
    }
    // A close error is reported too, since some file systems return late write errors only from
    // close.
    if (file.close() != 0) {
        return std::unexpected(failure_text("cannot close", destination, errno));
    }
    return {};
}

}  // namespace

// The name comes from the passwd entry of the effective user, not from the environment. Lookup
// errors pass through unchanged.
std::expected<std::string, std::string> account_name() {
    auto entry = current_user_entry();
    if (!entry) {
        return std::unexpected(entry.error());
    }
    if (entry->name.empty()) {
        return std::unexpected(std::string("the user database holds no name for this account"));
    }
    return entry->name;
}

// The account is joined as given, with no check. For example, HOME=/home/player with no WINEPREFIX
// and account "player" gives /home/player/.wine/drive_c/users/player/AppData/Local/UNDERTALE.
fs::path live_save_folder(std::string_view account) {
    return wine_prefix() / "drive_c" / "users" / fs::path(std::string(account)) / "AppData" /
           "Local" / "UNDERTALE";
}

std::expected<void, std::string> start_executable(const fs::path& executable) {
    struct stat status {};
    // stat follows links, so a link to a regular file is accepted; only regular files pass the
    // next check.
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
    // A Windows executable is run as "wine <path>", with wine searched along PATH. Anything else
    // is run from the path exactly as given, with no PATH search.
    if (through_wine) {
        candidates = command_candidates(wine_name);
        // The argument array points into wine_name and executable_text, which live in this frame
        // until after fork. execve wants char*, hence the const_cast.
        arguments = {wine_name.data(), const_cast<char*>(executable_text.c_str()), nullptr};
    } else {
        candidates = {executable_text};
        arguments = {const_cast<char*>(executable_text.c_str()), nullptr};
    }
    char** const environment = environ;

    // The Reaper is made before the pipe and fork(), so a thread failure leaves nothing to undo.
    // On any later return without reap(), its destructor releases the thread.
    std::optional<Reaper> reaper;
    try {
        reaper.emplace();
    } catch (const std::system_error& error) {
        return std::unexpected("cannot start " + executable_text +
                               ": no thread to wait for it: " + error.what());
    }

    int report[2];
    // The pipe is close-on-exec: a successful execve closes the child's write end, so the parent's
    // read sees end of file. A failed exec writes its errno into the pipe first.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return std::unexpected(failure_text("cannot start", executable, errno));
    }
    const pid_t child = ::fork();
    if (child < 0) {
        // errno is saved before the close calls can change it.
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
        // The child inherits the launcher's signal mask through fork and exec, so it is cleared
        // for the game.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // As with execvp, candidates are tried past ENOENT, ENOTDIR and EACCES, and any other
        // error stops the search. For example, if the first candidate gives EACCES and the rest
        // ENOENT, EACCES is reported.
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
        // The errno is reported through the pipe (retried on EINTR), and _exit ends the child
        // without running exit handlers or flushing stdio buffers copied from the parent.
        while (::write(report[1], &error_number, sizeof error_number) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }

    ::close(report[1]);
    // Blocks until the exec succeeds (end of file, 0 bytes) or the child reports a failure.
    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // The child has failed and is exiting, so it is reaped here. The Reaper was never handed a
    // child and lets its thread go on return.
    if (got > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        // ENOENT through wine means no folder on PATH held a wine command.
        if (through_wine) {
            return std::unexpected("cannot start " + executable_text + " through wine: " +
                                   (exec_error == ENOENT ? std::string("wine not found")
                                                         : system_message(exec_error)));
        }
        return std::unexpected(failure_text("cannot start", executable, exec_error));
    }
    // The launcher does not wait for the game; the Reaper thread collects it when it ends.
    reaper->reap(child);
    return {};
}

std::string task_list() {
    // One name per line, in /proc directory order; the result is empty when /proc cannot be read.
    std::string list;
    for (const ProcessEntry& process : living_processes()) {
        list += process.name;
        list += '\n';
    }
    return list;
}

// Sends SIGKILL to every living process named as the game and prints a line for each result. ESRCH
// means the process ended after it was listed, so it is skipped silently. When no kill succeeded,
// including when all failed for other reasons, the not-found error is printed.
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
    // Polls every 10 ms, for up to 2 seconds, until no killed pid is still the game, so the
    // function returns once they are gone or the time is up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::any_of(killed.begin(), killed.end(), game_still_running) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void write_console_line(std::string_view utf8_line) {
    std::string text(utf8_line);
    text += '\n';
    // Whatever others wrote through stdio goes out first; the line itself is
    // written past stdio so that a failed write leaves nothing buffered.
    std::fflush(stdout);
    // A console that went away must not end the program with SIGPIPE: the
    // signal is held back for this thread and the one the write raised is
    // taken off again.
    sigset_t pipe_signal;
    sigset_t previous;
    sigset_t pending_before;
    ::sigemptyset(&pipe_signal);
    ::sigaddset(&pipe_signal, SIGPIPE);
    ::sigpending(&pending_before);
    // Notes whether SIGPIPE was already pending, so that only a signal raised by this write is
    // consumed and an earlier one is left alone.
    const bool was_pending = ::sigismember(&pending_before, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    const char* data = text.data();
    size_t size = text.size();
    // Loops over partial writes. A zero or failed write ends the loop, dropping the rest of the
    // line with no error reported.
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // With SIGPIPE blocked, EPIPE leaves the signal pending for this thread. sigtimedwait
            // with a zero timeout takes it without waiting, so it is not delivered when the old
            // mask is restored.
            if (written < 0 && errno == EPIPE && !was_pending) {
                const timespec no_wait{};
                while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
                }
            }
            break;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

std::string_view line_ending() { return "\n"; }

bool representable_in_default_encoding(std::string_view utf8) {
    // The default encoding here is UTF-8, so only invalid UTF-8 cannot be represented.
    return !first_invalid_utf8(utf8).has_value();
}

std::expected<std::string, std::string> encode_default_text(std::string_view utf8) {
    // Encoding and decoding are both identity copies of validated UTF-8.
    return validated_utf8(utf8);
}

std::expected<std::string, std::string> decode_default_text(std::string_view bytes) {
    return validated_utf8(bytes);
}

bool names_ignore_case() { return false; }

bool names_drop_trailing_dots() { return false; }

bool is_link(const std::filesystem::path& path) {
    std::error_code ignored;
    // Any error, a missing path included, makes symlink_status report a type that is not a link,
    // so the result is false.
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored));
}

// Sorts in place by the upper-cased UTF-16 key, then by raw bytes. For example, "b", "A", "a" have
// keys "B", "A", "A"; the tie between "A" and "a" goes to 0x41 before 0x61, giving A, a, b.
void arrange_listing(std::vector<std::string>& names) {
    // Every key in one buffer: a name's UTF-16 key has no more units than
    // the name has bytes.
    size_t bytes = 0;
    for (const std::string& name : names) {
        bytes += name.size();
    }
    std::u16string keys;
    keys.reserve(bytes);
    // Each slice is the offset and length of one name's key in keys, so each key is built once
    // rather than on every comparison.
    std::vector<std::pair<size_t, size_t>> slices;
    slices.reserve(names.size());
    for (const std::string& name : names) {
        const size_t start = keys.size();
        append_listing_key(name, keys);
        slices.emplace_back(start, keys.size() - start);
    }
    const auto key = [&](size_t i) {
        return std::u16string_view(keys).substr(slices[i].first, slices[i].second);
    };
    // Indices are sorted instead of strings, and the names are then moved into place.
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // Names differ, so the bytes settle every tie and the order is total.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int compared = key(a).compare(key(b));
        return compared != 0 ? compared < 0 : names[a] < names[b];
    });
    std::vector<std::string> arranged;
    arranged.reserve(names.size());
    for (const size_t i : order) {
        arranged.push_back(std::move(names[i]));
    }
    names.swap(arranged);
}

std::expected<std::vector<std::string>, std::string> list_sub_folders(const fs::path& folder) {
    // O_DIRECTORY makes a path that is not a folder fail here with ENOTDIR.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::unexpected(failure_text("cannot list", folder, errno));
    }
    // On success fdopendir takes over the descriptor, and closedir later closes it; on failure it
    // stays with this code to close.
    DIR* entries = ::fdopendir(descriptor);
    if (entries == nullptr) {
        const int error_number = errno;
        ::close(descriptor);
        return std::unexpected(failure_text("cannot list", folder, error_number));
    }
    std::vector<std::string> names;
    int error_number = 0;
    for (;;) {
        // errno is cleared so that a null from readdir separates the end of the listing (errno 0)
        // from a read error.
        errno = 0;
        const dirent* entry = ::readdir(entries);
        if (entry == nullptr) {
            error_number = errno;
            break;
        }
        const char* name = entry->d_name;
        // Skips exactly "." and ".."; other names starting with a dot are kept.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        // The kind comes with the entry on most file systems; a link is
        // followed, and a file system that does not give it is asked.
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            // Flag 0 follows links, so a link to a folder counts as a folder. A broken link or a
            // failed fstatat counts as not a folder.
            is_folder = ::fstatat(descriptor, name, &status, 0) == 0 && S_ISDIR(status.st_mode);
        }
        if (is_folder) {
            names.emplace_back(name);
        }
    }
    ::closedir(entries);
    if (error_number != 0) {
        return std::unexpected(failure_text("cannot list", folder, error_number));
    }
    return names;
}

std::expected<FileTimes, std::string> read_file_times(const fs::path& path) {
    struct stat status {};
    // stat follows links, so the times read are those of the target.
    if (::stat(path.c_str(), &status) != 0) {
        return std::unexpected(failure_text("cannot read the times of", path, errno));
    }
    auto access = file_time_from(status.st_atim);
    auto modification = file_time_from(status.st_mtim);
    if (!access || !modification) {
        // If both conversions fail, the access time's error is the one reported.
        return std::unexpected("cannot read the times of " + path.string() + ": " +
                               (access ? modification.error() : access.error()));
    }
    return FileTimes{*access, *modification};
}

std::expected<void, std::string> write_file_times(const fs::path& path, const FileTimes& times) {
    // utimensat takes the access time first and the modification time second. Flag 0 makes it
    // follow links.
    const timespec values[2] = {timespec_from(times.access), timespec_from(times.modification)};
    if (::utimensat(AT_FDCWD, path.c_str(), values, 0) != 0) {
        return std::unexpected(failure_text("cannot set the times of", path, errno));
    }
    return {};
}

std::expected<void, std::string> copy_file_contents(const fs::path& source,
                                                    const fs::path& destination) {
    FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input.valid()) {
        return std::unexpected(failure_text("cannot open", source, errno));
    }
    struct stat source_status {};
    if (::fstat(input.get(), &source_status) != 0) {
        return std::unexpected(failure_text("cannot read", source, errno));
    }
    // Opening a folder read-only succeeds, so a folder source is refused here with EISDIR.
    if (S_ISDIR(source_status.st_mode)) {
        return std::unexpected(failure_text("cannot read", source, EISDIR));
    }
    // Opened without O_TRUNC and emptied only once it is known not to be the
    // source itself (the same file under another name or through a link).
    FileDescriptor output(::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!output.valid()) {
        return std::unexpected(failure_text("cannot create", destination, errno));
    }
    struct stat destination_status {};
    if (::fstat(output.get(), &destination_status) != 0) {
        return std::unexpected(failure_text("cannot write", destination, errno));
    }
    // The same device and inode means the same file; emptying it would destroy the source before
    // it is read.
    if (destination_status.st_dev == source_status.st_dev &&
        destination_status.st_ino == source_status.st_ino) {
        return std::unexpected("cannot copy " + source.string() + " onto " + destination.string() +
                               ": they are the same file");
    }
    if (::ftruncate(output.get(), 0) != 0) {
        return std::unexpected(failure_text("cannot empty", destination, errno));
    }

    // copy_file_range() where the file systems allow it; read() and write()
    // then finish the job from wherever it stopped. They also meet any error
    // it gave up on, and files whose size the kernel reports as zero.
    for (;;) {
        // Copies chunks of up to 1 GiB at both file offsets, which advance. The loop stops at 0 or
        // at any error other than EINTR, and that error is not reported here.
        const ssize_t copied =
            ::copy_file_range(input.get(), nullptr, output.get(), nullptr, size_t{1} << 30, 0);
        if (copied <= 0 && !(copied < 0 && errno == EINTR)) {
            break;
        }
    }
    // A 128 KiB buffer; reading continues from the input offset where copy_file_range stopped.
    std::vector<char> buffer(size_t{1} << 17);
    for (;;) {
        const ssize_t got = ::read(input.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(failure_text("cannot read", source, errno));
        }
        if (got == 0) {
            break;
        }
        if (auto written =
                write_all(output.get(), buffer.data(), static_cast<size_t>(got), destination);
            !written) {
            return written;
        }
    }
    return sync_and_close(output, destination);
}

// O_TRUNC empties an existing destination at open; every byte is then written and fsync'd before
// close.
std::expected<void, std::string> write_file_durably(const fs::path& destination,
                                                    std::string_view bytes) {
    FileDescriptor output(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!output.valid()) {
        return std::unexpected(failure_text("cannot create", destination, errno));
    }
    if (auto written = write_all(output.get(), bytes.data(), bytes.size(), destination); !written) {
        return written;
    }
    return sync_and_close(output, destination);
}

// fsync on a folder makes the entries created or renamed in it durable. EINVAL and EROFS are
// tolerated as file systems that cannot do this.
std::expected<void, std::string> flush_folder(const fs::path& folder) {
    FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.valid()) {
        return std::unexpected(failure_text("cannot open the folder", folder, errno));
    }
    // Some file systems cannot flush a folder; that is no failure of ours.
    if (::fsync(handle.get()) != 0 && errno != EINVAL && errno != EROFS) {
        return std::unexpected(failure_text("cannot flush the folder", folder, errno));
    }
    return {};
}

}  // namespace platform
