// Starting and finding the game on Windows: the game is started through the
// shell's open action, its process handle kept; "tasklist" and "taskkill"
// run through the system shell, each within a time limit, and where one
// fails (a policy that blocks cmd or tasklist, a game out of the launcher's
// reach) the system is asked itself: a Toolhelp snapshot of this session's
// processes, TerminateProcess. A folder is shown by the shell's open action.
#include "platform/win32_support.h"
// These need <windows.h> (from the line above) above them.
#include <objbase.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/process_faults.h"
#include "platform/step_probe.h"
#include "platform/task_listing.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using win32::Handle;
using win32::share_all;
using win32::system_message;
using win32::text_of;
using win32::utf8_from_wide;

// The working folder of the shell's commands: the system's own folder, not
// the launcher folder. A shell that looks in its working folder before PATH
// (Wine's does, whatever the environment says) then finds the system's
// tasklist there, and cmd does not complain every pass of a launcher folder
// on a network share, which it cannot take as its working folder.
std::optional<std::wstring> system_folder() {
    wchar_t buffer[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return std::nullopt;
    }
    return std::wstring(buffer, length);
}

// The system shell, as the C runtime's system() finds it.
std::wstring system_shell() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"ComSpec", buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        return std::wstring(buffer, length);
    }
    if (const auto folder = system_folder()) {
        return *folder + L"\\cmd.exe";
    }
    return L"cmd.exe";
}

// The name of an entry "NAME=value" of an environment block; the entries
// of the drives' working folders ("=C:=C:\...") begin with their "=".
std::wstring_view variable_name(std::wstring_view entry) {
    const size_t equals = entry.find(L'=', 1);
    return entry.substr(0, equals == std::wstring_view::npos ? entry.size() : equals);
}

bool same_name(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment with NoDefaultCurrentDirectoryInExePath set, as
// a block for CreateProcessW: cmd then looks for "tasklist" and "taskkill"
// on PATH alone and never runs a tasklist.bat or taskkill.exe that lies in
// its working folder. The block stays sorted by name without regard to
// case, as Windows keeps it.
std::wstring environment_for_the_shell() {
    constexpr std::wstring_view variable = L"NoDefaultCurrentDirectoryInExePath";
    std::vector<std::wstring> entries;
    if (wchar_t* block = ::GetEnvironmentStringsW(); block != nullptr) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            entries.emplace_back(entry);
        }
        ::FreeEnvironmentStringsW(block);
    }
    // Its presence counts, not its value.
    const bool present = std::any_of(entries.begin(), entries.end(), [&](const std::wstring& e) {
        return same_name(variable_name(e), variable);
    });
    if (!present) {
        const auto place = std::find_if(entries.begin(), entries.end(), [&](const std::wstring& e) {
            const std::wstring_view name = variable_name(e);
            return ::CompareStringOrdinal(name.data(), static_cast<int>(name.size()),
                                          variable.data(), static_cast<int>(variable.size()),
                                          TRUE) == CSTR_GREATER_THAN;
        });
        entries.insert(place, std::wstring(variable) + L"=1");
    }
    std::wstring joined;
    for (const std::wstring& entry : entries) {
        joined += entry;
        joined += L'\0';
    }
    joined += L'\0';
    return joined;
}

// Whether this process is attached to a console, with a window or without.
// Neither GetConsoleWindow() nor the standard handles tell: a console has no
// window when its program was started hidden, by a parent that gave it
// CREATE_NO_WINDOW (a scheduler, another launcher), and the standard handles
// are files or pipes whenever the output is sent there, console or not.
// GetConsoleProcessList() fails only when there is no console at all, as
// under Wine for a program started from a Unix shell without a terminal.
bool has_console() {
    DWORD process = 0;
    return ::GetConsoleProcessList(&process, 1) != 0;
}

// How long a command of the shell may take, its output included, before it
// is ended; "tasklist" takes well under a second.
constexpr DWORD shell_time_limit_ms = 10000;

// The read end of a pipe for a child's output, read without blocking this
// process: a named pipe, since an anonymous pipe knows no overlapped read,
// and a read that blocks lasts for as long as any process holds the other
// end, however long the child itself takes.
class OutputPipe {
public:
    OutputPipe() = default;
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;
    // A read must not outlive the buffer and the OVERLAPPED it writes to.
    ~OutputPipe() { cancel(); }

