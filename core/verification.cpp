#include "core/verification.h"

#include <string_view>
#include <system_error>

#include "core/log.h"
#include "core/utf8_path.h"

namespace core {

namespace {

struct CheckedFolder {
    const std::filesystem::path& path;
    std::string_view found;
    std::string_view not_found;
};

Result<void> create_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return fail("cannot create " + utf8_from_path(folder) + ": " + error.message());
    }
    // A folder that still is not there would make the check repeat forever.
    if (!std::filesystem::is_directory(folder, error)) {
        return fail("cannot create " + utf8_from_path(folder) + ": it is not a folder");
    }
    return {};
}

}  // namespace

// After creating a folder the check runs again from the start as a nested
// call, then carries on with its own remaining folders; so a first start
// reports folders found more than once. The log shows that order exactly.
Result<void> verification(const Folders& folders) {
    log_line("verification...");
    const CheckedFolder checked[] = {
        {folders.Launcher_version_dir, "Dosssier version found", "dossier version not found"},
        {folders.Launcher_save_dir, "Dosssier save found", "dossier save not found"},
        {folders.save_appdata_local, "local UNDERTALE found",
         "Local not found never played undertale yet?"},
    };
    for (const CheckedFolder& folder : checked) {
        std::error_code error;
        if (std::filesystem::is_directory(folder.path, error)) {
            log_line(folder.found);
            continue;
        }
        log_line(folder.not_found);
        if (auto created = create_folder(folder.path); !created) {
            return created;
        }
        if (auto nested = verification(folders); !nested) {
            return nested;
        }
    }
    return {};
}

}  // namespace core
