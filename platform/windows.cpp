// The platform layer on Windows: the account from the system, the game
// started through the shell, "tasklist" and "taskkill" run through the
// system shell, the ANSI code page as the default text encoding, and file
// times and durable writes through the Win32 file calls, which keep the
// full 100 ns resolution the C runtime's calls drop.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// These need <windows.h> above them.
#include <objbase.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>

#include "platform/platform.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Owns a kernel handle; INVALID_HANDLE_VALUE and null both mean none.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.release();
        }
        return *this;
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void reset() {
        if (valid()) {
            ::CloseHandle(handle_);
        }
        handle_ = nullptr;
    }
    // Closes now, so that a failing close is seen.
    bool close() {
        const bool closed = !valid() || ::CloseHandle(handle_) != 0;
        handle_ = nullptr;
        return closed;
    }

private:
    HANDLE handle_ = nullptr;
};

// UTF-8 to UTF-16. Without `strict`, bytes that are not UTF-8 become U+FFFD.
std::wstring wide_from_utf8(std::string_view utf8, bool strict, bool* valid = nullptr) {
    if (valid != nullptr) {
        *valid = true;
    }
    if (utf8.empty()) {
        return {};
    }
    const DWORD flags = strict ? MB_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(utf8.size());
    const int length = ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
    if (length <= 0) {
        if (valid != nullptr) {
            *valid = false;
        }
        return {};
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, wide.data(), length);
    return wide;
}

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8_from_wide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int size = static_cast<int>(wide.size());
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string utf8(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string text_of(const fs::path& path) { return utf8_from_wide(path.native()); }

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message;
    if (length > 0 && buffer != nullptr) {
        message.assign(buffer, length);
    }
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    if (message.empty()) {
        return "system error " + std::to_string(code);
    }
    return utf8_from_wide(message);
}

std::string failure_text(std::string_view what, const fs::path& path, DWORD code) {
    return std::string(what) + " " + text_of(path) + ": " + system_message(code);
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a file or folder for its attributes; links are followed.
Handle open_for_attributes(const fs::path& path, DWORD access) {
    return Handle(::CreateFileW(path.c_str(), access, share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// FILETIME counts 100 ns ticks since 1601-01-01 UTC; file_time_type counts
// nanoseconds in 64 bits from the file clock's own epoch, so the file clock
// holds fewer years. A tick count it cannot hold is refused, not wrapped.
constexpr long long ticks_from_1601_to_1970 = 116444736000000000LL;
constexpr long long nanoseconds_per_tick = 100;

long long file_clock_epoch_in_ticks() {
    using namespace std::chrono;
    const auto epoch = file_clock::to_sys(fs::file_time_type{});
    const long long nanoseconds_since_1970 =
        duration_cast<nanoseconds>(epoch.time_since_epoch()).count();
    return nanoseconds_since_1970 / nanoseconds_per_tick + ticks_from_1601_to_1970;
}

long long ticks_of(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<long long>(value.QuadPart);
}

std::expected<fs::file_time_type, std::string> file_time_from(const FILETIME& time) {
    const long long ticks = ticks_of(time);
    constexpr long long limit = std::numeric_limits<long long>::max() / nanoseconds_per_tick;
    const long long from_epoch = ticks - file_clock_epoch_in_ticks();
    if (ticks < 0 || from_epoch > limit || from_epoch < -limit) {
        return std::unexpected(std::string("the time lies outside the range a file time holds"));
    }
    return fs::file_time_type(std::chrono::nanoseconds(from_epoch * nanoseconds_per_tick));
}

// Nanoseconds below a tick are dropped (the time is rounded down), so a time
// read from a file is written back exactly.
std::expected<FILETIME, std::string> filetime_from(fs::file_time_type time) {
    const long long nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    long long ticks = nanoseconds / nanoseconds_per_tick;
    if (nanoseconds % nanoseconds_per_tick < 0) {
        --ticks;
    }
    ticks += file_clock_epoch_in_ticks();
    // Zero tells SetFileTime to leave the time alone, so it cannot be set.
    if (ticks <= 0) {
        return std::unexpected(std::string("the time lies before the earliest a file can hold"));
    }
    ULARGE_INTEGER value;
    value.QuadPart = static_cast<unsigned long long>(ticks);
    FILETIME result;
    result.dwLowDateTime = value.LowPart;
    result.dwHighDateTime = value.HighPart;
    return result;
}

std::expected<void, std::string> write_all(HANDLE file, const char* data, size_t size,
                                           const fs::path& destination) {
    while (size > 0) {
        const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, data, piece, &written, nullptr)) {
            return std::unexpected(failure_text("cannot write", destination, ::GetLastError()));
        }
        data += written;
        size -= written;
    }
    return {};
}

std::expected<void, std::string> flush_and_close(Handle& file, const fs::path& destination) {
    if (!::FlushFileBuffers(file.get())) {
        return std::unexpected(failure_text("cannot flush", destination, ::GetLastError()));
    }
    if (!file.close()) {
        return std::unexpected(failure_text("cannot close", destination, ::GetLastError()));
    }
    return {};
}

// A new or emptied file for writing. It is opened without truncating, so that
// the caller can first make sure it is not the file it reads from.
std::expected<Handle, std::string> open_for_writing(const fs::path& destination) {
    Handle file(::CreateFileW(destination.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return std::unexpected(failure_text("cannot create", destination, ::GetLastError()));
    }
    return file;
}

std::expected<void, std::string> empty_file(HANDLE file, const fs::path& destination) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) {
        return std::unexpected(failure_text("cannot empty", destination, ::GetLastError()));
    }
    return {};
}

bool same_file(HANDLE first, HANDLE second) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (!::GetFileInformationByHandle(first, &a) || !::GetFileInformationByHandle(second, &b)) {
        return false;
    }
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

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

}  // namespace

