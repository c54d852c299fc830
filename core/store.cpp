/*
 * Both overloads share one filter: the platform's sub-folder names, minus work-in-progress names,
 * arranged by platform::arrange_listing; a listing error is passed on as the failure.
 */
#include "core/store.h"

#include <string>
#include <utility>

#include "core/work_names.h"
#include "platform/platform.h"

namespace core {

namespace {

Result<std::vector<std::string>> arranged(
    std::expected<std::vector<std::string>, std::string> names) {
    if (!names) {
        return fail(std::move(names.error()));
    }
    std::erase_if(*names, [](const std::string& name) { return is_work_name(name); });
    platform::arrange_listing(*names);
    return std::move(*names);
}

}  // namespace

Result<std::vector<std::string>> list_store(const std::filesystem::path& store) {
    return arranged(platform::list_sub_folders(store));
}

Result<std::vector<std::string>> list_store(const std::filesystem::path& store,
                                            platform::SubFolderListing& last) {
    // This form hands `last` to the platform, which decides whether the disk is read again.
    return arranged(platform::list_sub_folders(store, last));
}

}  // namespace core
