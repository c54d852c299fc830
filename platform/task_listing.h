// Reading the listing Windows' "tasklist" prints with no arguments: a blank
// line, a row of column titles in the system's language, a ruler of "="
// under each title, then one row per process, each column as wide as its
// ruler. Written once for every system, so that it is tested everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Whether the listing holds a row naming "UNDERTALE.exe" (exact case)
// whose session number (the fourth column, Session#) is `session`; a row
// whose session column holds no number counts. Nothing when the text has
// no ruler, as the output of a command that failed or printed something
// else has none.
std::optional<bool> listing_names_game(std::string_view listing, std::uint32_t session);

}  // namespace platform
