// The one rule by which a name from the interface or from a save marker
// becomes a folder inside a store.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace core {

enum class NameUse {
    plain,   // names a folder: non-empty, not "." or "..", no "\", "/" or ":"
    marker,  // will also be written into a save marker: no "%", and
             // representable in the platform's default text encoding
};

Result<void> check_name(std::string_view name, NameUse use = NameUse::plain);

// A plain name that is also an existing entry (a direct sub-folder) of the store.
Result<void> check_existing_entry(const std::filesystem::path& store, std::string_view name);

}  // namespace core
