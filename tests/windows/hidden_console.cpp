// Runs a program in a console without a window, as Windows gives one to a
// console program started hidden (CREATE_NO_WINDOW); under Wine a program
// started from a Unix shell without a terminal has no console at all.
//   hidden_console.exe [--ctrl-c-when FILE] PROGRAM [ARGUMENT ...]
// The program gets this process's standard handles and the console, and
// its exit code is this one's. With --ctrl-c-when, Ctrl+C goes to the
// console once FILE exists, as a user's key would send it (this process
// lives through it).
//
// Made in two steps: the first run starts itself again with
// CREATE_NO_WINDOW, which gives that second run a console of its own, and
// the second starts the program on that console, so that it can send the
// console its Ctrl+C.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::wstring quoted(const wchar_t* argument) {
    std::wstring text = L"\"";
    for (const wchar_t* c = argument; *c != L'\0'; ++c) {
        if (*c == L'"') {
            text += L'\\';
        }
        text += *c;
    }
    return text + L"\"";
}

DWORD run(std::wstring line, DWORD flags, const wchar_t* ctrl_c_when) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                          &startup, &process)) {
        std::fwprintf(stderr, L"hidden_console: cannot start %ls: error %lu\n", line.c_str(),
                      ::GetLastError());
        return 127;
    }
    ::CloseHandle(process.hThread);
    if (ctrl_c_when != nullptr) {
        while (::WaitForSingleObject(process.hProcess, 100) == WAIT_TIMEOUT) {
            if (::GetFileAttributesW(ctrl_c_when) != INVALID_FILE_ATTRIBUTES) {
                ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
                break;
            }
        }
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    return code;
}

// Keeps this process alive through the Ctrl+C it sends.
BOOL WINAPI ignore(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int first = 1;
    const bool inside = argc > first && std::wcscmp(argv[first], L"--inside") == 0;
    if (inside) {
        ++first;
    }
    const wchar_t* ctrl_c_when = nullptr;
    if (argc > first + 1 && std::wcscmp(argv[first], L"--ctrl-c-when") == 0) {
        ctrl_c_when = argv[first + 1];
        first += 2;
    }
    if (argc <= first) {
        std::fwprintf(stderr,
                      L"usage: hidden_console [--ctrl-c-when FILE] PROGRAM [ARGUMENT ...]\n");
        return 2;
    }
    if (!inside) {
        wchar_t self[MAX_PATH];
        ::GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = quoted(self) + L" --inside";
        for (int i = 1; i < argc; ++i) {
            line += L" " + quoted(argv[i]);
        }
        return static_cast<int>(run(line, CREATE_NO_WINDOW, nullptr));
    }
    ::SetConsoleCtrlHandler(ignore, TRUE);
    std::wstring line = quoted(argv[first]);
    for (int i = first + 1; i < argc; ++i) {
        line += L" " + quoted(argv[i]);
    }
    return static_cast<int>(run(line, 0, ctrl_c_when));
}
