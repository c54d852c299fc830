// A file system whose every flush to the disk is slow, as on a cheap USB
// stick or a network drive: a FUSE passthrough of a folder in which each
// fsync of a file or a folder waits a fixed time before the real one. The
// rest (opens, reads, writes, renames, closes) goes straight through.
//
//   slow_flush_fs <backing folder> <mount point> [flush ms]
//
// Runs in the foreground (default 300 ms a flush) until it is sent SIGTERM
// or the mount point is unmounted, and unmounts on the way out. Renames keep
// their flags (renameat2's exchange among them) and hard links work, so a
// launcher folder on it behaves as on the backing folder's file system. An
// open file that is removed goes at once, not to a hidden name that would
// show in listings; the operations on it use its open descriptor.
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string backing;
std::chrono::milliseconds flush_time(300);

std::string real(const char* path) { return backing + path; }

int failed() { return -errno; }

int checked(int result) { return result < 0 ? failed() : 0; }

void* init(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 1;
    config->hard_remove = 1;
    config->nullpath_ok = 1;
    // Nothing else writes the backing folder while it is mounted.
    config->entry_timeout = 1.0;
    config->attr_timeout = 1.0;
    return nullptr;
}

int getattr(const char* path, struct stat* status, fuse_file_info* file) {
    if (file != nullptr) {
        return checked(::fstat(static_cast<int>(file->fh), status));
    }
    return checked(::lstat(real(path).c_str(), status));
}

int access_(const char* path, int mode) { return checked(::access(real(path).c_str(), mode)); }

int readlink_(const char* path, char* buffer, size_t size) {
    const ssize_t length = ::readlink(real(path).c_str(), buffer, size - 1);
    if (length < 0) {
        return failed();
    }
    buffer[length] = '\0';
    return 0;
}

struct Folder {
    DIR* stream;
};

int opendir_(const char* path, fuse_file_info* file) {
    DIR* stream = ::opendir(real(path).c_str());
    if (stream == nullptr) {
        return failed();
    }
    file->fh = reinterpret_cast<std::uintptr_t>(new Folder{stream});
    return 0;
}

Folder* folder_of(fuse_file_info* file) { return reinterpret_cast<Folder*>(file->fh); }

int readdir_(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* file,
             fuse_readdir_flags) {
    DIR* stream = folder_of(file)->stream;
    ::rewinddir(stream);
    while (dirent* entry = ::readdir(stream)) {
        struct stat status {};
        status.st_ino = entry->d_ino;
        status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) {
            break;
        }
    }
    return 0;
}

int releasedir_(const char*, fuse_file_info* file) {
    Folder* folder = folder_of(file);
    ::closedir(folder->stream);
    delete folder;
    return 0;
}

void wait_as_a_slow_drive() { std::this_thread::sleep_for(flush_time); }

int fsyncdir_(const char*, int, fuse_file_info* file) {
    wait_as_a_slow_drive();
    return checked(::fsync(::dirfd(folder_of(file)->stream)));
}

int mknod_(const char* path, mode_t mode, dev_t device) {
    return checked(S_ISFIFO(mode) ? ::mkfifo(real(path).c_str(), mode)
                                  : ::mknod(real(path).c_str(), mode, device));
}

int mkdir_(const char* path, mode_t mode) { return checked(::mkdir(real(path).c_str(), mode)); }

int unlink_(const char* path) { return checked(::unlink(real(path).c_str())); }

int rmdir_(const char* path) { return checked(::rmdir(real(path).c_str())); }

int symlink_(const char* target, const char* path) {
    return checked(::symlink(target, real(path).c_str()));
}

int rename_(const char* from, const char* to, unsigned int flags) {
    return checked(::renameat2(AT_FDCWD, real(from).c_str(), AT_FDCWD, real(to).c_str(), flags));
}

int link_(const char* from, const char* to) {
    return checked(::link(real(from).c_str(), real(to).c_str()));
}

