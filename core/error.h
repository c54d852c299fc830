// The one error type of the core: a message fit for a console line, and the
// files an operation failed on where it names some (the tree copy), with
// which of them another program held.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace core {

struct Error {
    std::string message;
    std::vector<std::filesystem::path> files;
    // Set by the tree copy when writing into the destination failed for a
    // reason of the destination's own (no room left, an I/O error), not only
    // because of the files named: what did go in is then no safe whole.
    bool destination_failed = false;
    // Of `files`, those that failed only because another program held them
    // open through every attempt (a virus scanner, the search indexer, a
    // sync client): a later try may well put them in.
    std::vector<std::filesystem::path> held{};
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message), {}});
}

}  // namespace core
