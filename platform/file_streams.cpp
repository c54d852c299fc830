// The install's streamed files, the same on every system, over the
// primitives of files_primitives.h: the opens are theirs, held retry and
// all.
#include "platform/files_primitives.h"
#include "platform/platform.h"

namespace platform {

namespace fs = std::filesystem;

using native::failed;

// Takes ownership of an already opened file; open_file_to_write is the path that builds one after
// emptying the file.
FileWriter::FileWriter(std::unique_ptr<native::OpenFile> file, fs::path path)
    : file_(std::move(file)), path_(std::move(path)) {}
FileWriter::FileWriter(FileWriter&& other) noexcept = default;
FileWriter::~FileWriter() = default;

// Fails once close() has run. Otherwise write_all hands over every byte, looping over short
// writes, and its text comes back through failed(), which names no other program's hold.
FileResult<void> FileWriter::write(std::string_view bytes) {
    if (!file_) {
        return failed("cannot write " + native::path_text(path_) + ": it is closed");
    }
    if (auto written = native::write_all(*file_, bytes, path_); !written) {
        return failed(written.error());
    }
    return {};
}

// The file is moved out before it is closed, so even a failed close leaves the writer closed: a
// second close() returns success and a later write() fails as closed. A writer that is never
// closed here still has its handle closed by OpenFile's destructor, but no error from that close
// is seen.
FileResult<void> FileWriter::close() {
    if (!file_) {
        return {};
    }
    const std::unique_ptr<native::OpenFile> file = std::move(file_);
    if (!file->close()) {
        return failed("cannot close " + native::path_text(path_));
    }
    return {};
}

// The open's own error passes through unchanged and keeps what it says of a hold. Failures of the
// size check or of emptying come back through failed() and carry no hold.
FileResult<FileWriter> open_file_to_write(const fs::path& path) {
    auto file = native::open_for_writing(path);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    // Most files an install writes are new: emptying only what holds bytes
    // spares the file system a truncation each.
    const auto size = native::size_of(*file, path);
    if (!size) {
        return failed(size.error());
    }
    if (*size > 0) {
        if (auto emptied = native::empty_file(*file, path); !emptied) {
            return failed(emptied.error());
        }
    }
    return FileWriter(std::make_unique<native::OpenFile>(std::move(*file)), path);
}

FileReader::FileReader(std::unique_ptr<native::OpenFile> file, fs::path path, std::uint64_t size)
    : file_(std::move(file)), path_(std::move(path)), size_(size) {}
FileReader::FileReader(FileReader&& other) noexcept = default;
FileReader::~FileReader() = default;

// Fills all of out or fails; file_ must be set, as open_file_to_read sets it. Each pass reads at
// an absolute offset, then moves both offset and the window on by what came back, so short reads
// just loop. For example, ask for 100 bytes at 0, get 60 and then 0: offset is 60 and 40 remain,
// so the message names byte 100, the end of the request.
FileResult<void> FileReader::read_at(std::uint64_t offset, std::span<char> out) {
    while (!out.empty()) {
        const auto got = native::read_some_at(*file_, offset, out.data(), out.size(), path_);
        if (!got) {
            return failed(got.error());
        }
        if (*got == 0) {
            return failed("cannot read " + native::path_text(path_) + ": it ends before byte " +
                          std::to_string(offset + out.size()));
        }
        offset += *got;
        out = out.subspan(*got);
    }
    return {};
}

FileResult<FileReader> open_file_to_read(const fs::path& path) {
    auto file = native::open_for_reading(path);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    // size_ records the length at open time; read_at does not check reads against it.
    const auto size = native::size_of(*file, path);
    if (!size) {
        return failed(size.error());
    }
    return FileReader(std::make_unique<native::OpenFile>(std::move(*file)), path, *size);
}

}  // namespace platform
