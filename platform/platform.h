// The operating system as the launcher needs it: the account, the game's
// live save folder, starting and finding the game, the console, the default
// text encoding and the few file operations the standard library lacks.
//
// One file per concern and system (account_, files_, file_lock_,
// folders_swap_, https_, process_, text_ with _linux or _windows), chosen by
// the build; what is the same on every system is written once over small
// primitives of each (utf8.cpp, ntfs_order.cpp, copy_loop.cpp,
// file_streams.cpp, file_lock.cpp, file_faults.cpp). Nothing here includes
// an OS header. Fallible calls return the system's message as the error
// text; the file operations that another program's hold on a file can
// refuse return a FileError.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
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

// The account's local application data folder as the system gives it to
// every program, the game among them: where the game keeps its saves (in
// "UNDERTALE" there). Windows: SHGetKnownFolderPath(FOLDERID_LocalAppData),
// which follows a profile folder not named after the account (a renamed
// account, "<name>.<machine>") and a folder moved in the registry. Nothing
// where the system cannot say, and on Linux, where the game's folder lies
// in the Wine prefix (live_save_folder).
std::optional<std::filesystem::path> local_app_data_folder();

// Whether two paths are the same text as the system compares names
// (Windows: ordinal, without regard to case; Linux: byte for byte).
bool same_path_text(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder that holds this program's executable, or nothing where the
// system cannot say.
std::optional<std::filesystem::path> program_folder();

// Starts the executable without arguments and without waiting. The process
// inherits the current working directory. No zombie is left behind.
// Windows keeps the started process's handle, in place of the one kept
// before, for started_game_runs(). Fails when the file is missing or cannot
// be started.
std::expected<void, std::string> start_executable(const std::filesystem::path& executable);

// Whether the process the last start_executable started still runs
// (Windows); false where no handle is kept (Linux) or nothing was started.
bool started_game_runs();

// Shows a folder in the system's file manager and returns at once, leaving
// no zombie behind. The path is handed over as it is, never through a shell
// command line, so no character of a name means anything but itself.
// Linux: "xdg-open <the absolute path>"; Windows: the shell's open action on
// the folder. Fails when it is no folder or nothing could be started.
std::expected<void, std::string> show_folder(const std::filesystem::path& folder);

// The running processes' image names as one text (Windows: the output of
// "tasklist" through the system shell, its error output written to the
// console; Linux: the kernel's own threads left out, as they have no image,
// and so is a process that has ended but is not yet reaped whenever its
// name holds "UNDERTALE.exe"). Fails, so that nothing is known of the game,
// when the command could not be run or did not finish within 10 s
// (Windows; it is ended then, with whatever it started), and on Windows too
// when it exited with another code than 0 or printed no listing (no ruler
// of "=" under the column titles): a policy that blocks cmd or tasklist
// leaves the output empty, which must not read as "nothing running". The
// error output of a command that failed goes into the failure's text.
std::expected<std::string, std::string> task_list();

// Whether this session's UNDERTALE.exe runs, as one look tells it.
// Windows: the task list's rows of this session (its Session# column,
// ProcessIdToSessionId); where the command fails, the system's own process
// list (a Toolhelp snapshot) of this session. Linux: the task list.
struct GameSearch {
    // Nothing when no way of looking could tell.
    std::optional<bool> running;
    // Why the task list's answer was not taken; empty when it was.
    std::string command_failure;
    // Why the system's own process list could not tell either; empty when
    // it told or there is none to ask (Linux).
    std::string system_failure;
};
GameSearch look_for_undertale();

// Why a Kill left the game running.
struct KillError {
    std::string text;  // for the console line
    // The system refused to end it: the game runs with more rights than
    // this launcher (Windows: started "as administrator").
    bool access_denied = false;
};

// Forcibly ends every process of this session whose image name is
// "UNDERTALE.exe" and waits for the kill command to finish (Windows:
// "taskkill /f /im UNDERTALE.exe" through the system shell, its output
// written to the console; where it fails, TerminateProcess on this
// session's UNDERTALE.exe from a Toolhelp snapshot and on the game
// start_executable started). Gives why the command failed where the
// system ended the game in its place (empty when the command did it).
// Fails when the game could not be ended.
std::expected<std::string, KillError> force_kill_undertale();

// Writes one line (UTF-8, without its line end) to the console. Never fails,
// whatever characters the line holds, and never waits for the console: the
// line is queued, and one thread writes the queued lines in order, so a
// console that takes no output (a selection in Windows' console, Ctrl+S in
// a terminal) holds up no caller. The lines of every thread come out in the
// order of the calls.
void write_console_line(std::string_view utf8_line);

// Waits until every line queued so far is written, as long as the console
// goes on taking lines: one that takes none for about 2 s (a selection, a
// pipe nobody reads) is waited for no longer and keeps the lines it has not
// taken, and a later flush does not wait for it again while it has taken
// none since. Runs by itself when the program ends through exit().
void flush_console_lines();

// Where this program's console is its own alone (Windows: the system made
// it for this program, started from Explorer or a shortcut, and it closes
// with the program; GetConsoleProcessList gives 1), writes every line
// queued so far and then `prompt`, and waits for a key pressed in it, so
// that the player can read why the program ends. Returns at once where the
// console is shared (a command prompt's), has no window (a program started
// hidden, which no one could answer), takes no keys (input from a file or
// a pipe), or where there is none (and on Linux, where a terminal stays).
void hold_own_console(std::string_view prompt);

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

// What a listing of sub-folders found, kept by the caller between listings
// of the same folder so that an unchanged folder need not be listed again.
// Windows: on a local NTFS or ReFS volume a folder's last-write time moves
// whenever an entry is added, removed or renamed in it, so the names are
// given again without a listing while that time stays where it was, the
// listing was made well after it (two changes within one tick of the clock
// share a time), the folder is no link and none of its entries is one (a
// link's target may change without the folder). Elsewhere, and on every
// other volume, each call lists.
struct SubFolderListing {
    std::filesystem::path folder;
    std::vector<std::string> names;
    long long folder_time = 0;  // the system's own units
    bool reusable = false;
    std::optional<bool> volume_keeps_times;  // once asked
};

// list_sub_folders(folder), given again from `last` where it still holds.
std::expected<std::vector<std::string>, std::string> list_sub_folders(
    const std::filesystem::path& folder, SubFolderListing& last);

// Puts store entry names in the order the system's directory listing yields
// them on the game's home platform (NTFS: without regard to case). Windows
// leaves the listing as it came.
void arrange_listing(std::vector<std::string>& names);

// Whether `path` itself is a symbolic link or, on Windows, a junction or
// another reparse point that names another place (not followed). A cloud
// file's placeholder (OneDrive's Files On-Demand), a deduplicated file and
// the other reparse points that keep the data in place are no links. False
// when it does not exist.
bool is_link(const std::filesystem::path& path);

// Whether a reparse point of this tag names another place, as junctions
// and symbolic links do (Windows: the tag's name surrogate bit,
// IsReparseTagNameSurrogate).
bool reparse_tag_names_another_place(std::uint32_t tag);

// What one look at a path finds, links followed: nothing, a plain file
// (with its size and last-write time, in the system's own units, good for
// telling a change) or something else. Fails when the system cannot say;
// nothing there, or a file where a folder is in the path, is no failure.
struct PathFacts {
    enum class Kind { nothing, file, other };
    Kind kind = Kind::nothing;
    std::uintmax_t size = 0;
    long long time = 0;
    bool operator==(const PathFacts&) const = default;
};
std::expected<PathFacts, std::string> look_at(const std::filesystem::path& path);

// The failure of a file operation that another program holding the file
// open can refuse: a virus scanner (which opens every file as it is written
// and closed), the search indexer, a sync or backup client. They hold on
// for moments, so each such refusal (Windows: a sharing or lock violation,
// or access denied on a file that is neither read-only nor a folder) is
// tried again, ten times over about a second (platform/held_retry.h),
// before the operation fails with `held` set; any other failure is told at
// once.
struct FileError {
    std::string text;     // a console line naming the path
    std::string cause{};  // what the system said, alone (may be empty)
    // Another program held the file through every attempt: the file's own
    // failure, which a later try may not meet.
    bool held = false;
    // The file system refused (no room left, a device error, a read-only
    // volume): whatever else is written there fails too.
    bool file_system = false;
};
template <typename T>
using FileResult = std::expected<T, FileError>;

// Access and modification times of a file or folder, links followed.
struct FileTimes {
    std::filesystem::file_time_type access;
    std::filesystem::file_time_type modification;
};
// Opened for their attributes alone, which no program's sharing forbids.
std::expected<FileTimes, std::string> read_file_times(const std::filesystem::path& path);
std::expected<void, std::string> write_file_times(const std::filesystem::path& path,
                                                  const FileTimes& times);

// Copies the bytes of `source` (links followed) into a new or emptied file
// `destination` and flushes them to the disk before returning.
FileResult<void> copy_file_contents(const std::filesystem::path& source,
                                    const std::filesystem::path& destination);

// Writes `bytes` into a new or emptied file and flushes them to the disk.
FileResult<void> write_file_durably(const std::filesystem::path& destination,
                                    std::string_view bytes);

namespace native {
class OpenFile;
}

// The files the install streams (file_streams.cpp): the downloaded archive,
// written piece by piece and then read at any place, and each file it
// unpacks. Their opens are tried again while another program holds the
// file (held_retry.h), and every failure is a FileError naming the path.
// Nothing is flushed to the disk: a crash leaves an install to make again,
// never a save half written.

// A file written from its start. Closed when the object goes, if close()
// was not called; a failure of that close goes unseen.
class FileWriter {
public:
    // For the platform layer: takes over a file open for writing.
    FileWriter(std::unique_ptr<native::OpenFile> file, std::filesystem::path path);
    FileWriter(FileWriter&& other) noexcept;
    FileWriter& operator=(FileWriter&&) = delete;
    ~FileWriter();

    // Appends all of `bytes`.
    FileResult<void> write(std::string_view bytes);
    // Closes the file, so that a failure the system tells only then (a
    // network share's late write error) is seen. Nothing is written after.
    FileResult<void> close();

private:
    std::unique_ptr<native::OpenFile> file_;
    std::filesystem::path path_;
};

// A new file, or the existing one emptied.
FileResult<FileWriter> open_file_to_write(const std::filesystem::path& path);

// A file read at any place, of the size it had when it was opened.
class FileReader {
public:
    // For the platform layer: takes over a file open for reading.
    FileReader(std::unique_ptr<native::OpenFile> file, std::filesystem::path path,
               std::uint64_t size);
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&&) = delete;
    ~FileReader();

    std::uint64_t size() const { return size_; }
    // Fills `out` with the bytes from `offset` on; fails where the file
    // ends before.
    FileResult<void> read_at(std::uint64_t offset, std::span<char> out);

private:
    std::unique_ptr<native::OpenFile> file_;
    std::filesystem::path path_;
    std::uint64_t size_ = 0;
};

