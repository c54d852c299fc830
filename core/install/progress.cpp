#include "core/install/progress.h"

#include <array>
#include <charconv>
#include <cmath>

namespace core {

namespace {

// Rounds to the nearest whole number, an exact half to the even one, without
// relying on the floating-point environment's rounding mode.
double round_half_even(double value) {
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5) {
        return below + 1.0;
    }
    if (fraction < 0.5) {
        return below;
    }
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

}  // namespace

DownloadProgress download_progress(std::uint64_t count, std::uint64_t total) {
    const double percent = static_cast<double>(count) / static_cast<double>(total) * 100.0;
    DownloadProgress progress;
    const double bar = round_half_even(percent);
    progress.bar = bar < 0.0 ? 0 : bar > 100.0 ? 100 : static_cast<int>(bar);

    // to_chars rounds the exact binary value, ties to even.
    std::array<char, 400> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), percent,
                                       std::chars_format::fixed, 1);
    progress.title = "Chargement ";
    progress.title.append(digits.data(), written.ptr);
    progress.title += '%';
    return progress;
}

}  // namespace core
