/*
 * Reads a file's whole contents into memory through two entry points that differ only in how they
 * treat absence. read_all sorts each attempt into one of four outcomes, carrying the bytes or the
 * library's reason. read_whole_file turns every outcome but read into an error.
 * read_whole_file_if_openable returns an empty optional for no_file and cannot_open and fails only
 * on cannot_read; both share read_failure's message.
 */
#include "core/whole_file.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/utf8_path.h"

namespace core {

namespace {

enum class Outcome { read, no_file, cannot_open, cannot_read };

struct Reading {
    Outcome outcome;
    std::string bytes;
    std::string why;  // the library's reason for a failed read, if any
};

// With the error_code overload, a failed status check returns false, so a missing path, a folder
// or a dangling link all end here as no_file, and the stream is never opened on them.
Reading read_all(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return {Outcome::no_file, {}, {}};
    }
    // libstdc++ throws from a failed read even without exceptions enabled on
    // the stream; a file too large for memory throws as well.
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return {Outcome::cannot_open, {}, {}};
        }
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) {
            return {Outcome::cannot_read, {}, {}};
        }
        return {Outcome::read, std::move(bytes), {}};
    } catch (const std::exception& failure) {
        return {Outcome::cannot_read, {}, failure.what()};
    }
}

// An empty reason gives just "cannot read <path>", with no trailing colon.
std::unexpected<Error> read_failure(const std::filesystem::path& path, const std::string& why) {
    return fail("cannot read " + utf8_from_path(path) + (why.empty() ? "" : ": " + why));
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    Reading reading = read_all(path);
    switch (reading.outcome) {
        case Outcome::read:
            return std::move(reading.bytes);
        case Outcome::no_file:
            return fail("cannot open " + utf8_from_path(path) + ": no such file");
        case Outcome::cannot_open:
            return fail("cannot open " + utf8_from_path(path));
        case Outcome::cannot_read:
            // The break leaves the switch so that cannot_read reaches the shared read_failure call
            // below, which also gives the function a return after the switch.
            break;
    }
    return read_failure(path, reading.why);
}

Result<std::optional<std::string>> read_whole_file_if_openable(const std::filesystem::path& path) {
    Reading reading = read_all(path);
    switch (reading.outcome) {
        case Outcome::read:
            return std::optional<std::string>(std::move(reading.bytes));
        case Outcome::no_file:
        case Outcome::cannot_open:
            return std::optional<std::string>();
        case Outcome::cannot_read:
            break;
    }
    return read_failure(path, reading.why);
}

}  // namespace core