    // Makes the pipe; gives the write end, inheritable, for the child.
    std::expected<Handle, DWORD> open() {
        static std::atomic<unsigned> serial{0};
        const std::wstring name = L"\\\\.\\pipe\\fennowick-" +
                                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++serial);
        pipe_ = Handle(::CreateNamedPipeW(
            name.c_str(),
            PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, sizeof buffer_, 0, nullptr));
        if (!pipe_.valid()) {
            return std::unexpected(::GetLastError());
        }
        event_ = Handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event_.valid()) {
            return std::unexpected(::GetLastError());
        }
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        Handle writer(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!writer.valid()) {
            return std::unexpected(::GetLastError());
        }
        return writer;
    }

    // Reads until a read has to wait (its event then tells when it is done)
    // or every writer has closed its end.
    void read_on() {
        while (!ended_) {
            overlapped_ = OVERLAPPED{};
            overlapped_.hEvent = event_.get();
            if (::ReadFile(pipe_.get(), buffer_, sizeof buffer_, nullptr, &overlapped_)) {
                take_result();
            } else if (::GetLastError() == ERROR_IO_PENDING) {
                pending_ = true;
                return;
            } else {
                // ERROR_BROKEN_PIPE once the last writer has gone: the
                // output is whole. Any other failure ends the reading too.
                ended_ = true;
            }
        }
    }

    // After the event: keeps what the read brought and reads on.
    void completed() {
        pending_ = false;
        take_result();
        read_on();
    }

    void cancel() {
        if (pending_) {
            ::CancelIoEx(pipe_.get(), &overlapped_);
            DWORD got = 0;
            ::GetOverlappedResult(pipe_.get(), &overlapped_, &got, TRUE);
            pending_ = false;
        }
    }

    bool ended() const { return ended_; }
    HANDLE event() const { return event_.get(); }
    const std::string& bytes() const { return bytes_; }

private:
    void take_result() {
        DWORD got = 0;
        // As for a read that fails at once.
        if (!::GetOverlappedResult(pipe_.get(), &overlapped_, &got, FALSE)) {
            ended_ = true;
            return;
        }
        bytes_.append(buffer_, got);
    }

    Handle pipe_;
    Handle event_;
    OVERLAPPED overlapped_{};
    char buffer_[4096];
    std::string bytes_;
    bool pending_ = false;
    bool ended_ = false;
};

// Only one child is being set up at a time, so that no child inherits the
// pipe of another and keeps it open past that one's end.
std::mutex child_mutex;

struct ShellOutput {
    std::string output;  // bytes, in the console's code page
    std::string errors;  // empty when the errors went with the output
    DWORD exit_code = 0;
};

enum class Errors { apart, with_output };

