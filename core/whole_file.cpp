#include "core/whole_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/utf8_path.h"

namespace core {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return fail("cannot open " + utf8_from_path(path) + ": no such file");
    }
    std::string bytes;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return fail("cannot open " + utf8_from_path(path));
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return fail("cannot read " + utf8_from_path(path));
        }
    } catch (const std::exception& failure) {
        // libstdc++ throws from a failed read even without exceptions enabled.
        return fail("cannot read " + utf8_from_path(path) + ": " + failure.what());
    }
    return bytes;
}

}  // namespace core
