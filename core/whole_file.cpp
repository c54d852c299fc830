#include "core/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/utf8_path.h"

namespace core {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    const std::string name = utf8_from_path(path);
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error) {
        return fail("cannot read " + name + ": " + error.message());
    }
    if (!std::filesystem::is_regular_file(status)) {
        return fail("cannot read " + name + ": not a file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return fail("cannot read " + name + ": " + std::strerror(errno));
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return fail("cannot read " + name + ": the read failed");
    }
    return bytes;
}

}  // namespace core