// Runs "<shell> /D /c <command>" and reads its output and error output
// through pipes of their own. /D keeps the shell from running the user's
// AutoRun commands (Conda and other tools put some in the registry) before
// the command. The shell shares this process's console when there is one,
// so that no console is made for it; only a process without any console
// gives it CREATE_NO_WINDOW, which makes one without a window (without the
// flag Windows would open a console window every pass). Its own process
// group keeps a Ctrl+C meant for the launcher from cutting the command
// short. The shell and whatever it starts are ended when the command and
// its output take longer than the time limit, and the call fails then.
std::expected<ShellOutput, std::string> run_through_shell(std::wstring_view name,
                                                          std::wstring_view arguments,
                                                          Errors errors) {
    const std::string name_text = utf8_from_wide(name);
    std::optional<probe::Timed> part;
    part.emplace("shell: pipes and CreateProcessW");
    OutputPipe output;
    OutputPipe error_output;
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (job.valid()) {
        // Nothing the command started outlives this call.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                  sizeof limits);
    }
    std::wstring line = L"\"" + system_shell() + L"\" /D /c " + std::wstring(name);
    if (!arguments.empty()) {
        line += L" " + std::wstring(arguments);
    }
    std::wstring environment = environment_for_the_shell();
    const std::optional<std::wstring> folder = system_folder();
    PROCESS_INFORMATION process{};
    {
        const std::scoped_lock lock(child_mutex);
        auto output_end = output.open();
        if (!output_end) {
            return std::unexpected("cannot run " + name_text + ": no pipe for its output: " +
                                   system_message(output_end.error()));
        }
        Handle error_end;
        if (errors == Errors::apart) {
            auto opened = error_output.open();
            if (!opened) {
                return std::unexpected("cannot run " + name_text + ": no pipe for its errors: " +
                                       system_message(opened.error()));
            }
            error_end = std::move(*opened);
        }
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        // Nothing to read for the commands, and nothing that could wait for
        // a console's input.
        Handle input(
            ::CreateFileW(L"NUL", GENERIC_READ, share_all, &inherit, OPEN_EXISTING, 0, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input.get();
        startup.hStdOutput = output_end->get();
        startup.hStdError = errors == Errors::apart ? error_end.get() : output_end->get();
        const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP |
                            CREATE_SUSPENDED | (has_console() ? 0 : CREATE_NO_WINDOW);
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                              environment.data(), folder ? folder->c_str() : nullptr, &startup,
                              &process)) {
            return std::unexpected("cannot run " + name_text + ": " +
                                   system_message(::GetLastError()));
        }
        // The ends in this process close here, while the lock is held: the
        // pipes end when the child and what it started are done.
    }
    const Handle child(process.hProcess);
    const Handle thread(process.hThread);
    // Where the system allows no job inside the one this process is in
    // (Windows 7), the shell alone is ended.
    if (job.valid() && !::AssignProcessToJobObject(job.get(), child.get())) {
        job.reset();
    }
    ::ResumeThread(thread.get());

    part.emplace("shell: reading its output");
    const ULONGLONG deadline = ::GetTickCount64() + shell_time_limit_ms;
    const auto left_ms = [&]() -> DWORD {
        const ULONGLONG now = ::GetTickCount64();
        return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    };
    OutputPipe* pipes[] = {&output, errors == Errors::apart ? &error_output : nullptr};
    bool in_time = true;
    for (OutputPipe* pipe : pipes) {
        if (pipe != nullptr) {
            pipe->read_on();
        }
    }
    for (;;) {
        HANDLE events[2];
        OutputPipe* waiting[2];
        DWORD count = 0;
        for (OutputPipe* pipe : pipes) {
            if (pipe != nullptr && !pipe->ended()) {
                events[count] = pipe->event();
                waiting[count++] = pipe;
            }
        }
        if (count == 0) {
            break;
        }
        const DWORD woken = ::WaitForMultipleObjects(count, events, FALSE, left_ms());
        if (woken >= WAIT_OBJECT_0 + count) {
            in_time = false;
            break;
        }
        waiting[woken - WAIT_OBJECT_0]->completed();
    }
    part.emplace("shell: waiting for its end");
    if (in_time && ::WaitForSingleObject(child.get(), left_ms()) != WAIT_OBJECT_0) {
        in_time = false;
    }
    if (!in_time) {
        if (job.valid()) {
            ::TerminateJobObject(job.get(), 1);
        } else {
            ::TerminateProcess(child.get(), 1);
        }
        output.cancel();
        error_output.cancel();
        return std::unexpected(name_text + " did not finish within " +
                               std::to_string(shell_time_limit_ms / 1000) + " s and was ended");
    }
    DWORD exit_code = 0;
    if (!::GetExitCodeProcess(child.get(), &exit_code)) {
        return std::unexpected("cannot read the exit code of " + name_text + ": " +
                               system_message(::GetLastError()));
    }
    return ShellOutput{output.bytes(), error_output.bytes(), exit_code};
}

// Text from a console program's output: in the console's output code page
// when there is a console, else the OEM code page. Never fails: bytes the
// code page does not define become its default character.
std::string utf8_from_console_bytes(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    UINT code_page = ::GetConsoleOutputCP();
    if (code_page == 0) {
        code_page = CP_OEMCP;
    }
    const int size = static_cast<int>(bytes.size());
    int length = ::MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        code_page = CP_ACP;
        length = ::MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
    }
    if (length <= 0) {
        // No code page takes it: keep the ASCII bytes, which is all a search
        // of the list looks for.
        std::string ascii(bytes);
        for (char& c : ascii) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                c = '?';
            }
        }
        return ascii;
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), length);
    return utf8_from_wide(wide);
}

// Writes a command's output to the console line by line.
void write_console_lines(std::string_view bytes) {
    std::string text = utf8_from_console_bytes(bytes);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') {
            --stop;
        }
        write_console_line(std::string_view(text).substr(start, stop - start));
        start = end + 1;
    }
}

