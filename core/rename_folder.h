// Renaming a store entry's folder: the Rename actions and the install's
// last step.
#pragma once

#include <filesystem>

#include "core/error.h"

namespace core {

// Renames `source` to `target`, under which nothing may exist; never
// replaces. A program holding a file inside the folder open (a virus scan
// of a freshly written file, the indexer) keeps Windows from moving it: the
// move is tried again for about a second before it fails.
Result<void> rename_folder(const std::filesystem::path& source,
                           const std::filesystem::path& target);

// A change of case only, where names ignore case: `target` names `source`
// itself. Some systems report success for a direct rename and keep the old
// spelling; by way of a passing name the new spelling always sticks.
Result<void> respell_folder(const std::filesystem::path& source,
                            const std::filesystem::path& target);

}  // namespace core
