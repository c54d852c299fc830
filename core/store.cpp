#include "core/store.h"

#include <utility>

#include "platform/platform.h"

namespace core {

Result<std::vector<std::string>> list_store(const std::filesystem::path& store) {
    auto names = platform::list_sub_folders(store);
    if (!names) {
        return fail(std::move(names.error()));
    }
    platform::arrange_listing(*names);
    return std::move(*names);
}

Result<std::vector<std::string>> list_store(const std::filesystem::path& store,
                                            platform::SubFolderListing& last) {
    auto names = platform::list_sub_folders(store, last);
    if (!names) {
        return fail(std::move(names.error()));
    }
    platform::arrange_listing(*names);
    return std::move(*names);
}

}  // namespace core