std::expected<std::string, std::string> account_name() {
    // UNLEN (256) characters and the terminating null.
    wchar_t buffer[257];
    DWORD length = 257;
    if (!::GetUserNameW(buffer, &length)) {
        return std::unexpected("cannot read the account name: " + system_message(::GetLastError()));
    }
    const std::string name = utf8_from_wide(std::wstring_view(buffer, length > 0 ? length - 1 : 0));
    if (name.empty()) {
        return std::unexpected(std::string("the system gives no name for this account"));
    }
    return name;
}

fs::path live_save_folder(std::string_view account) {
    return fs::path(L"C:\\Users\\" + wide_from_utf8(account, false) +
                    L"\\AppData\\Local\\UNDERTALE");
}

std::expected<void, std::string> start_executable(const fs::path& executable) {
    const ComForThisCall com;
    // No arguments and no folder: the game inherits the working directory.
    const HINSTANCE result =
        ::ShellExecuteW(nullptr, L"open", executable.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    const auto code = reinterpret_cast<INT_PTR>(result);
    if (code <= 32) {
        return std::unexpected("cannot start " + text_of(executable) + ": " +
                               shell_execute_reason(code));
    }
    return {};
}

std::string task_list() {
    const std::scoped_lock lock(child_mutex);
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
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(reader.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    ::WaitForSingleObject(child->get(), INFINITE);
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

void write_console_line(std::string_view utf8_line) {
    const HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (console != nullptr && console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode)) {
        // The console takes UTF-16 whatever its code page; what its font
        // cannot show it draws as a box, and nothing fails.
        std::fflush(stdout);
        const std::wstring wide = wide_from_utf8(utf8_line, false) + L"\r\n";
        const wchar_t* data = wide.data();
        size_t left = wide.size();
        while (left > 0) {
            const DWORD piece = left > 8192 ? 8192 : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!::WriteConsoleW(console, data, piece, &written, nullptr) || written == 0) {
                break;
            }
            data += written;
            left -= written;
        }
        return;
    }
    // A file or a pipe gets UTF-8, bytes that were not UTF-8 replaced, so
    // that what reads it never meets a broken sequence; stdout's text mode
    // makes the line end CR LF.
    std::string text = utf8_from_wide(wide_from_utf8(utf8_line, false));
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    std::clearerr(stdout);
}

std::string_view line_ending() { return "\r\n"; }

std::expected<std::string, std::string> encode_default_text(std::string_view utf8) {
    bool valid = true;
    const std::wstring wide = wide_from_utf8(utf8, true, &valid);
    if (!valid) {
        return std::unexpected(std::string("the text is not valid UTF-8"));
    }
    if (wide.empty()) {
        return std::string();
    }
    const UINT code_page = ::GetACP();
    if (code_page == CP_UTF8) {
        return std::string(utf8);
    }
    const int size = static_cast<int>(wide.size());
    BOOL used_default = FALSE;
    const int length = ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                             nullptr, 0, nullptr, &used_default);
    const std::string refusal =
        "the text cannot be written in the system's code page " + std::to_string(code_page);
    if (length <= 0 || used_default) {
        return std::unexpected(refusal);
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), size, bytes.data(), length,
                          nullptr, &used_default);
    // A character that maps to bytes which read back as another one would
    // come back from the file changed; it counts as not representable.
    const int back_length =
        ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (used_default || back_length != size) {
        return std::unexpected(refusal);
    }
    std::wstring back(static_cast<size_t>(back_length), L'\0');
    ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), length, back.data(),
                          back_length);
    if (back != wide) {
        return std::unexpected(refusal);
    }
    return bytes;
}

bool representable_in_default_encoding(std::string_view utf8) {
    return encode_default_text(utf8).has_value();
}

