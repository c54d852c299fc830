// Stands in for the system shell (the tests point ComSpec at it): it notes
// how it was started, one record per start, in the file named by
// FENNOWICK_SHELL_RECORD, and then does what FENNOWICK_SHELL_MODE says:
//   list   (or unset) prints a task list line naming UNDERTALE.exe, and a
//          line on its error output;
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
    write_to(STD_OUTPUT_HANDLE,
             "UNDERTALE.exe                 1234 Console                    1     10,000 K\r\n");
    write_to(STD_ERROR_HANDLE, "the shell's own complaint\r\n");
    return 0;
}
