/*
 * Decides which entries of one history stay, by their rank from the newest and by hourly, daily
 * and weekly buckets counted back from a present stamp. Stamps are read as wall-clock times with
 * no time zone applied.
 */
#include "core/history_retention.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>

#include "core/history_stamp.h"

namespace core {

namespace {

// A stamp's place in the calendar, counted from 1970-01-01 00:00 of the
// same wall clock.
struct WallTime {
    long long day = 0;
    long long hour = 0;
};

// Rounds toward negative infinity, unlike C++ division. floor_divide(-1, 86400) is -1 where -1 /
// 86400 is 0, so the second before 1970 falls on day -1.
long long floor_divide(long long a, long long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

std::optional<WallTime> wall_time(std::string_view stamp) {
    const std::optional<long long> seconds = stamp_seconds(stamp);
    if (!seconds) {
        return std::nullopt;
    }
    return WallTime{floor_divide(*seconds, 86400), floor_divide(*seconds, 3600)};
}

// Weeks start on Mondays; 1970-01-01 was a Thursday.
long long week_of(long long day) { return floor_divide(day + 3, 7); }

}  // namespace

std::vector<bool> entries_to_keep(const std::vector<EntryName>& entries, std::string_view now) {
    std::vector<bool> kept(entries.size(), true);
    const std::optional<WallTime> present = wall_time(now);
    // A present stamp that is not a date keeps every entry.
    if (!present) {
        return kept;
    }
    std::vector<std::size_t> newest_first(entries.size());
    std::iota(newest_first.begin(), newest_first.end(), std::size_t{0});
    std::sort(newest_first.begin(), newest_first.end(),
              [&](std::size_t a, std::size_t b) { return older_entry(entries[b], entries[a]); });
    // Going from the newest, the first entry met in a bucket is its newest.
    std::set<long long> hours;
    std::set<long long> days;
    std::set<long long> weeks;
    // An entry whose stamp is not a date stays kept but still takes a rank.
    for (std::size_t rank = 0; rank < newest_first.size(); ++rank) {
        const EntryName& entry = entries[newest_first[rank]];
        const std::optional<WallTime> at = wall_time(entry.stamp);
        if (!at) {
            continue;
        }
        const long long days_back = present->day - at->day;
        // The window test comes first, so an entry outside the window never claims its hour; days
        // and weeks work the same way.
        const bool newest_of_hour =
            present->hour - at->hour < history_kept_hours && hours.insert(at->hour).second;
        const bool newest_of_day = days_back < history_kept_days && days.insert(at->day).second;
        const bool newest_of_week =
            days_back < history_kept_week_days && weeks.insert(week_of(at->day)).second;
        kept[newest_first[rank]] = rank < history_kept_entries || newest_of_hour || newest_of_day ||
                                   newest_of_week ||
                                   (entry.deleted && days_back <= history_deleted_days);
    }
    return kept;
}

}  // namespace core
