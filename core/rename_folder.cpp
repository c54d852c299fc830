/*
 * Renames store folders through platform::rename_no_replace, and changes only the case of a
 * folder's name with two renames by way of a passing name.
 */
#include "core/rename_folder.h"

#include <string>

#include "core/anything_at.h"
#include "core/durable_file.h"
#include "core/utf8_path.h"
#include "platform/platform.h"

namespace core {

Result<void> rename_folder(const std::filesystem::path& source,
                           const std::filesystem::path& target) {
    if (auto renamed = platform::rename_no_replace(source, target); !renamed) {
        return fail(renamed.error());
    }
    return {};
}

Result<void> respell_folder(const std::filesystem::path& source,
                            const std::filesystem::path& target) {
    const std::filesystem::path passing = temporary_path_for(target);
    // A leftover at the passing name fails the respell before anything moves.
    if (anything_at(passing)) {
        return fail("cannot rename " + quoted(source) + ": " + quoted(passing) + " is in the way");
    }
    if (auto moved = rename_folder(source, passing); !moved) {
        return moved;
    }
    if (auto moved = rename_folder(passing, target); !moved) {
        // Moves the folder back; the second rename's error is returned either way.
        [[maybe_unused]] auto back = platform::rename_no_replace(passing, source);
        return moved;
    }
    return {};
}

}  // namespace core
