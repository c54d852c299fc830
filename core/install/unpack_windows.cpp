// The unpacking on Windows, which has no libzip: the ZIP reader over zlib
// does it all.
#include "core/install/unpack.h"
#include "core/install/unpack_zlib.h"

namespace core {

Result<void> unpack_archive(const std::filesystem::path& archive,
                            const std::filesystem::path& store, bool windows_rules,
                            std::stop_token stop) {
    return unpack_archive_zlib(archive, store, windows_rules, std::move(stop));
}

}  // namespace core
