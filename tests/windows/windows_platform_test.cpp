// The Win32 platform layer, run as a Windows program.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf8_path.h"
#include "platform/platform.h"
#include "platform/win32_support.h"
#include "tests/fixtures/test_support.h"
#include "tests/windows/piped_program.h"

using namespace core;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A fixed value of the test's own, so that only the layer's conversion is
// under test: the 100 ns ticks since 1601 that a FILETIME holds.
struct Instant {
    const char* label;
    sys_time<nanoseconds> time;
};

// The distance from the FILETIME epoch in 1601 to the 1970 epoch of sys_time, counted in 100 ns
// ticks.
constexpr long long ticks_from_1601_to_1970 = 116444736000000000LL;

// Divides by 100 rounding toward earlier times: C++ division truncates toward zero, so -1 ns gives
// 0 with remainder -1, and the decrement turns it into -1 tick before the epoch offset is added.
long long ticks_of(sys_time<nanoseconds> time) {
    const long long nanoseconds = time.time_since_epoch().count();
    long long ticks = nanoseconds / 100;
    if (nanoseconds % 100 < 0) {
        --ticks;
    }
    return ticks + ticks_from_1601_to_1970;
}

// Splits the count through ULARGE_INTEGER into FILETIME's low and high halves.
FILETIME filetime_of(long long ticks) {
    ULARGE_INTEGER value;
    value.QuadPart = static_cast<unsigned long long>(ticks);
    return FILETIME{value.LowPart, value.HighPart};
}

long long ticks_of(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<long long>(value.QuadPart);
}

