// Files on Windows: times and durable writes through the Win32 file calls,
// which keep the full 100 ns resolution the C runtime's calls drop, and
// reparse points (links, junctions) as links. The copy itself is
// copy_loop.cpp, the install's streamed files file_streams.cpp; here are
// their primitives. Every call that another program's hold on a file can
// refuse is tried again (held_retry.h).
#include <algorithm>
#include <chrono>
#include <cwchar>
#include <limits>

#include "platform/file_faults.h"
#include "platform/files_primitives.h"
#include "platform/held_retry.h"
#include "platform/platform.h"
#include "platform/step_probe.h"
#include "platform/win32_support.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using win32::Expects;
using win32::failure_text;
using win32::Handle;
using win32::share_all;
using win32::text_of;

HANDLE handle_of(const native::OpenFile& file) { return reinterpret_cast<HANDLE>(file.handle()); }

native::OpenFile open_file_of(Handle& handle) {
    return native::OpenFile(reinterpret_cast<std::intptr_t>(handle.release()));
}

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

}  // namespace

namespace native {

bool close_file(std::intptr_t handle) {
    return ::CloseHandle(reinterpret_cast<HANDLE>(handle)) != 0;
}

std::string path_text(const fs::path& path) { return text_of(path); }

FileResult<OpenFile> open_for_reading(const fs::path& source) {
    // Shared for writing too: the game may be writing its save meanwhile,
    // and the copy takes whatever is on disk. A folder does not open.
    Handle input;
    const auto opened = held::retry_while_held([&] {
        return win32::attempt(faults::open, source, {}, Expects::file_to_read, [&] {
            input = Handle(::CreateFileW(source.c_str(), GENERIC_READ, share_all, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
            return input.valid();
        });
    });
    if (opened.code != 0) {
        return std::unexpected(win32::file_error("cannot open", source, opened));
    }
    return open_file_of(input);
}

FileResult<OpenFile> open_for_writing(const fs::path& destination) {
    Handle file;
    const auto opened = held::retry_while_held([&] {
        return win32::attempt(faults::open, destination, {}, Expects::file_to_write, [&] {
            file = Handle(::CreateFileW(destination.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                        nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
            return file.valid();
        });
    });
    if (opened.code != 0) {
        return std::unexpected(win32::file_error("cannot create", destination, opened));
    }
    return open_file_of(file);
}

std::expected<std::uint64_t, std::string> size_of(const OpenFile& file, const fs::path& path) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_of(file), &size)) {
        return std::unexpected(failure_text("cannot read", path, ::GetLastError()));
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

// On a handle opened for synchronous use, ReadFile reads at the offset the
// OVERLAPPED names and moves the file's position past what it read.
std::expected<std::size_t, std::string> read_some_at(const OpenFile& file, std::uint64_t offset,
                                                     char* buffer, std::size_t size,
                                                     const fs::path& path) {
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!::ReadFile(handle_of(file), buffer, piece, &got, &at)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) {
            return 0;
        }
        return std::unexpected(failure_text("cannot read", path, code));
    }
    return got;
}

// A file whose identity cannot be read counts as another file.
std::expected<bool, std::string> same_file(const OpenFile& source, const fs::path&,
                                           const OpenFile& destination, const fs::path&) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (!::GetFileInformationByHandle(handle_of(source), &a) ||
        !::GetFileInformationByHandle(handle_of(destination), &b)) {
        return false;
    }
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

std::expected<void, std::string> empty_file(const OpenFile& file, const fs::path& path) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(handle_of(file))) {
        return std::unexpected(failure_text("cannot empty", path, ::GetLastError()));
    }
    return {};
}

// Windows copies from file to file only by name (CopyFileW), which would
// replace the checks above; the buffer copy does it all.
void copy_by_system(const OpenFile&, const OpenFile&) {}

std::expected<std::size_t, std::string> read_some(const OpenFile& file, char* buffer,
                                                  std::size_t size, const fs::path& path) {
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!::ReadFile(handle_of(file), buffer, piece, &got, nullptr)) {
        return std::unexpected(failure_text("cannot read", path, ::GetLastError()));
    }
    return got;
}

std::expected<void, std::string> write_all(const OpenFile& file, std::string_view bytes,
                                           const fs::path& path) {
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(handle_of(file), data, piece, &written, nullptr)) {
            return std::unexpected(failure_text("cannot write", path, ::GetLastError()));
        }
        data += written;
        size -= written;
    }
    return {};
}

