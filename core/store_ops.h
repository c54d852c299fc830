// The user's own changes to the stores: deleting and renaming installed
// versions and stored saves, and creating stored saves. Each action checks
// its names before touching the disk and ends at the first step that fails,
// returning that step's error; what was done before it stays done.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/folders.h"

namespace core {

// Deletes an installed version with everything in it. Links met inside are
// removed as links, never followed; an entry that is itself a link is
// refused and nothing is deleted.
Result<void> delete_version(const Folders& folders, std::string_view name);

// The same in the save store. The live save folder is not touched, even
// when its marker names this stored save.
Result<void> delete_save(const Folders& folders, std::string_view name);

// Renames an installed version. Refuses a new name under which anything
// already exists, unless it is the same entry (the same name, or on a file
// system that ignores case the same name in other case).
Result<void> rename_version(const Folders& folders, std::string_view old_name,
                            std::string_view new_name);

// Renames a stored save, then rewrites its marker to name it, keeping every
// other section and key. The new name must be fit for a marker; the old one
// only needs to be an existing entry. A folder whose marker is missing or
// has no section Info keeps its new name and the action fails with no
// marker written.
Result<void> rename_save(const Folders& folders, std::string_view old_name,
                         std::string_view new_name);

// Creates a stored save holding only its marker or, with `import_live`, a
// copy of the live save folder whose marker is then replaced by one naming
// the new stored save. Fails before writing anything when the name is taken.
// Logs nothing and leaves the live save folder as it was.
Result<void> newing_save(const Folders& folders, std::string_view name, bool import_live);

}  // namespace core
