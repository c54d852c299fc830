// Files on Linux: times with nanoseconds through stat() and utimensat(),
// durable writes through fsync(), symbolic links as the only links. The
// copy itself is copy_loop.cpp, the install's streamed files
// file_streams.cpp; here are their primitives. Nothing on Linux
// holds a file the way Windows programs do; only the tests' faults
// (file_faults.h) refuse an attempt as held.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <system_error>

#include "platform/file_faults.h"
#include "platform/files_primitives.h"
#include "platform/held_retry.h"
#include "platform/platform.h"
#include "platform/posix_support.h"

namespace platform {

namespace {

namespace fs = std::filesystem;
using posix::failure_text;
using posix::FileDescriptor;

// On this system an OpenFile holds a descriptor from open(), stored widened in an intptr_t, so
// narrowing it back loses nothing.
int descriptor(const native::OpenFile& file) { return static_cast<int>(file.handle()); }

// file_time_type counts nanoseconds in 64 bits from the file clock's epoch;
// a time it cannot hold is refused rather than wrapped.
std::expected<fs::file_time_type, std::string> file_time_from(const timespec& time) {
    using namespace std::chrono;
    const auto sys_seconds = sys_time<seconds>(seconds(time.tv_sec));
    const auto file_seconds = file_clock::from_sys(sys_seconds);
    // The limit is one second short of the largest whole-second span, which leaves room for the
    // tv_nsec (under one second) added below. The check applies on both sides, so times long
    // before the epoch are refused too.
    constexpr auto limit = duration_cast<seconds>(fs::file_time_type::duration::max()) - seconds(1);
    const auto since_epoch = file_seconds.time_since_epoch();
    if (since_epoch > limit || since_epoch < -limit) {
        return std::unexpected(std::string("the time lies outside the range a file time holds"));
    }
    return fs::file_time_type(duration_cast<fs::file_time_type::duration>(since_epoch) +
                              nanoseconds(time.tv_nsec));
}

// Rounds down to whole seconds, so tv_nsec stays in [0, 1e9), as utimensat requires even for times
// before 1970. For example, 1.5 s before 1970 gives tv_sec -2 and tv_nsec 500000000.
timespec timespec_from(fs::file_time_type time) {
    using namespace std::chrono;
    const auto sys = file_clock::to_sys(time);
    const auto whole = floor<seconds>(sys);
    timespec result{};
    result.tv_sec = static_cast<time_t>(whole.time_since_epoch().count());
    result.tv_nsec = static_cast<long>(duration_cast<nanoseconds>(sys - whole).count());
    return result;
}

}  // namespace

namespace native {

bool close_file(std::intptr_t handle) { return ::close(static_cast<int>(handle)) == 0; }

std::string path_text(const fs::path& path) { return path.string(); }

// fd is set by the last attempt inside the retry; only a zero code from that retry means it holds
// an open descriptor.
FileResult<OpenFile> open_for_reading(const fs::path& source) {
    int fd = -1;
    const auto opened = held::retry_while_held([&] {
        return posix::attempt(faults::open, source, {}, [&] {
            fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
            return fd >= 0;
        });
    });
    if (opened.code != 0) {
        return std::unexpected(posix::file_error("cannot open", source, opened));
    }
    // Wrapped before fstat so that both failure returns below close the descriptor.
    OpenFile file(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return failed(failure_text("cannot read", source, errno));
    }
    // open() with O_RDONLY succeeds on a folder, so a folder is caught here and reported as
    // EISDIR. These failures go through failed() and carry no hold.
    if (S_ISDIR(status.st_mode)) {
        return failed(failure_text("cannot read", source, EISDIR));
    }
    return file;
}

FileResult<OpenFile> open_for_writing(const fs::path& destination) {
    int fd = -1;
    const auto opened = held::retry_while_held([&] {
        return posix::attempt(faults::open, destination, {}, [&] {
            // No O_TRUNC: an existing file keeps its bytes until open_file_to_write empties it.
            // New files get 0666 less the process umask.
            fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
            return fd >= 0;
        });
    });
    if (opened.code != 0) {
        return std::unexpected(posix::file_error("cannot create", destination, opened));
    }
    return OpenFile(fd);
}

std::expected<std::uint64_t, std::string> size_of(const OpenFile& file, const fs::path& path) {
    struct stat status {};
    if (::fstat(descriptor(file), &status) != 0) {
        return std::unexpected(failure_text("cannot read", path, errno));
    }
    return static_cast<std::uint64_t>(status.st_size);
}

// pread leaves the descriptor's position where it was. An offset too large for off_t is answered
// as the end of the file (0), which read_at reports as a file that ends too soon.
std::expected<std::size_t, std::string> read_some_at(const OpenFile& file, std::uint64_t offset,
                                                     char* buffer, std::size_t size,
                                                     const fs::path& path) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return 0;
    }
    // A read cut short by a signal (EINTR) is simply retried; any other error ends the call.
    for (;;) {
        const ssize_t got = ::pread(descriptor(file), buffer, size, static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::unexpected(failure_text("cannot read", path, errno));
        }
    }
}