std::string shell_execute_reason(INT_PTR code) {
    switch (code) {
        case 0:
            return "the system is out of memory or resources";
        case SE_ERR_ASSOCINCOMPLETE:
        case SE_ERR_NOASSOC:
            return "no application is associated with this file";
        case SE_ERR_DDEBUSY:
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDETIMEOUT:
            return "the DDE transaction failed";
        case SE_ERR_DLLNOTFOUND:
            return "a library it needs was not found";
        case SE_ERR_SHARE:
            return "a sharing violation occurred";
        default:
            // The remaining codes are Win32 error codes.
            return system_message(static_cast<DWORD>(code));
    }
}

// Some shell extensions need COM on the calling thread; a thread that has it
// already (the GUI thread under Qt) keeps its own.
class ComForThisCall {
public:
    ComForThisCall()
        : initialized_(SUCCEEDED(
              ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ~ComForThisCall() {
        if (initialized_) {
            ::CoUninitialize();
        }
    }
    ComForThisCall(const ComForThisCall&) = delete;
    ComForThisCall& operator=(const ComForThisCall&) = delete;

private:
    bool initialized_;
};

// The game start_executable started last, while its handle is kept.
std::mutex started_mutex;
Handle started_game;

// The shell's open action on `path`, as a double-click in Explorer does it;
// a failure reads "cannot <what> <path>: <reason>". The started process's
// handle, where the system gives one and `keep` asks for it, replaces the
// one kept before.
std::expected<void, std::string> open_through_shell(const fs::path& path, std::string_view what,
                                                    bool keep) {
    const ComForThisCall com;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = keep ? SEE_MASK_NOCLOSEPROCESS : 0;
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    // No arguments and no folder: a program inherits the working directory.
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) {
        const DWORD error = ::GetLastError();
        const auto code = reinterpret_cast<INT_PTR>(info.hInstApp);
        return std::unexpected(
            "cannot " + std::string(what) + " " + text_of(path) + ": " +
            (code > 0 && code <= 32 ? shell_execute_reason(code) : system_message(error)));
    }
    if (keep) {
        const std::scoped_lock lock(started_mutex);
        started_game = Handle(info.hProcess);
    }
    return {};
}

constexpr std::wstring_view game_image = L"UNDERTALE.exe";

std::optional<DWORD> own_session() {
    DWORD session = 0;
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) {
        return std::nullopt;
    }
    return session;
}

// What a shell command that ran and failed said, its words on one line.
std::string said(const ShellOutput& ran) {
    const std::string text = utf8_from_console_bytes(ran.errors.empty() ? ran.output : ran.errors);
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" \t\r\n", at);
        if (start == std::string::npos) {
            break;
        }
        const size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
        line += (line.empty() ? "" : " ") + text.substr(start, end - start);
        at = end;
    }
    return line.empty() ? "nothing" : "\"" + line + "\"";
}

std::string exit_failure(std::string_view name, const ShellOutput& ran) {
    return std::string(name) + " exited with code " + std::to_string(ran.exit_code) + " and said " +
           said(ran);
}

// The ids of this session's processes named UNDERTALE.exe, from a Toolhelp
// snapshot.
std::expected<std::vector<DWORD>, DWORD> own_session_games() {
    if (faults::system_process_list_fails()) {
        return std::unexpected(static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
    const std::optional<DWORD> session = own_session();
    if (!session) {
        return std::unexpected(::GetLastError());
    }
    const Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid()) {
        return std::unexpected(::GetLastError());
    }
    std::vector<DWORD> games;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
         more = ::Process32NextW(snapshot.get(), &entry)) {
        DWORD its_session = 0;
        if (std::wstring_view(entry.szExeFile) == game_image &&
            ::ProcessIdToSessionId(entry.th32ProcessID, &its_session) && its_session == *session) {
            games.push_back(entry.th32ProcessID);
        }
    }
    if (const DWORD error = ::GetLastError(); error != ERROR_NO_MORE_FILES) {
        return std::unexpected(error);
    }
    return games;
}

