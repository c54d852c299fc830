// Stands in for the system shell (the tests point ComSpec at it): it notes
// how it was started, one record per start, in the file named by
// FENNOWICK_SHELL_RECORD, and then does what FENNOWICK_SHELL_MODE says:
//   list   (or unset) prints a task list naming UNDERTALE.exe in this
//          session, and a line on its error output;
//   other-session  the same with UNDERTALE.exe in another session only;
//   blocked  as a policy blocks tasklist: nothing on its output, the
//          policy's words on its error output, exit code 1; any other
//          command is run;
//   disabled  as a policy disables the command prompt: its words on the
//          output and exit code 1, whatever the command;
//   denied  taskkill says access is denied and exits 1; any other command
//          is run;
//   hang   starts a copy of itself that holds its output open, and never
//          ends;
//   leave  starts that copy and ends at once, so that the output stays
//          open after the shell has gone;
//   hold   (the copy) never ends.
// A record is "key: value" lines and a blank line; see shell_record.h.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace {

std::wstring variable(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
    return length > 0 && length < 32768 ? std::wstring(buffer, length) : std::wstring();
}

std::string utf8(const std::wstring& text) {
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length > 0 ? length : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

void append_record(const std::wstring& file, const std::string& record) {
    if (file.empty()) {
        return;
    }
    HANDLE out = ::CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    ::WriteFile(out, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    ::CloseHandle(out);
}

void write_to(DWORD which, const char* text) {
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(which), text,
                static_cast<DWORD>(std::char_traits<char>::length(text)), &written, nullptr);
}

// The copy that holds this process's output open: a console program
// inherits the standard handles of its parent.
DWORD start_holder() {
    ::SetEnvironmentVariableW(L"FENNOWICK_SHELL_MODE", L"hold");
    ::SetEnvironmentVariableW(L"FENNOWICK_SHELL_RECORD", nullptr);
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return 0;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return process.dwProcessId;
}

// The command after "/c" on this shell's command line.
std::wstring command_of(const std::wstring& line) {
    const size_t at = line.find(L" /c ");
    return at == std::wstring::npos ? std::wstring() : line.substr(at + 4);
}

// Runs `command` on this process's standard handles; its exit code.
int run(std::wstring command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return 9009;
    }
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// A listing as Windows' tasklist prints it, UNDERTALE.exe in `session`.
std::string listing(DWORD session) {
    std::string number = std::to_string(session);
    number.insert(0, 11 - number.size(), ' ');
    return "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
           "========================= ======== ================ =========== ============\r\n"
           "UNDERTALE.exe                 1234 Console          " +
           number + "     10,000 K\r\n";
}

}  // namespace

int main() {
    const std::wstring mode = variable(L"FENNOWICK_SHELL_MODE");
    const std::wstring record_file = variable(L"FENNOWICK_SHELL_RECORD");
    if (mode == L"hold") {
        ::Sleep(INFINITE);
    }
    wchar_t folder[MAX_PATH] = L"";
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    wchar_t found[8];
    ::SetLastError(0);
    const bool no_default =
        ::GetEnvironmentVariableW(L"NoDefaultCurrentDirectoryInExePath", found, 8) > 0 ||
        ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    DWORD attached[16];
    const DWORD count = ::GetConsoleProcessList(attached, 16);
    std::string console;
    for (DWORD i = 0; i < count && i < 16; ++i) {
        console += (console.empty() ? "" : " ") + std::to_string(attached[i]);
    }
    std::string record = "command line: " + utf8(::GetCommandLineW()) + "\n";
    record += "working folder: " + utf8(folder) + "\n";
    record += std::string("NoDefaultCurrentDirectoryInExePath: ") +
              (no_default ? "present" : "absent") + "\n";
    record += "console processes: " + console + "\n";
    record += "console window: " + std::string(::GetConsoleWindow() ? "yes" : "no") + "\n";
    record += "pid: " + std::to_string(::GetCurrentProcessId()) + "\n";
    if (mode == L"hang" || mode == L"leave") {
        record += "holder: " + std::to_string(start_holder()) + "\n";
    }
    append_record(record_file, record + "\n");
    if (mode == L"hang") {
        ::Sleep(INFINITE);
    }
    if (mode == L"leave") {
        return 0;
    }
    const std::wstring command = command_of(::GetCommandLineW());
    const bool listing_asked = command.starts_with(L"tasklist");
    if (mode == L"disabled") {
        write_to(STD_OUTPUT_HANDLE,
                 "The command prompt has been disabled by your administrator.\r\n");
        return 1;
    }
    if (mode == L"blocked" && listing_asked) {
        write_to(STD_ERROR_HANDLE,
                 "This program is blocked by group policy. For more information, contact your "
                 "system administrator.\r\n");
        return 1;
    }
    if (mode == L"denied" && command.starts_with(L"taskkill")) {
        write_to(STD_OUTPUT_HANDLE,
                 "ERROR: The process \"UNDERTALE.exe\" with PID 1234 could not be terminated.\r\n"
                 "Reason: Access is denied.\r\n");
        return 1;
    }
    if (mode == L"blocked" || mode == L"denied") {
        return run(command);
    }
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    write_to(STD_OUTPUT_HANDLE, listing(mode == L"other-session" ? session + 1 : session).c_str());
    write_to(STD_ERROR_HANDLE, "the shell's own complaint\r\n");
    return 0;
}
