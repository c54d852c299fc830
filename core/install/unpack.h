// Unpacking a version archive into the version store.
#pragma once

#include <filesystem>
#include <stop_token>

#include "core/error.h"

namespace core {

// Writes every entry of the ZIP `archive` below `store`, in the archive's
// order, by the rules of archive_entry_path: folders are created as needed
// and same-named files overwritten; nothing else in the store is touched,
// and nothing is written outside it. Files take the time of unpacking;
// stored times and attributes are not applied, so a link entry becomes a
// plain file holding the link's target text. The first entry that fails
// (a CRC-32 mismatch among them, which leaves that file written in part)
// ends the unpacking; what was written stays.
Result<void> unpack_archive(const std::filesystem::path& archive,
                            const std::filesystem::path& store, bool windows_rules,
                            std::stop_token stop);

}  // namespace core