// Ends the process `process` is a handle of (for termination and waiting);
// the failure names `pid`.
std::expected<void, KillError> terminate(HANDLE process, DWORD pid) {
    const auto refused = [&](DWORD error) {
        return std::unexpected(KillError{"the system did not end UNDERTALE.exe (PID " +
                                             std::to_string(pid) + "): " + system_message(error),
                                         error == ERROR_ACCESS_DENIED});
    };
    if (faults::game_termination_refused()) {
        return refused(ERROR_ACCESS_DENIED);
    }
    if (!::TerminateProcess(process, 1)) {
        const DWORD error = ::GetLastError();
        // A process that has just ended refuses too.
        if (::WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
            return {};
        }
        return refused(error);
    }
    ::WaitForSingleObject(process, 2000);
    return {};
}

// Ends this session's UNDERTALE.exe and the game start_executable started,
// through the system itself.
std::expected<void, KillError> terminate_own_games() {
    std::optional<KillError> failure;
    {
        const std::scoped_lock lock(started_mutex);
        if (started_game.valid() && ::WaitForSingleObject(started_game.get(), 0) == WAIT_TIMEOUT) {
            if (auto ended = terminate(started_game.get(), ::GetProcessId(started_game.get()));
                !ended) {
                failure = ended.error();
            }
        }
    }
    const auto games = own_session_games();
    if (!games) {
        return std::unexpected(
            KillError{"the system's process list failed: " + system_message(games.error()), false});
    }
    for (const DWORD pid : *games) {
        const Handle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        std::expected<void, KillError> ended;
        if (!process.valid()) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_INVALID_PARAMETER) {
                continue;  // ended meanwhile
            }
            ended =
                std::unexpected(KillError{"the system did not end UNDERTALE.exe (PID " +
                                              std::to_string(pid) + "): " + system_message(error),
                                          error == ERROR_ACCESS_DENIED});
        } else {
            ended = terminate(process.get(), pid);
        }
        if (!ended && !failure) {
            failure = ended.error();
        }
    }
    if (failure) {
        return std::unexpected(*failure);
    }
    return {};
}

}  // namespace

std::expected<void, std::string> start_executable(const fs::path& executable) {
    return open_through_shell(executable, "start", true);
}

bool started_game_runs() {
    const std::scoped_lock lock(started_mutex);
    return started_game.valid() && ::WaitForSingleObject(started_game.get(), 0) == WAIT_TIMEOUT;
}

std::expected<void, std::string> show_folder(const fs::path& folder) {
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::unexpected(win32::failure_text("cannot show", folder, ::GetLastError()));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::unexpected("cannot show " + text_of(folder) + ": not a folder");
    }
    return open_through_shell(folder, "show", false);
}

std::expected<std::string, std::string> task_list() {
    auto ran = run_through_shell(L"tasklist", L"", Errors::apart);
    if (!ran) {
        return std::unexpected(ran.error());
    }
    if (ran->exit_code != 0) {
        return std::unexpected(exit_failure("tasklist", *ran));
    }
    write_console_lines(ran->errors);
    const probe::Timed decoding("task_list: decoding");
    probe::count("task_list: bytes read", static_cast<long long>(ran->output.size()));
    std::string listing = utf8_from_console_bytes(ran->output);
    // Text without the ruler under the column titles is no listing.
    if (!listing_names_game(listing, 0).has_value()) {
        return std::unexpected("tasklist printed no task list but " + said(*ran));
    }
    return listing;
}

GameSearch look_for_undertale() {
    GameSearch search;
    auto listing = task_list();
    if (listing) {
        if (const std::optional<DWORD> session = own_session()) {
            search.running = listing_names_game(*listing, *session);
            return search;
        }
        search.command_failure =
            "this process's session is unknown: " + system_message(::GetLastError());
    } else {
        search.command_failure = std::move(listing.error());
    }
    if (const auto games = own_session_games(); games) {
        search.running = !games->empty();
    } else {
        search.system_failure = system_message(games.error());
    }
    return search;
}

std::expected<std::string, KillError> force_kill_undertale() {
    auto ran = run_through_shell(L"taskkill", L"/f /im UNDERTALE.exe", Errors::with_output);
    std::string failure;
    if (!ran) {
        failure = std::move(ran.error());
    } else {
        write_console_lines(ran->output);
        if (ran->exit_code == 0) {
            return std::string();
        }
        failure = exit_failure("taskkill", *ran);
    }
    if (auto ended = terminate_own_games(); !ended) {
        return std::unexpected(
            KillError{failure + "; " + ended.error().text, ended.error().access_denied});
    }
    return failure;
}

}  // namespace platform