std::expected<void, std::string> flush_and_close(OpenFile& file, const fs::path& path) {
    if (!::FlushFileBuffers(handle_of(file))) {
        return std::unexpected(failure_text("cannot flush", path, ::GetLastError()));
    }
    if (!file.close()) {
        return std::unexpected(failure_text("cannot close", path, ::GetLastError()));
    }
    return {};
}

}  // namespace native

namespace {

// MinGW's directory listing takes the folder's full path in a buffer of
// MAX_PATH characters: a deeper folder would read as missing.
template <typename Each>
std::expected<void, std::string> each_entry(const fs::path& folder, Each each) {
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = (folder / L"*").native();
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        return std::unexpected(win32::system_message(::GetLastError()));
    }
    DWORD code = ERROR_SUCCESS;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") {
            each(found);
        }
        if (!::FindNextFileW(search, &found)) {
            code = ::GetLastError();
        }
    } while (code == ERROR_SUCCESS);
    ::FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
        return std::unexpected(win32::system_message(code));
    }
    return {};
}

}  // namespace

std::expected<std::vector<fs::path>, std::string> list_folder(const fs::path& folder) {
    std::vector<fs::path> names;
    if (auto listed = each_entry(
            folder, [&](const WIN32_FIND_DATAW& found) { names.emplace_back(found.cFileName); });
        !listed) {
        return std::unexpected(listed.error());
    }
    return names;
}

namespace {

struct SubFolders {
    std::vector<std::string> names;
    bool saw_link = false;
};

// A link or junction counts when it leads to a folder.
std::expected<SubFolders, std::string> sub_folders_of(const fs::path& folder) {
    const probe::Timed timed("list_sub_folders");
    SubFolders found_here;
    const auto is_folder = [&](const WIN32_FIND_DATAW& found) {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            found_here.saw_link = true;
            std::error_code ignored;
            return fs::is_directory(folder / found.cFileName, ignored);
        }
        return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    };
    if (auto listed =
            each_entry(folder,
                       [&](const WIN32_FIND_DATAW& found) {
                           if (is_folder(found)) {
                               found_here.names.push_back(win32::utf8_from_wide(found.cFileName));
                           }
                       });
        !listed) {
        return std::unexpected("cannot list " + win32::utf8_from_wide(folder.native()) + ": " +
                               listed.error());
    }
    return found_here;
}

// Whether the volume that holds `folder` moves a folder's last-write time
// with its entries, by the same clock as this machine's: a local NTFS or
// ReFS volume. FAT leaves a folder's time alone, and a network share's
// times come from another machine's clock.
bool keeps_folder_times(const fs::path& folder) {
    std::wstring root(std::max<std::size_t>(folder.native().size() + 2, MAX_PATH + 1), L'\0');
    if (!::GetVolumePathNameW(folder.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
        return false;
    }
    root.resize(std::wcslen(root.c_str()));
    if (::GetDriveTypeW(root.c_str()) != DRIVE_FIXED) {
        return false;
    }
    // Asked of the folder itself: asked of the volume's root, Wine reads the
    // device for the label and complains on the console where it cannot.
    const Handle handle = open_for_attributes(folder, FILE_READ_ATTRIBUTES);
    wchar_t system_name[MAX_PATH + 1] = {};
    if (!handle.valid() ||
        !::GetVolumeInformationByHandleW(handle.get(), nullptr, 0, nullptr, nullptr, nullptr,
                                         system_name, MAX_PATH + 1)) {
        return false;
    }
    const std::wstring_view name = system_name;
    return name == L"NTFS" || name == L"ReFS";
}

// Changes within this long of a folder's time may share it with the listing.
constexpr long long settled_after = 2LL * 10'000'000;  // 2 s in 100 ns units

}  // namespace

std::expected<std::vector<std::string>, std::string> list_sub_folders(
    const std::filesystem::path& folder) {
    auto found = sub_folders_of(folder);
    if (!found) {
        return std::unexpected(std::move(found.error()));
    }
    return std::move(found->names);
}

std::expected<std::vector<std::string>, std::string> list_sub_folders(
    const std::filesystem::path& folder, SubFolderListing& last) {
    // The clock is read before the folder's time: a change made after this
    // moment cannot carry the time read below once that is older than
    // settled_after.
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    const bool plain_folder =
        ::GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &facts) &&
        (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    const long long folder_time = plain_folder ? ticks_of(facts.ftLastWriteTime) : 0;
    if (last.folder != folder) {
        last = SubFolderListing{};
        last.folder = folder;
    }
    if (plain_folder && last.reusable && last.folder_time == folder_time) {
        return last.names;
    }
    auto found = sub_folders_of(folder);
    if (!found) {
        last.reusable = false;
        return std::unexpected(std::move(found.error()));
    }
    if (plain_folder && !last.volume_keeps_times) {
        last.volume_keeps_times = keeps_folder_times(folder);
    }
    last.names = found->names;
    last.folder_time = folder_time;
    last.reusable = plain_folder && last.volume_keeps_times.value_or(false) && !found->saw_link &&
                    ticks_of(now) - folder_time >= settled_after;
    return std::move(found->names);
}

