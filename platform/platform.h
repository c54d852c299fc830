// The operating system as the launcher needs it: the account, the game's
// live save folder, starting and finding the game, the console, the default
// text encoding and the few file operations the standard library lacks.
//
// One file per concern and system (process_, files_, text_, account_ with
// _linux or _windows), chosen by the build; what is the same on every system
// is written once over small primitives of each (utf8.cpp, ntfs_order.cpp,
// copy_loop.cpp). Nothing here includes an OS header. Fallible calls return
// the system's message as the error text.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The name of the account this process runs as, from the system's user
// database (never from the environment).
std::expected<std::string, std::string> account_name();

// The game's live save folder for the given account.
// Windows: the literal text "C:\Users\<account>\AppData\Local\UNDERTALE".
// Linux: the same folder inside the Wine prefix ($WINEPREFIX, default
// ~/.wine), i.e. <prefix>/drive_c/users/<account>/AppData/Local/UNDERTALE.
std::filesystem::path live_save_folder(std::string_view account);

// Starts the executable without arguments and without waiting. The process
// inherits the current working directory. No handle is kept and no zombie
// is left behind. Fails when the file is missing or cannot be started.
std::expected<void, std::string> start_executable(const std::filesystem::path& executable);

// The running processes' image names as one text (Windows: the output of
// "tasklist"; Linux: the kernel's own threads left out, as they have no
// image). Never fails: whatever cannot be read is left out, so an
// unreadable list reads as "nothing running".
std::string task_list();

// Forcibly ends every process whose image name is "UNDERTALE.exe" and waits
// for the kill command to finish (Windows: "taskkill /f /im UNDERTALE.exe").
void force_kill_undertale();

// Writes one line (UTF-8, without its line end) to the console and flushes.
// Never fails, whatever characters the line holds.
void write_console_line(std::string_view utf8_line);

// The platform's line ending for text files the launcher writes.
std::string_view line_ending();

// The platform's default text encoding (Windows: the ANSI code page;
// Linux: UTF-8). Text inside the program is UTF-8.
bool representable_in_default_encoding(std::string_view utf8);
std::expected<std::string, std::string> encode_default_text(std::string_view utf8);
std::expected<std::string, std::string> decode_default_text(std::string_view bytes);

// Whether names in the launcher's folders compare without regard to case.
bool names_ignore_case();

// Whether the system drops trailing dots and blanks from names (Windows:
// "a." and "a " name "a", and "..." names the folder itself).
bool names_drop_trailing_dots();

// Whether names follow the Windows rules besides: none of ':<>|"?*' may
// stand in a name (Windows).
bool names_follow_windows_rules();

// The names of every entry of `folder` (files, folders and links), in the
// order the system lists them. On failure, the system's reason alone.
// Windows: listed by the Win32 calls, which take paths longer than
// MAX_PATH where std::filesystem's listing under MinGW does not.
std::expected<std::vector<std::filesystem::path>, std::string> list_folder(
    const std::filesystem::path& folder);

// The names (UTF-8) of the sub-folders of `folder`, links to folders
// included, in the order the system lists them. Fails when the folder
// cannot be listed.
std::expected<std::vector<std::string>, std::string> list_sub_folders(
    const std::filesystem::path& folder);

// Puts store entry names in the order the system's directory listing yields
// them on the game's home platform (NTFS: without regard to case). Windows
// leaves the listing as it came.
void arrange_listing(std::vector<std::string>& names);

// Whether `path` itself is a symbolic link or, on Windows, a junction or
// any other reparse point (not followed). False when it does not exist.
bool is_link(const std::filesystem::path& path);

// Access and modification times of a file or folder, links followed.
struct FileTimes {
    std::filesystem::file_time_type access;
    std::filesystem::file_time_type modification;
};
std::expected<FileTimes, std::string> read_file_times(const std::filesystem::path& path);
std::expected<void, std::string> write_file_times(const std::filesystem::path& path,
                                                  const FileTimes& times);

// Copies the bytes of `source` (links followed) into a new or emptied file
// `destination` and flushes them to the disk before returning.
std::expected<void, std::string> copy_file_contents(const std::filesystem::path& source,
                                                    const std::filesystem::path& destination);

// Writes `bytes` into a new or emptied file and flushes them to the disk.
std::expected<void, std::string> write_file_durably(const std::filesystem::path& destination,
                                                    std::string_view bytes);

// Flushes a folder's entries (a rename inside it) to the disk. Best effort
// where the system has no such call.
std::expected<void, std::string> flush_folder(const std::filesystem::path& folder);

// Folder moves of the save-back's history (folders_swap_linux.cpp,
// folders_swap_windows.cpp).

// Swaps the names of two existing folders in one step that no crash can
// cut. Answers false, having changed nothing, where the system or the file
// system offers no such step (Windows; Linux file systems without
// RENAME_EXCHANGE): the caller then makes do with two renames.
std::expected<bool, std::string> exchange_folders(const std::filesystem::path& a,
                                                  const std::filesystem::path& b);

// Renames a file or folder, failing when anything exists at `to`, even an
// empty folder, which a plain rename would replace. Never copies.
std::expected<void, std::string> rename_no_replace(const std::filesystem::path& from,
                                                   const std::filesystem::path& to);

// Whether two existing paths lie on one file system (one volume), which a
// rename between them needs. False when either cannot be read.
bool same_file_system(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace platform
