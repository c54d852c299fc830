// The unpacking of unpack.h over the ZIP reader of zip_reader.h and zlib,
// for systems without libzip (Windows). Where libzip is there too (Linux),
// both can be run side by side.
#pragma once

#include <filesystem>
#include <stop_token>

#include "core/error.h"

namespace core {

// Has the contract of unpack_archive in unpack.h.
Result<void> unpack_archive_zlib(const std::filesystem::path& archive,
                                 const std::filesystem::path& store, bool windows_rules,
                                 std::stop_token stop);

}  // namespace core
