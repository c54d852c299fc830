// What the download window shows while the archive arrives.
#pragma once

#include <cstdint>
#include <string>

namespace core {

struct DownloadProgress {
    int bar = 0;        // 0 to 100
    std::string title;  // "Chargement 12.5%"
};

// The title before the first byte has arrived.
inline constexpr const char* first_download_title = "Chargement 0%";

// count / total × 100 in double precision; the bar is that value rounded to
// a whole number and the title shows it with one decimal, both with exact
// halves going to the even neighbour. `total` must be above zero.
DownloadProgress download_progress(std::uint64_t count, std::uint64_t total);

}  // namespace core
