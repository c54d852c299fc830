#include "core/history_retention.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>

namespace core {

namespace {

// A stamp's place in the calendar, counted from 1970-01-01 00:00 of the
// same wall clock.
struct WallTime {
    long long day = 0;
    long long hour = 0;
};

int digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

long long floor_divide(long long a, long long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long days_from_civil(long long year, int month, int day) {
    year -= month <= 2;
    const long long era = floor_divide(year, 400);
    const long long year_of_era = year - era * 400;
    const long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

int days_in_month(int year, int month) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

// "YYYY-MM-DD HH-MM-SS"; nothing for another shape or a date or time that
// does not exist.
std::optional<WallTime> wall_time(std::string_view stamp) {
    static constexpr std::string_view shape = "dddd-dd-dd dd-dd-dd";
    if (stamp.size() != shape.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? stamp[i] < '0' || stamp[i] > '9' : stamp[i] != shape[i]) {
            return std::nullopt;
        }
    }
    const int year = digits(stamp, 0, 4);
    const int month = digits(stamp, 5, 2);
    const int day = digits(stamp, 8, 2);
    const int hour = digits(stamp, 11, 2);
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        digits(stamp, 14, 2) > 59 || digits(stamp, 17, 2) > 60) {
        return std::nullopt;
    }
    const long long days = days_from_civil(year, month, day);
    return WallTime{days, days * 24 + hour};
}

// Weeks start on Mondays; 1970-01-01 was a Thursday.
long long week_of(long long day) { return floor_divide(day + 3, 7); }

}  // namespace

std::vector<bool> entries_to_keep(const std::vector<EntryName>& entries, std::string_view now) {
    std::vector<bool> kept(entries.size(), true);
    const std::optional<WallTime> present = wall_time(now);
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
    for (std::size_t rank = 0; rank < newest_first.size(); ++rank) {
        const EntryName& entry = entries[newest_first[rank]];
        const std::optional<WallTime> at = wall_time(entry.stamp);
        if (!at) {
            continue;
        }
        const long long days_back = present->day - at->day;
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