// Shares read, write and delete so the open never conflicts with other handles, and uses backup
// semantics so folders open as well as files.
HANDLE open_attributes(const fs::path& path, DWORD access) {
    return ::CreateFileW(path.c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The creation time is passed as null and left alone; only access and modification are set.
void set_ticks(const fs::path& path, long long access, long long modification) {
    HANDLE file = open_attributes(path, FILE_WRITE_ATTRIBUTES);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const FILETIME a = filetime_of(access);
    const FILETIME m = filetime_of(modification);
    EXPECT_TRUE(::SetFileTime(file, nullptr, &a, &m));
    ::CloseHandle(file);
}

// Returns the access ticks first and the modification ticks second; if the open or read fails, the
// failure is reported and the zero times give 0.
std::pair<long long, long long> get_ticks(const fs::path& path) {
    HANDLE file = open_attributes(path, FILE_READ_ATTRIBUTES);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME a{};
    FILETIME m{};
    EXPECT_TRUE(::GetFileTime(file, nullptr, &a, &m));
    ::CloseHandle(file);
    return {ticks_of(a), ticks_of(m)};
}

constexpr auto tick = nanoseconds(100);

// The rows cover a fraction down to a single tick, the tick just before 1970 where the rounding of
// negative values matters, an earlier time with a fraction, and a time beyond a signed 32-bit
// count of seconds.
const Instant instants[] = {
    {"a leap day with every tick digit",
     sys_days{2020y / February / 29} + 12h + 34min + 56s + 1234567 * tick},
    {"the last tick before 1970", sys_days{1970y / January / 1} - tick},
    {"a time before 1970 with a fraction", sys_days{1955y / November / 5} + 6h + 15min + 3 * tick},
    {"a whole second after 2038", sys_days{2040y / July / 1} + 1s},
};

TEST(WindowsFileTimes, ReadTheSystemsTicksExactly) {
    TempDir temp;
    const fs::path file = temp.path() / "file";
    write_file(file, "x");
    for (const Instant& instant : instants) {
        SCOPED_TRACE(instant.label);
        // The access time is 7 s before the modification time, so a swap of the two fields would
        // fail the checks.
        const auto access = instant.time - 7s;
        set_ticks(file, ticks_of(access), ticks_of(instant.time));
        const auto times = platform::read_file_times(file);
        ASSERT_TRUE(times) << times.error();
        // The layer must turn the raw ticks into exactly the file_clock value of the same instant.
        EXPECT_EQ(times->modification, file_clock::from_sys(instant.time));
        EXPECT_EQ(times->access, file_clock::from_sys(access));
    }
}

TEST(WindowsFileTimes, WriteTheSystemsTicksExactlyOnFilesAndFolders) {
    TempDir temp;
    const fs::path file = temp.path() / "file";
    const fs::path folder = temp.path() / "folder";
    write_file(file, "x");
    fs::create_directory(folder);
    // Folders are included because opening one for its times needs a different flag from a file.
    for (const fs::path& path : {file, folder}) {
        for (const Instant& instant : instants) {
            SCOPED_TRACE(utf8_from_path(path.filename()) + ": " + instant.label);
            const auto access = instant.time + 3s;
            const auto written = platform::write_file_times(
                path, {file_clock::from_sys(access), file_clock::from_sys(instant.time)});
            ASSERT_TRUE(written) << written.error();
            const auto [access_ticks, modification_ticks] = get_ticks(path);
            EXPECT_EQ(modification_ticks, ticks_of(instant.time));
            EXPECT_EQ(access_ticks, ticks_of(access));
        }
    }
}

TEST(WindowsFileTimes, NanosecondsBelowATickAreRoundedDown) {
    TempDir temp;
    const fs::path file = temp.path() / "file";
    write_file(file, "x");
    const struct {
        sys_time<nanoseconds> written;
        sys_time<nanoseconds> read;
    } cases[] = {
        {sys_days{2021y / March / 3} + 150ns, sys_days{2021y / March / 3} + 100ns},
        {sys_days{1960y / March / 3} + 199ns, sys_days{1960y / March / 3} + 100ns},
        {sys_days{1960y / March / 3} - 1ns, sys_days{1960y / March / 3} - 100ns},
    };
    for (const auto& row : cases) {
        const auto written = platform::write_file_times(
            file, {file_clock::from_sys(row.written), file_clock::from_sys(row.written)});
        ASSERT_TRUE(written) << written.error();
        const auto times = platform::read_file_times(file);
        ASSERT_TRUE(times) << times.error();
        EXPECT_EQ(times->modification, file_clock::from_sys(row.read));
    }
}

TEST(WindowsFileTimes, AMissingFileFailsNamingIt) {
    TempDir temp;
    const fs::path missing = temp.path() / "missing";
    const auto times = platform::read_file_times(missing);
    ASSERT_FALSE(times);
    // Reading must name the full path in its error; the failed write is only checked for the
    // file's name.
    EXPECT_NE(times.error().find(utf8_from_path(missing)), std::string::npos) << times.error();
    const auto written = platform::write_file_times(missing, {});
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("missing"), std::string::npos) << written.error();
}

// Bytes a text-mode stream would change: CR LF, a lone LF, NUL and Ctrl-Z
// (end of file for the C runtime's text mode), over more than one buffer.
std::string awkward_bytes() {
    // Cycles through the nine characters of the literal, the ninth being its terminating NUL, and
    // follows each with the loop count cut to a char, so every byte value appears; 100000 bytes in
    // all.
    std::string bytes;
    for (int i = 0; i < 50000; ++i) {
        bytes += "a\r\nb\n\0\x1A\xFF"[i % 9];
        bytes += static_cast<char>(i);
    }
    return bytes;
}

TEST(WindowsFileWrites, CopyAndDurableWriteKeepEveryByteAndEmptyTheDestination) {
    TempDir temp;
    const std::string bytes = awkward_bytes();
    const fs::path source = temp.path() / "source";
    write_file(source, bytes);
    // Each destination starts longer than the source, so a copy or write that did not empty it
    // first would leave a tail of z's.
    const std::string longer(bytes.size() + 1000, 'z');

    const fs::path copied = temp.path() / "copied";
    write_file(copied, longer);
    const auto copy = platform::copy_file_contents(source, copied);
    ASSERT_TRUE(copy) << copy.error().text;
    EXPECT_EQ(read_file(copied), bytes);

    const fs::path written = temp.path() / "written";
    write_file(written, longer);
    const auto write = platform::write_file_durably(written, bytes);
    ASSERT_TRUE(write) << write.error().text;
    EXPECT_EQ(read_file(written), bytes);

    // An empty write must leave a file of zero bytes, not keep the old contents.
    const auto empty = platform::write_file_durably(written, "");
    ASSERT_TRUE(empty) << empty.error().text;
    EXPECT_EQ(fs::file_size(written), 0u);
}

TEST(WindowsFileWrites, CopyingAFileOntoItselfFailsAndKeepsIt) {
    TempDir temp;
    const fs::path file = temp.path() / "save";
    write_file(file, "progress");
    // Names differing only in case are one file on Windows.
    for (const char* other : {"save", "SAVE"}) {
        SCOPED_TRACE(other);
        // Copying a file onto itself must fail instead of emptying the destination, which here is
        // the source.
        const auto copy = platform::copy_file_contents(file, temp.path() / other);
        EXPECT_FALSE(copy);
        EXPECT_EQ(read_file(file), "progress");
    }
}

TEST(WindowsFileWrites, FailuresNameThePathAndLeaveTheSourceAlone) {
    TempDir temp;
    const fs::path source = temp.path() / "source";
    const fs::path folder = temp.path() / "folder";
    write_file(source, "bytes");
    fs::create_directory(folder);
    const struct {
        const char* label;
        fs::path from;
        fs::path to;
        // The path the error text must contain: the source when the source is at fault, the
        // destination when that is.
        fs::path named;
    } cases[] = {
        {"missing source", temp.path() / "missing", temp.path() / "out1", temp.path() / "missing"},
        {"source is a folder", folder, temp.path() / "out2", folder},
        {"destination is a folder", source, folder, folder},
        {"destination in a missing folder", source, temp.path() / "none" / "out",
         temp.path() / "none" / "out"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        const auto copy = platform::copy_file_contents(row.from, row.to);
        ASSERT_FALSE(copy);
        EXPECT_NE(copy.error().text.find(utf8_from_path(row.named)), std::string::npos)
            << copy.error().text;
        // No failure may touch the real source file, whatever the row.
        EXPECT_EQ(read_file(source), "bytes");
    }
    // A durable write onto a folder fails and names the folder.
    const auto write = platform::write_file_durably(folder, "bytes");
    ASSERT_FALSE(write);
    EXPECT_NE(write.error().text.find(utf8_from_path(folder)), std::string::npos)
        << write.error().text;
}

TEST(WindowsFileWrites, FlushingAFolderIsBestEffortButAMissingFolderFails) {
    TempDir temp;
    EXPECT_TRUE(platform::flush_folder(temp.path()));
    EXPECT_FALSE(platform::flush_folder(temp.path() / "missing"));
}

// The default encoding is the ANSI code page; these rows hold for 1252, the
// code page of an English or Western European system (and of Wine in the C
// and English locales).
TEST(WindowsDefaultEncoding, IsTheAnsiCodePageWithoutBestFitSubstitutes) {
    // The expected bytes hold only for code page 1252, so any other system skips the test.
    if (::GetACP() != 1252) {
        GTEST_SKIP() << "the rows are for code page 1252; this system uses " << ::GetACP();
    }
    const struct {
        const char* label;
        std::string utf8;
        bool representable;
        std::string bytes;
    } cases[] = {
        {"ASCII", "Save 1", true, "Save 1"},
        {"Latin-1 letter", "Caf\xC3\xA9", true, "Caf\xE9"},
        {"euro sign, 0x80 in 1252", "\xE2\x82\xAC", true, "\x80"},
        {"empty", "", true, ""},
        {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC", false, ""},
        {"a with macron, best fit would give a", "\xC4\x81", false, ""},
        {"full-width A, best fit would give A", "\xEF\xBC\xA1", false, ""},
        {"not UTF-8", "\xFF", false, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(platform::representable_in_default_encoding(row.utf8), row.representable);
        const auto encoded = platform::encode_default_text(row.utf8);
        // A text that cannot be represented must fail to encode, with a message, rather than come
        // out as a similar letter.
        ASSERT_EQ(encoded.has_value(), row.representable);
        if (!encoded) {
            EXPECT_FALSE(encoded.error().empty());
            continue;
        }
        EXPECT_EQ(*encoded, row.bytes);
        // Decoding what was encoded must give back the original UTF-8.
        const auto decoded = platform::decode_default_text(*encoded);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, row.utf8);
    }
}

// ASCII texts are converted without asking the system; both ways must give
// what the system gives, next to texts that need it.
TEST(WindowsTextConversion, Utf8AndUtf16ConvertAlikeWhetherAsciiOrNot) {
    struct Case {
        const char* label;
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"empty", "", L""},
        {"ASCII", "save 12", L"save 12"},
        {"a NUL inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"DEL, the last ASCII character", "x\x7f", L"x\x7f"},
        {"the first character past ASCII", "x\xc2\x80", L"x\u0080"},
        {"ASCII and more", "caf\xc3\xa9 au lait", L"caf\u00e9 au lait"},
        {"outside the BMP", "\xf0\x9f\x8e\xae", L"\U0001F3AE"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.label);
        EXPECT_EQ(platform::win32::utf8_from_wide(item.wide), item.utf8);
        // valid starts false here and true below, so each case checks that the call actually
        // writes the flag.
        bool valid = false;
        EXPECT_EQ(platform::win32::wide_from_utf8(item.utf8, true, &valid), item.wide);
        EXPECT_TRUE(valid);
    }
    bool valid = true;
    // A bad byte makes the whole result empty, not a partial conversion.
    EXPECT_EQ(platform::win32::wide_from_utf8("ok \xff", true, &valid), L"");
    EXPECT_FALSE(valid);
}

TEST(WindowsLiveSaveFolder, IsTheFixedProfilePathOnDriveC) {
    const struct {
        std::string account;
        std::wstring folder;
    } cases[] = {
        {"player", L"C:\\Users\\player\\AppData\\Local\\UNDERTALE"},
        {"Zo\xC3\xAB", L"C:\\Users\\Zo\u00EB\\AppData\\Local\\UNDERTALE"},
    };
    for (const auto& row : cases) {
        // The folder is built under C:\Users from the account name alone, with the UTF-8 name
        // turned into UTF-16.
        EXPECT_EQ(platform::live_save_folder(row.account).native(), row.folder);
    }
}

TEST(WindowsAccount, IsTheAccountWhoseProfileFolderExists) {
    const auto account = platform::account_name();
    ASSERT_TRUE(account) << account.error();
    ASSERT_FALSE(account->empty());
    // The account's profile folder must exist under C:\Users.
    EXPECT_TRUE(fs::is_directory(path_from_utf8("C:\\Users\\" + *account))) << *account;
}

TEST(WindowsStart, AMissingExecutableFailsNamingIt) {
    TempDir temp;
    const fs::path missing = temp.path() / "versions" / "v1" / "UNDERTALE.exe";
    const auto started = platform::start_executable(missing);
    ASSERT_FALSE(started);
    // The error text must contain the full path of the missing executable.
    EXPECT_NE(started.error().find(utf8_from_path(missing)), std::string::npos) << started.error();
}

// The shown folder itself is left to scripts/test-windows-launcher, where
// Wine's explorer has a screen to open on.
TEST(WindowsShowFolder, NoFolderFailsNamingItAndStartsNothing) {
    TempDir temp;
    write_file(temp.path() / "a-file", "");
    struct Case {
        const char* name;
        const char* reason;
    };
    // A missing path must fail with "cannot show" and an existing file with "not a folder", each
    // naming the path.
    for (const Case& c : {Case{"missing", "cannot show"}, Case{"a-file", "not a folder"}}) {
        const auto shown = platform::show_folder(temp.path() / c.name);
        ASSERT_FALSE(shown) << c.name;
        EXPECT_NE(shown.error().find(utf8_from_path(temp.path() / c.name)), std::string::npos)
            << shown.error();
        EXPECT_NE(shown.error().find(c.reason), std::string::npos) << shown.error();
    }
}

// Runs `program` with `arguments` and its standard output on a pipe, and
// returns the bytes. Nothing is read before `before_reading` holds (or ten
// seconds have passed), so that the program meets a full pipe.
std::string output_of(const fs::path& program, const std::wstring& arguments = L"",
                      const std::function<bool()>& before_reading = {}) {
    // The program path is quoted so that spaces in it survive the command line.
    const auto started = start_piped(L"\"" + program.native() + L"\" " + arguments);
    std::string bytes;
    if (started) {
        const auto deadline = steady_clock::now() + seconds(10);
        // Without a predicate the loop does not run; with one, reading waits until it holds or ten
        // seconds pass.
        while (before_reading && !before_reading() && steady_clock::now() < deadline) {
            ::Sleep(20);
        }
        char buffer[4096];
        DWORD got = 0;
        // Reads until ReadFile fails or gives nothing, which happens once the program's end closes
        // its side of the pipe.
        while (::ReadFile(started->output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            bytes.append(buffer, got);
        }
        ::WaitForSingleObject(started->process, INFINITE);
        ::CloseHandle(started->process);
        ::CloseHandle(started->output);
    }
    return bytes;
}

// getline leaves the CR of a CR LF ending, so it is dropped here; "x\r\n\r\n" gives the lines "x"
// and "".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(WindowsConsole, LinesToAPipeAreUtf8WithCrLfAndBadBytesReplaced) {
    // Expects UTF-8 text, CR LF endings, a replacement character where a bad byte was, and an
    // empty line written as CR LF alone.
    EXPECT_EQ(output_of(fs::path(CONSOLE_LINE_WRITER_PATH)),
              "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x9C\x93\r\n"
              "bad \xEF\xBF\xBD byte\r\n"
              "\r\n");
}

TEST(WindowsConsole, EachThreadsLinesComeOutWholeInTheOrderTheyWereWritten) {
    const auto lines = lines_of(output_of(fs::path(CONSOLE_LINE_WRITER_PATH), L"threads"));
    EXPECT_EQ(lines.size(), 2000u);
    int next[4] = {0, 0, 0, 0};
    for (const std::string& line : lines) {
        // Each line is "t", a thread digit and a separator, then that thread's own counter from
        // character 3 on.
        ASSERT_EQ(line.size() >= 4 && line[0] == 't', true) << line;
        const int thread = line[1] - '0';
        ASSERT_TRUE(thread >= 0 && thread < 4) << line;
        // Each thread's counter must rise by one line after line, so lines come out whole and in
        // each thread's order, while threads may interleave.
        ASSERT_EQ(line.substr(3), std::to_string(next[thread])) << line;
        ++next[thread];
    }
}

TEST(WindowsConsole, AConsoleThatTakesNothingHoldsUpNoCallerAndGetsEveryLineLater) {
    TempDir temp;
    const fs::path returned = temp.path() / "returned";
    bool returned_unread = false;
    const auto output =
        output_of(fs::path(CONSOLE_LINE_WRITER_PATH), L"flood \"" + returned.native() + L"\"",
                  [&] { return returned_unread = fs::exists(returned); });
    EXPECT_TRUE(returned_unread) << "the calls waited for the pipe to be read";
    const auto lines = lines_of(output);
    ASSERT_EQ(lines.size(), 4000u);
    for (int n = 0; n < 4000; ++n) {
        // All 4000 lines must still arrive later, each 100 characters long and numbered in order.
        ASSERT_TRUE(lines[n].starts_with(std::to_string(n) + " x")) << lines[n];
        ASSERT_EQ(lines[n].size(), 100u);
    }
}

// A console frozen by a selection, or a pipe its reader stopped reading,
// takes nothing more: the program's end waits for it about 2 s, then ends
// without the lines it could not write.
TEST(WindowsConsole, AConsoleThatTakesNothingMoreKeepsTheProgramFromEndingForAboutTwoSeconds) {
    TempDir temp;
    const fs::path returned = temp.path() / "returned";
    const auto started = start_piped(L"\"" + fs::path(CONSOLE_LINE_WRITER_PATH).native() +
                                     L"\" flood \"" + returned.native() + L"\"");
    ASSERT_TRUE(started);
    const auto deadline = steady_clock::now() + seconds(20);
    // Nothing reads the pipe here; the marker shows the writer's calls have returned, and the time
    // to the program's end is measured from that moment.
    while (!fs::exists(returned) && steady_clock::now() < deadline) {
        ::Sleep(10);
    }
    const auto main_returned = steady_clock::now();
    const DWORD ended = ::WaitForSingleObject(started->process, 10000);
    const auto waited = duration_cast<milliseconds>(steady_clock::now() - main_returned);
    // A program still running after 10 s is terminated, so the reads below end instead of waiting
    // for ever.
    if (ended != WAIT_OBJECT_0) {
        ::TerminateProcess(started->process, 1);
    }
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(started->output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    ::CloseHandle(started->process);
    ::CloseHandle(started->output);

    ASSERT_TRUE(fs::exists(returned));
    EXPECT_EQ(ended, WAIT_OBJECT_0) << "the program still waits for its console";
    // The end must wait about two seconds: at least 1.5 s and less than 5 s.
    EXPECT_GE(waited.count(), 1500);
    EXPECT_LT(waited.count(), 5000);
    // What the pipe took is the first lines, whole and in order.
    const auto lines = lines_of(bytes);
    EXPECT_LT(lines.size(), 4000u);
    // The last line may have been cut off mid-write, so every line but the last must be whole and
    // in order.
    for (std::size_t n = 0; n + 1 < lines.size(); ++n) {
        ASSERT_TRUE(lines[n].starts_with(std::to_string(n) + " x")) << lines[n];
    }
}

}  // namespace
