// Starts a program in a console of its own, as Windows gives one to a
// console program started from Explorer or a shortcut, and tells what
// became of it:
//   own_console.exe PROGRAM
// "ended by itself, exit code N" when it ends within 5 s; otherwise
// "still running after 5 s", the console's lines as it shows them
// ("console: <line>"), a key pressed in its console (written into the
// console's input, as a keyboard would), then "ended on a key, exit code N",
// or "still running after the key" (the program is ended then). Exits 0
// once it has told, 1 when the program could not be started.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

void press_a_key() {
    INPUT_RECORD keys[2] = {};
    for (int i = 0; i < 2; ++i) {
        keys[i].EventType = KEY_EVENT;
        keys[i].Event.KeyEvent.bKeyDown = i == 0 ? TRUE : FALSE;
        keys[i].Event.KeyEvent.wRepeatCount = 1;
        keys[i].Event.KeyEvent.wVirtualKeyCode = 'A';
        keys[i].Event.KeyEvent.uChar.UnicodeChar = L'a';
    }
    const HANDLE input =
        ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD written = 0;
    ::WriteConsoleInputW(input, keys, 2, &written);
    ::CloseHandle(input);
}

// The lines the console shows, down to its cursor, as UTF-8.
void print_console_lines() {
    const HANDLE output =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (output == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(output, &info)) {
        return;
    }
    const SHORT width = info.dwSize.X;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring text(static_cast<size_t>(width), L' ');
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(output, text.data(), static_cast<DWORD>(width), COORD{0, row},
                                      &read);
        text.resize(read);
        while (!text.empty() && text.back() == L' ') {
            text.pop_back();
        }
        if (text.empty()) {
            continue;
        }
        const int size = ::WideCharToMultiByte(
            CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
        std::string utf8(static_cast<size_t>(size), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                              size, nullptr, nullptr);
        std::printf("console: %s\n", utf8.c_str());
    }
    ::CloseHandle(output);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "own_console.exe PROGRAM\n");
        return 2;
    }
    std::wstring line = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                          nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "own_console: cannot start the program (%lu)\n", ::GetLastError());
        return 1;
    }
    ::CloseHandle(process.hThread);
    DWORD code = 0;
    if (::WaitForSingleObject(process.hProcess, 5000) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.hProcess, &code);
        std::printf("ended by itself, exit code %lu\n", code);
        return 0;
    }
    std::printf("still running after 5 s\n");
    std::fflush(stdout);
    // Into the program's console: this process leaves its own first.
    ::FreeConsole();
    if (::AttachConsole(process.dwProcessId)) {
        print_console_lines();
        std::fflush(stdout);
        press_a_key();
        ::FreeConsole();
    }
    if (::WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.hProcess, &code);
        std::printf("ended on a key, exit code %lu\n", code);
    } else {
        std::printf("still running after the key\n");
        ::TerminateProcess(process.hProcess, 99);
    }
    ::CloseHandle(process.hProcess);
    return 0;
}
