// What each system gives the system-independent file code of the platform
// layer (copy_loop.cpp, file_streams.cpp): opening, reading, writing,
// emptying and flushing one file, and telling whether two open files are
// the same. Each failure
// is the text of a console line, naming the path (with what the system
// said of it, for the opens). Inside the platform layer only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace platform::native {

// Closes the system's handle of an open file; false when that fails.
bool close_file(std::intptr_t handle);

// An open file (a descriptor or a handle), closed when the object goes.
class OpenFile {
public:
    explicit OpenFile(std::intptr_t handle) : handle_(handle) {}
    OpenFile(OpenFile&& other) noexcept : handle_(std::exchange(other.handle_, std::nullopt)) {}
    OpenFile& operator=(OpenFile&&) = delete;
    ~OpenFile() {
        if (handle_) {
            close_file(*handle_);
        }
    }
    std::intptr_t handle() const { return *handle_; }
    // Closes now, so that a failing close (a late write error) is seen.
    bool close() { return close_file(*std::exchange(handle_, std::nullopt)); }

private:
    std::optional<std::intptr_t> handle_;
};

// A failure that names its path in `text` and that no other program's hold
// caused.
inline std::unexpected<FileError> failed(std::string text) {
    return std::unexpected(FileError{std::move(text), {}});
}

// A path as the text of a console line.
std::string path_text(const std::filesystem::path& path);

// An existing file (links followed) to read from; a folder is refused. An
// open that another program's hold refuses is tried again (held_retry.h).
FileResult<OpenFile> open_for_reading(const std::filesystem::path& source);

// A new or existing file to write into, not emptied; tried again as above.
FileResult<OpenFile> open_for_writing(const std::filesystem::path& destination);

// The size of the open file in bytes.
std::expected<std::uint64_t, std::string> size_of(const OpenFile& file,
                                                  const std::filesystem::path& path);

// Up to `size` bytes from `offset` on, wherever the file's position stands
// (it may move); 0 at the end of the file.
std::expected<std::size_t, std::string> read_some_at(const OpenFile& file, std::uint64_t offset,
                                                     char* buffer, std::size_t size,
                                                     const std::filesystem::path& path);

// Whether the two are one file under two names (or through a link).
std::expected<bool, std::string> same_file(const OpenFile& source,
                                           const std::filesystem::path& source_path,
                                           const OpenFile& destination,
                                           const std::filesystem::path& destination_path);

std::expected<void, std::string> empty_file(const OpenFile& file,
                                            const std::filesystem::path& path);

// Copies as much as the system copies from file to file by itself, from both
// files' positions on; a copy by buffer then goes on from where it stopped.
// Gives up quietly: what it leaves, the buffer copy does and meets its error.
void copy_by_system(const OpenFile& source, const OpenFile& destination);

// Up to `size` bytes; 0 at the end of the file.
std::expected<std::size_t, std::string> read_some(const OpenFile& file, char* buffer,
                                                  std::size_t size,
                                                  const std::filesystem::path& path);

std::expected<void, std::string> write_all(const OpenFile& file, std::string_view bytes,
                                           const std::filesystem::path& path);

// Flushes the file's bytes to the disk, then closes it.
std::expected<void, std::string> flush_and_close(OpenFile& file, const std::filesystem::path& path);

}  // namespace platform::native
