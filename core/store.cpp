#include "core/store.h"

#include <system_error>

#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

Result<std::vector<std::string>> list_store(const std::filesystem::path& store) {
    std::error_code error;
    std::filesystem::directory_iterator entries(store, error);
    if (error) {
        return fail("cannot list " + utf8_from_path(store) + ": " + error.message());
    }
    std::vector<std::string> names;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        std::error_code kind_error;
        if (entries->is_directory(kind_error)) {
            names.push_back(utf8_from_path(entries->path().filename()));
        }
    }
    if (error) {
        return fail("cannot list " + utf8_from_path(store) + ": " + error.message());
    }
    platform::arrange_listing(names);
    return names;
}

}  // namespace core