bool is_link(const std::filesystem::path& path) {
    if (const auto tag = faults::pretended_reparse_tag(path)) {
        return reparse_tag_names_another_place(*tag);
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return false;
    }
    // The reparse point itself, not what it leads to.
    const Handle handle(
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!handle.valid() ||
        !::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag) ||
        tag.ReparseTag == 0) {
        // A reparse point whose tag cannot be read (0 is no tag) is taken
        // for a link, which is never followed nor written through.
        return true;
    }
    return reparse_tag_names_another_place(tag.ReparseTag);
}

std::expected<PathFacts, std::string> look_at(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
            code == ERROR_DIRECTORY) {
            return PathFacts{};
        }
        return std::unexpected(failure_text("cannot look at", path, code));
    }
    if ((facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // The attributes are the link's own: ask the file it leads to.
        Handle file = open_for_attributes(path, FILE_READ_ATTRIBUTES);
        BY_HANDLE_FILE_INFORMATION target{};
        if (!file.valid() || !::GetFileInformationByHandle(file.get(), &target)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
                return PathFacts{};
            }
            return std::unexpected(failure_text("cannot look at", path, code));
        }
        facts.dwFileAttributes = target.dwFileAttributes;
        facts.nFileSizeHigh = target.nFileSizeHigh;
        facts.nFileSizeLow = target.nFileSizeLow;
        facts.ftLastWriteTime = target.ftLastWriteTime;
    }
    if ((facts.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return PathFacts{.kind = PathFacts::Kind::other};
    }
    return PathFacts{
        .kind = PathFacts::Kind::file,
        .size = (static_cast<std::uintmax_t>(facts.nFileSizeHigh) << 32) | facts.nFileSizeLow,
        .time = ticks_of(facts.ftLastWriteTime)};
}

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

// Opened for its attributes alone, which no program's sharing forbids.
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

FileResult<void> replace_file(const fs::path& from, const fs::path& to) {
    const auto renamed = held::retry_while_held([&] {
        return win32::attempt(faults::replace, from, to, Expects::file_to_delete, [&] {
            return ::MoveFileExW(from.c_str(), to.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
        });
    });
    if (renamed.code != 0) {
        return std::unexpected(
            win32::file_error("cannot rename " + text_of(from) + " to", to, renamed));
    }
    return {};
}

FileResult<bool> remove_entry(const fs::path& path) {
    bool removed = false;
    const auto outcome = held::retry_while_held([&] {
        // Links and junctions to folders are folders to the system: removed
        // as such, they go without what they lead to.
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        const DWORD unreadable = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : 0;
        const bool folder =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const Expects expects = folder ? Expects::anything_to_move : Expects::file_to_delete;
        return win32::attempt(faults::remove, path, {}, expects, [&] {
            if (unreadable != 0) {
                ::SetLastError(unreadable);
                return unreadable == ERROR_FILE_NOT_FOUND || unreadable == ERROR_PATH_NOT_FOUND;
            }
            removed =
                folder ? ::RemoveDirectoryW(path.c_str()) != 0 : ::DeleteFileW(path.c_str()) != 0;
            return removed;
        });
    });
    if (outcome.code != 0) {
        return std::unexpected(win32::file_error("cannot delete", path, outcome));
    }
    return removed;
}

FileResult<bool> remove_read_only_file(const fs::path& path) {
    // Held open for its attributes while the name goes: where the file has
    // another name, it outlives this one, and the flag is put back on it
    // through the handle.
    const Handle file(::CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, share_all, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION facts{};
    FILE_BASIC_INFO basic{};
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &facts) ||
        !::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return remove_entry(path);
    }
    const DWORD with_flag = basic.FileAttributes;
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0) {
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    if (!::SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic)) {
        return remove_entry(path);
    }
    auto removed = remove_entry(path);
    if (!removed || facts.nNumberOfLinks > 1) {
        basic.FileAttributes = with_flag;
        ::SetFileInformationByHandle(file.get(), FileBasicInfo, &basic, sizeof basic);
    }
    return removed;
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
