// Holds a file open for a while, as a virus scanner, the search indexer or a
// sync client does: shared for reading and writing, not for deleting, so
// that every rename over the file, every rename of it and every delete is
// refused while it holds on; or, given "read", shared for reading alone, as
// a backup tool or a scanner that keeps others from writing holds it, so
// that every open for writing is refused too. Wine keeps share modes
// between processes, so the refusals reach the program under test as they
// would on Windows.
//
//   hold_file <file> <milliseconds> [read]
//
// Prints "held" on its standard output once the file is open (the caller
// waits for that line), holds it for the time given, then closes it and
// ends. Exit status 1 when the file does not open.
#include <windows.h>
// <shellapi.h> needs <windows.h> first.
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

int main() {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3 || argc > 4 ||
        (argc == 4 && std::wcscmp(argv[3], L"read") != 0)) {
        std::fputs("usage: hold_file <file> <milliseconds> [read]\n", stderr);
        return 2;
    }
    const DWORD sharing = argc == 4 ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hold_file: cannot open the file: error %lu\n", ::GetLastError());
        return 1;
    }
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    ::CloseHandle(file);
    return 0;
}
