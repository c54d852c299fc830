// A tasklist for Wine prefixes, whose own prints nothing: the running
// processes as Windows' tasklist lists them when given no arguments (a blank
// line, the column titles and their underlines, then one line per process),
// from a Toolhelp snapshot. Arguments are ignored. scripts/test-windows puts
// it into the prefix's system folder in place of Wine's.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// These need <windows.h> first.
#include <psapi.h>
#include <tlhelp32.h>

#include <string>

namespace {

// Windows cuts image names to the column's width as well.
std::wstring column(std::wstring text, std::size_t width, bool right) {
    if (text.size() > width) {
        text.resize(width);
    }
    const std::wstring fill(width - text.size(), L' ');
    return right ? fill + text : text + fill;
}

// "12,345 K"
std::wstring memory_text(DWORD process_id) {
    SIZE_T bytes = 0;
    HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, process_id);
    if (process != nullptr) {
        PROCESS_MEMORY_COUNTERS counters{};
        if (::GetProcessMemoryInfo(process, &counters, sizeof counters)) {
            bytes = counters.WorkingSetSize;
        }
        ::CloseHandle(process);
    }
    std::wstring digits = std::to_wstring(bytes / 1024);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, L",");
    }
    return digits + L" K";
}

std::wstring line_of(const std::wstring& name, DWORD process_id) {
    DWORD session = 0;
    ::ProcessIdToSessionId(process_id, &session);
    return column(name, 25, false) + L" " + column(std::to_wstring(process_id), 8, true) + L" " +
           column(session == 0 ? L"Services" : L"Console", 16, false) + L" " +
           column(std::to_wstring(session), 11, true) + L" " +
           column(memory_text(process_id), 12, true) + L"\r\n";
}

// To a console as text; to a pipe or file in the console's code page, as
// Windows' console programs write.
void write_out(const std::wstring& text) {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    DWORD written = 0;
    if (::GetConsoleMode(out, &mode)) {
        ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    UINT code_page = ::GetConsoleOutputCP();
    if (code_page == 0) {
        code_page = CP_OEMCP;
    }
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(code_page, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    ::WideCharToMultiByte(code_page, 0, text.data(), size, bytes.data(), length, nullptr, nullptr);
    ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int main() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 1;
    }
    std::wstring text = L"\r\n" + column(L"Image Name", 25, false) + L" " +
                        column(L"PID", 8, true) + L" " + column(L"Session Name", 16, false) + L" " +
                        column(L"Session#", 11, true) + L" " + column(L"Mem Usage", 12, true) +
                        L"\r\n" + std::wstring(25, L'=') + L" " + std::wstring(8, L'=') + L" " +
                        std::wstring(16, L'=') + L" " + std::wstring(11, L'=') + L" " +
                        std::wstring(12, L'=') + L"\r\n";
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        text += line_of(entry.szExeFile, entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
    write_out(text);
    return 0;
}
