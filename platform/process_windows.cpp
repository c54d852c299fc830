// Starting and finding the game on Windows: the game is started through the
// shell, "tasklist" and "taskkill" run through the system shell; a folder is
// shown by the shell's open action.
#include "platform/win32_support.h"
// These need <windows.h> (from the line above) above them.
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <mutex>
#include <optional>

#include "platform/platform.h"
#include "platform/step_probe.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using win32::Handle;
using win32::share_all;
using win32::system_message;
using win32::text_of;
using win32::utf8_from_wide;

// The system shell, as the C runtime's system() finds it.
std::wstring system_shell() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(L"ComSpec", buffer, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        return std::wstring(buffer, length);
    }
    const UINT folder = ::GetSystemDirectoryW(buffer, MAX_PATH);
    if (folder > 0 && folder < MAX_PATH) {
        return std::wstring(buffer, folder) + L"\\cmd.exe";
    }
    return L"cmd.exe";
}

// A handle the child can inherit: a copy of `handle`, or the null device when
// this process has none (a program without a console).
Handle inheritable_copy(HANDLE handle, DWORD null_access) {
    HANDLE copy = nullptr;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        ::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS)) {
        return Handle(copy);
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return Handle(
        ::CreateFileW(L"NUL", null_access, share_all, &inherit, OPEN_EXISTING, 0, nullptr));
}

// Only one child is being set up at a time, so that no child inherits the
// pipe of another and keeps it open past that one's end.
std::mutex child_mutex;

// Starts "<shell> /c <command>" with its standard output on `output` (an
// inheritable handle, closed here once the child has its own copy, so that a
// pipe ends when the child does) and its error output on this process's.
// Gives back the child's process handle for the caller to wait on.
std::expected<Handle, DWORD> start_through_shell(const std::wstring& command, Handle& output) {
    std::wstring line = L"\"" + system_shell() + L"\" /c " + command;
    Handle input = inheritable_copy(::GetStdHandle(STD_INPUT_HANDLE), GENERIC_READ);
    Handle error = inheritable_copy(::GetStdHandle(STD_ERROR_HANDLE), GENERIC_WRITE);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = error.get();
    // Without a console of our own the shell would open a window of its own.
    const DWORD flags = ::GetConsoleWindow() == nullptr ? CREATE_NO_WINDOW : 0;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                                          nullptr, nullptr, &startup, &process);
    const DWORD start_error = started ? 0 : ::GetLastError();
    // The child holds its own copies now; ours must go for the pipe to end.
    input.reset();
    error.reset();
    output.reset();
    if (!started) {
        return std::unexpected(start_error);
    }
    ::CloseHandle(process.hThread);
    return Handle(process.hProcess);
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

// The shell's open action on `path`, as a double-click in Explorer does it;
// a failure reads "cannot <what> <path>: <reason>".
std::expected<void, std::string> open_through_shell(const fs::path& path, std::string_view what) {
    const ComForThisCall com;
    // No arguments and no folder: a program inherits the working directory.
    const HINSTANCE result =
        ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    const auto code = reinterpret_cast<INT_PTR>(result);
    if (code <= 32) {
        return std::unexpected("cannot " + std::string(what) + " " + text_of(path) + ": " +
                               shell_execute_reason(code));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> start_executable(const fs::path& executable) {
    return open_through_shell(executable, "start");
}

std::expected<void, std::string> show_folder(const fs::path& folder) {
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return std::unexpected(win32::failure_text("cannot show", folder, ::GetLastError()));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return std::unexpected("cannot show " + text_of(folder) + ": not a folder");
    }
    return open_through_shell(folder, "show");
}

std::string task_list() {
    const std::scoped_lock lock(child_mutex);
    std::optional<probe::Timed> part;
    part.emplace("task_list: pipe and CreateProcessW");
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) {
        write_console_line("cannot run tasklist: no pipe for its output: " +
                           system_message(::GetLastError()));
        return {};
    }
    Handle reader(read_end);
    Handle writer(write_end);
    ::SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);

    auto child = start_through_shell(L"tasklist", writer);
    if (!child) {
        write_console_line("cannot run tasklist: " + system_message(child.error()));
        return {};
    }
    part.emplace("task_list: reading the pipe");
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    part.emplace("task_list: waiting for the shell");
    ::WaitForSingleObject(child->get(), INFINITE);
    part.emplace("task_list: decoding");
    probe::count("task_list: bytes read", static_cast<long long>(bytes.size()));
    return utf8_from_console_bytes(bytes);
}

void force_kill_undertale() {
    const std::scoped_lock lock(child_mutex);
    std::fflush(stdout);
    Handle output = inheritable_copy(::GetStdHandle(STD_OUTPUT_HANDLE), GENERIC_WRITE);
    auto child = start_through_shell(L"taskkill /f /im UNDERTALE.exe", output);
    if (!child) {
        write_console_line("cannot run taskkill: " + system_message(child.error()));
        return;
    }
    ::WaitForSingleObject(child->get(), INFINITE);
}

}  // namespace platform