// An existing file (links followed); a folder is refused.
FileResult<FileReader> open_file_to_read(const std::filesystem::path& path);

// Renames the file `from` over `to` in one step, replacing the file there
// (or making it); never copies. A folder at `to` fails it.
FileResult<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file, a link (never what it leads to) or an empty folder.
// True when something was removed, false when nothing was there.
FileResult<bool> remove_entry(const std::filesystem::path& path);

// Removes the name `path` of a read-only file (not followed), which
// Windows refuses to delete while the flag is on: the flag is taken off for
// the delete. The flag belongs to the file, not to the name, so where the
// file lives on under another name (a hard link) it is put back on.
// Linux: the owner's write bit is added, as nothing there keeps a name from
// going for the file's bits, and the name removed.
FileResult<bool> remove_read_only_file(const std::filesystem::path& path);

// Flushes a folder's entries (a rename inside it) to the disk. Best effort
// where the system has no such call.
std::expected<void, std::string> flush_folder(const std::filesystem::path& folder);

// Folder moves of the save-back's history and the stores
// (folders_swap_linux.cpp, folders_swap_windows.cpp). On Windows a folder
// cannot be moved while a program holds a file inside it open; the moves
// try again for about a second before they fail, as the file operations
// above do.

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

// An exclusive lock on a file between processes (Linux: flock; Windows:
// LockFileEx), held until the object goes or its process ends, however it
// ends. The file is made when missing and never removed: two processes
// that each made a file of that name anew would each hold a lock.
class FileLock {
public:
    // For the platform layer: takes over an open file that holds the lock.
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, std::nullopt)) {}
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