int chmod_(const char* path, mode_t mode, fuse_file_info* file) {
    if (file != nullptr) {
        return checked(::fchmod(static_cast<int>(file->fh), mode));
    }
    return checked(::chmod(real(path).c_str(), mode));
}

int chown_(const char* path, uid_t user, gid_t group, fuse_file_info* file) {
    if (file != nullptr) {
        return checked(::fchown(static_cast<int>(file->fh), user, group));
    }
    return checked(::lchown(real(path).c_str(), user, group));
}

int truncate_(const char* path, off_t size, fuse_file_info* file) {
    if (file != nullptr) {
        return checked(::ftruncate(static_cast<int>(file->fh), size));
    }
    return checked(::truncate(real(path).c_str(), size));
}

int utimens_(const char* path, const timespec times[2], fuse_file_info* file) {
    if (file != nullptr) {
        return checked(::futimens(static_cast<int>(file->fh), times));
    }
    return checked(::utimensat(AT_FDCWD, real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int create_(const char* path, mode_t mode, fuse_file_info* file) {
    const int descriptor = ::open(real(path).c_str(), file->flags, mode);
    if (descriptor < 0) {
        return failed();
    }
    file->fh = static_cast<std::uint64_t>(descriptor);
    return 0;
}

int open_(const char* path, fuse_file_info* file) {
    const int descriptor = ::open(real(path).c_str(), file->flags);
    if (descriptor < 0) {
        return failed();
    }
    file->fh = static_cast<std::uint64_t>(descriptor);
    return 0;
}

int read_(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    const ssize_t read = ::pread(static_cast<int>(file->fh), buffer, size, offset);
    return read < 0 ? failed() : static_cast<int>(read);
}

int write_(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    const ssize_t written = ::pwrite(static_cast<int>(file->fh), buffer, size, offset);
    return written < 0 ? failed() : static_cast<int>(written);
}

int statfs_(const char* path, struct statvfs* status) {
    return checked(::statvfs(real(path).c_str(), status));
}

int release_(const char*, fuse_file_info* file) {
    ::close(static_cast<int>(file->fh));
    return 0;
}

int fsync_(const char*, int data_only, fuse_file_info* file) {
    wait_as_a_slow_drive();
    const int descriptor = static_cast<int>(file->fh);
    return checked(data_only != 0 ? ::fdatasync(descriptor) : ::fsync(descriptor));
}

fuse_operations operations() {
    fuse_operations ops{};
    ops.init = init;
    ops.getattr = getattr;
    ops.access = access_;
    ops.readlink = readlink_;
    ops.opendir = opendir_;
    ops.readdir = readdir_;
    ops.releasedir = releasedir_;
    ops.fsyncdir = fsyncdir_;
    ops.mknod = mknod_;
    ops.mkdir = mkdir_;
    ops.unlink = unlink_;
    ops.rmdir = rmdir_;
    ops.symlink = symlink_;
    ops.rename = rename_;
    ops.link = link_;
    ops.chmod = chmod_;
    ops.chown = chown_;
    ops.truncate = truncate_;
    ops.utimens = utimens_;
    ops.create = create_;
    ops.open = open_;
    ops.read = read_;
    ops.write = write_;
    ops.statfs = statfs_;
    ops.release = release_;
    ops.fsync = fsync_;
    return ops;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fputs("usage: slow_flush_fs <backing folder> <mount point> [flush ms]\n", stderr);
        return 2;
    }
    char* resolved = ::realpath(argv[1], nullptr);
    if (resolved == nullptr) {
        std::fprintf(stderr, "slow_flush_fs: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    backing = resolved;
    std::free(resolved);
    if (argc == 4) {
        flush_time = std::chrono::milliseconds(std::atoi(argv[3]));
    }
    // Foreground, so that the caller ends it by its process id.
    std::vector<char*> arguments = {argv[0], argv[2], const_cast<char*>("-f")};
    const fuse_operations ops = operations();
    return fuse_main(static_cast<int>(arguments.size()), arguments.data(), &ops, nullptr);
}