std::expected<bool, std::string> same_file(const OpenFile& source, const fs::path& source_path,
                                           const OpenFile& destination,
                                           const fs::path& destination_path) {
    struct stat source_status {};
    if (::fstat(descriptor(source), &source_status) != 0) {
        return std::unexpected(failure_text("cannot read", source_path, errno));
    }
    struct stat destination_status {};
    if (::fstat(descriptor(destination), &destination_status) != 0) {
        return std::unexpected(failure_text("cannot write", destination_path, errno));
    }
    // The same device and inode means one file, whatever names or links led to it. A failing fstat
    // of the destination is worded as a write failure.
    return destination_status.st_dev == source_status.st_dev &&
           destination_status.st_ino == source_status.st_ino;
}

std::expected<void, std::string> empty_file(const OpenFile& file, const fs::path& path) {
    // Cuts the length to 0 and leaves the file position alone.
    if (::ftruncate(descriptor(file), 0) != 0) {
        return std::unexpected(failure_text("cannot empty", path, errno));
    }
    return {};
}

// copy_file_range() where the file systems allow it. It gives up on files
// whose size the kernel reports as zero, among others.
void copy_by_system(const OpenFile& source, const OpenFile& destination) {
    // Null offsets make each call read from and advance both descriptors' positions, at most 1 GiB
    // per call. This is what lets the buffer copy resume where this one stopped.
    for (;;) {
        const ssize_t copied = ::copy_file_range(
            descriptor(source), nullptr, descriptor(destination), nullptr, std::size_t{1} << 30, 0);
        // The loop goes on while bytes move, or after an interrupt. It stops at 0 (end of file, or
        // nothing the kernel will copy) and at any other error, whose errno is dropped.
        if (copied <= 0 && !(copied < 0 && errno == EINTR)) {
            break;
        }
    }
}

std::expected<std::size_t, std::string> read_some(const OpenFile& file, char* buffer,
                                                  std::size_t size, const fs::path& path) {
    for (;;) {
        // Unlike read_some_at, this reads from and advances the descriptor's own position.
        const ssize_t got = ::read(descriptor(file), buffer, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::unexpected(failure_text("cannot read", path, errno));
        }
    }
}

std::expected<void, std::string> write_all(const OpenFile& file, std::string_view bytes,
                                           const fs::path& path) {
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    // A short write moves data on by what was written and loops for the rest; EINTR retries the
    // same piece.
    while (size > 0) {
        const ssize_t written = ::write(descriptor(file), data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(failure_text("cannot write", path, errno));
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

std::expected<void, std::string> flush_and_close(OpenFile& file, const fs::path& path) {
    // fsync comes before close so the bytes are on disk before the file is reported closed. If
    // fsync fails, the file stays open until the OpenFile is destroyed.
    if (::fsync(descriptor(file)) != 0) {
        return std::unexpected(failure_text("cannot flush", path, errno));
    }
    // The errno read here is the one left by ::close inside close_file.
    if (!file.close()) {
        return std::unexpected(failure_text("cannot close", path, errno));
    }
    return {};
}

}  // namespace native

std::expected<std::vector<fs::path>, std::string> list_folder(const fs::path& folder) {
    std::vector<fs::path> names;
    std::error_code error;
    // Keeps only each entry's last path component, of every kind. The first error ends the loop,
    // and the partial list is discarded.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename());
    }
    if (error) {
        return std::unexpected(error.message());
    }
    return names;
}

std::expected<std::vector<std::string>, std::string> list_sub_folders(const fs::path& folder) {
    // Opened as a descriptor first so that fstatat below can resolve names relative to this
    // folder.
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::unexpected(failure_text("cannot list", folder, errno));
    }
    DIR* entries = ::fdopendir(descriptor);
    // When fdopendir fails the descriptor is still ours, so it is closed here, with errno saved
    // first because close may change it.
    if (entries == nullptr) {
        const int error_number = errno;
        ::close(descriptor);
        return std::unexpected(failure_text("cannot list", folder, error_number));
    }
    std::vector<std::string> names;
    int error_number = 0;
    for (;;) {
        // readdir returns null both at the end and on error; errno is cleared first so that 0
        // afterwards means the end.
        errno = 0;
        const dirent* entry = ::readdir(entries);
        if (entry == nullptr) {
            error_number = errno;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
            continue;
        }
        // The kind comes with the entry on most file systems; a link is
        // followed, and a file system that does not give it is asked.
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat status {};
            // Flags 0 follow links, so a link to a folder counts. A broken link, or an fstatat
            // that fails, counts as not a folder.
            is_folder = ::fstatat(descriptor, name, &status, 0) == 0 && S_ISDIR(status.st_mode);
        }
        if (is_folder) {
            names.emplace_back(name);
        }
    }
    ::closedir(entries);
    if (error_number != 0) {
        return std::unexpected(failure_text("cannot list", folder, error_number));
    }
    return names;
}