private:
    std::optional<std::intptr_t> handle_;
};

// Takes the lock if no other process holds it; nothing if one does. Fails
// when the file cannot be made or opened.
std::expected<std::optional<FileLock>, std::string> try_lock_file(
    const std::filesystem::path& file);

// Takes the lock, waiting while another process holds it, at most
// `patience`; then it fails, saying so.
std::expected<FileLock, std::string> lock_file(const std::filesystem::path& file,
                                               std::chrono::milliseconds patience);

// HTTPS (https_linux.cpp over libcurl, https_windows.cpp over WinHTTP; in
// the library fennowick_https, which links them).

// The largest piece handed to on_piece.
inline constexpr std::size_t largest_body_piece = 81920;

struct HttpsResponseHandler {
    // Called once for the final response (after any redirects), before its
    // first piece or, for an empty body, when the transfer ends. `length` is
    // the value of its "content-length" header, if it has one. Returns
    // whether to read the body; false ends the transfer quietly.
    std::function<std::expected<bool, std::string>(long status,
                                                   const std::optional<std::string>& length)>
        on_response;
    // Each non-empty piece of the body, at most largest_body_piece bytes.
    // A failure ends the transfer and becomes its result.
    std::function<std::expected<void, std::string>(std::string_view piece)> on_piece;
};

// Sends a GET for `address` carrying no headers, cookies or credentials of
// its own and asking for no compressed transfer. Only HTTPS is spoken, to
// the first address and to each of up to 30 redirects; the server's
// certificate must lead to one of `trusted_roots_pem` and match its name.
// On Windows `trusted_roots_pem` is ignored: the system's trust store
// decides there, as it does for the user's other programs. The system's
// proxy settings apply. Connecting may take 30 s, and the transfer is
// abandoned after 60 s without a byte. A stop request ends the transfer
// within about a second, with a failure.
std::expected<void, std::string> https_get(const std::string& address,
                                           const std::string& trusted_roots_pem,
                                           HttpsResponseHandler& handler, std::stop_token stop);

}  // namespace platform
