// The one error type of the core: a message fit for a console line, and the
// files an operation failed on where it names some (the tree copy).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace core {

struct Error {
    std::string message;
    std::vector<std::filesystem::path> files;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message), {}});
}

}  // namespace core
