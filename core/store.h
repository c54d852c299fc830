// Store listing: the entries of a store are its direct sub-folders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/platform.h"

namespace core {

// Names of the store's sub-folders, in the order the platform's directory
// listing yields them. Plain files are left out, and so are the folders of
// work in progress (core/work_names.h): a restore's copy being built, say.
// Reads the disk every call.
Result<std::vector<std::string>> list_store(const std::filesystem::path& store);

// The same, given again from `last` where the platform can tell that the
// store has not changed since (platform::SubFolderListing).
Result<std::vector<std::string>> list_store(const std::filesystem::path& store,
                                            platform::SubFolderListing& last);

}  // namespace core