std::expected<std::string, std::string> decode_default_text(std::string_view bytes) {
    if (bytes.empty()) {
        return std::string();
    }
    UINT code_page = ::GetACP();
    const int size = static_cast<int>(bytes.size());
    const int length =
        ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) {
        return std::unexpected("the bytes are not valid text in the system's code page " +
                               std::to_string(code_page));
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length);
    return utf8_from_wide(wide);
}

bool names_ignore_case() { return true; }

bool names_drop_trailing_dots() { return true; }

// MinGW's std::filesystem does not see links or junctions, so ask for the
// reparse point attribute directly.
bool is_link(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::expected<std::vector<std::string>, std::string> list_sub_folders(
    const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    std::vector<std::string> names;
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::error_code kind_error;
        if (entries->is_directory(kind_error)) {
            names.push_back(utf8_from_wide(entries->path().filename().native()));
        }
    }
    if (error) {
        return std::unexpected("cannot list " + utf8_from_wide(folder.native()) + ": " +
                               error.message());
    }
    return names;
}

void arrange_listing(std::vector<std::string>&) {}

std::expected<FileTimes, std::string> read_file_times(const fs::path& path) {
    Handle file = open_for_attributes(path, FILE_READ_ATTRIBUTES);
    if (!file.valid()) {
        return std::unexpected(failure_text("cannot read the times of", path, ::GetLastError()));
    }
    FILETIME access{};
    FILETIME modification{};
    if (!::GetFileTime(file.get(), nullptr, &access, &modification)) {
        return std::unexpected(failure_text("cannot read the times of", path, ::GetLastError()));
    }
    auto access_time = file_time_from(access);
    auto modification_time = file_time_from(modification);
    if (!access_time || !modification_time) {
        return std::unexpected("cannot read the times of " + text_of(path) + ": " +
                               (access_time ? modification_time.error() : access_time.error()));
    }
    return FileTimes{*access_time, *modification_time};
}

std::expected<void, std::string> write_file_times(const fs::path& path, const FileTimes& times) {
    const auto access = filetime_from(times.access);
    const auto modification = filetime_from(times.modification);
    if (!access || !modification) {
        return std::unexpected("cannot set the times of " + text_of(path) + ": " +
                               (access ? modification.error() : access.error()));
    }
    Handle file = open_for_attributes(path, FILE_WRITE_ATTRIBUTES);
    if (!file.valid()) {
        return std::unexpected(failure_text("cannot set the times of", path, ::GetLastError()));
    }
    if (!::SetFileTime(file.get(), nullptr, &*access, &*modification)) {
        return std::unexpected(failure_text("cannot set the times of", path, ::GetLastError()));
    }
    return {};
}

std::expected<void, std::string> copy_file_contents(const fs::path& source,
                                                    const fs::path& destination) {
    // Shared for writing too: the game may be writing its save meanwhile,
    // and the copy takes whatever is on disk.
    Handle input(::CreateFileW(source.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!input.valid()) {
        return std::unexpected(failure_text("cannot open", source, ::GetLastError()));
    }
    auto output = open_for_writing(destination);
    if (!output) {
        return std::unexpected(output.error());
    }
    if (same_file(input.get(), output->get())) {
        return std::unexpected("cannot copy " + text_of(source) + " onto " + text_of(destination) +
                               ": they are the same file");
    }
    if (auto emptied = empty_file(output->get(), destination); !emptied) {
        return emptied;
    }
    std::string buffer(size_t{1} << 17, '\0');
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(input.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                        nullptr)) {
            return std::unexpected(failure_text("cannot read", source, ::GetLastError()));
        }
        if (got == 0) {
            break;
        }
        if (auto written = write_all(output->get(), buffer.data(), got, destination); !written) {
            return written;
        }
    }
    return flush_and_close(*output, destination);
}

std::expected<void, std::string> write_file_durably(const fs::path& destination,
                                                    std::string_view bytes) {
    auto output = open_for_writing(destination);
    if (!output) {
        return std::unexpected(output.error());
    }
    if (auto emptied = empty_file(output->get(), destination); !emptied) {
        return emptied;
    }
    if (auto written = write_all(output->get(), bytes.data(), bytes.size(), destination);
        !written) {
        return written;
    }
    return flush_and_close(*output, destination);
}

std::expected<void, std::string> flush_folder(const fs::path& folder) {
    Handle handle = open_for_attributes(folder, GENERIC_READ | GENERIC_WRITE);
    if (!handle.valid()) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return std::unexpected(failure_text("cannot open the folder", folder, code));
        }
        return {};
    }
    // NTFS commits folder entries through its journal; a folder handle that
    // cannot be flushed is no failure of ours.
    ::FlushFileBuffers(handle.get());
    return {};
}

}  // namespace platform