std::expected<std::vector<std::string>, std::string> list_sub_folders(const fs::path& folder,
                                                                      SubFolderListing& last) {
    // A listing here costs little beside the pass's other reads.
    last = SubFolderListing{};
    return list_sub_folders(folder);
}

bool is_link(const std::filesystem::path& path) {
    std::error_code ignored;
    // symlink_status does not follow the link. On an error the status is not a symlink, so a path
    // that cannot be examined reads as no link.
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored));
}

std::expected<PathFacts, std::string> look_at(const fs::path& path) {
    struct stat status {};
    // stat follows links, so the facts are the target's. A missing path, or one through a
    // non-folder, yields a default PathFacts rather than an error.
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return PathFacts{};
        }
        return std::unexpected(failure_text("cannot look at", path, errno));
    }
    // Anything but a regular file (a folder, a device, a pipe) is other, with no size or time.
    if (!S_ISREG(status.st_mode)) {
        return PathFacts{.kind = PathFacts::Kind::other};
    }
    // The time is nanoseconds since 1970. For example, tv_sec 2 and tv_nsec 5 give 2000000005.
    return PathFacts{.kind = PathFacts::Kind::file,
                     .size = static_cast<std::uintmax_t>(status.st_size),
                     .time = static_cast<long long>(status.st_mtim.tv_sec) * 1'000'000'000LL +
                             status.st_mtim.tv_nsec};
}

std::expected<FileTimes, std::string> read_file_times(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::unexpected(failure_text("cannot read the times of", path, errno));
    }
    auto access = file_time_from(status.st_atim);
    auto modification = file_time_from(status.st_mtim);
    if (!access || !modification) {
        // When both conversions fail, the access time's error is the one reported.
        return std::unexpected("cannot read the times of " + path.string() + ": " +
                               (access ? modification.error() : access.error()));
    }
    return FileTimes{*access, *modification};
}

std::expected<void, std::string> write_file_times(const fs::path& path, const FileTimes& times) {
    // utimensat takes access then modification. Flags 0 follow links, and AT_FDCWD resolves a
    // relative path from the working folder.
    const timespec values[2] = {timespec_from(times.access), timespec_from(times.modification)};
    if (::utimensat(AT_FDCWD, path.c_str(), values, 0) != 0) {
        return std::unexpected(failure_text("cannot set the times of", path, errno));
    }
    return {};
}

FileResult<void> replace_file(const fs::path& from, const fs::path& to) {
    // rename replaces an existing destination in one step. It is retried while held, which on this
    // system only the tests' faults cause.
    const auto renamed = held::retry_while_held([&] {
        return posix::attempt(faults::replace, from, to,
                              [&] { return ::rename(from.c_str(), to.c_str()) == 0; });
    });
    if (renamed.code != 0) {
        return std::unexpected(
            posix::file_error("cannot rename " + from.string() + " to", to, renamed));
    }
    return {};
}

FileResult<bool> remove_entry(const fs::path& path) {
    bool removed = false;
    // The lambda returns true for success and for a path already gone; removed records whether
    // this call deleted it. So a path that vanishes between lstat and unlink gives success with
    // false.
    const auto outcome = held::retry_while_held([&] {
        return posix::attempt(faults::remove, path, {}, [&] {
            struct stat status {};
            // lstat does not follow links, so a link is removed itself and never what it leads to.
            // rmdir removes only an empty folder.
            if (::lstat(path.c_str(), &status) != 0) {
                return errno == ENOENT;
            }
            removed =
                (S_ISDIR(status.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str())) == 0;
            return removed || errno == ENOENT;
        });
    });
    if (outcome.code != 0) {
        return std::unexpected(posix::file_error("cannot delete", path, outcome));
    }
    return removed;
}

FileResult<bool> remove_read_only_file(const fs::path& path) {
    std::error_code ignored;
    // Gives the owner write permission without following a link. Any failure is ignored, and
    // removal goes ahead regardless.
    fs::permissions(path, fs::perms::owner_write,
                    fs::perm_options::add | fs::perm_options::nofollow, ignored);
    return remove_entry(path);
}

std::expected<void, std::string> flush_folder(const fs::path& folder) {
    // FileDescriptor closes the folder's descriptor when the function returns, on every path.
    FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.valid()) {
        return std::unexpected(failure_text("cannot open the folder", folder, errno));
    }
    // Some file systems cannot flush a folder; that is no failure of ours.
    if (::fsync(handle.get()) != 0 && errno != EINVAL && errno != EROFS) {
        return std::unexpected(failure_text("cannot flush the folder", folder, errno));
    }
    return {};
}

}  // namespace platform
