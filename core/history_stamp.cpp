/*
 * Converts entry stamps to a count of seconds of the same wall clock and back, and picks the stamp
 * for a new entry. stamp_seconds checks the shape byte by byte, reads the six fields, rejects
 * dates and times that do not exist, then counts days with days_from_civil. stamp_of_seconds
 * floor-divides into days and seconds of the day and rebuilds the date with civil_from_days.
 * stamp_after compares the clock with the newest entry's stamp through both.
 */
#include "core/history_stamp.h"

#include <cstdio>

namespace core {

namespace {

constexpr long long seconds_per_day = 86400;

// Reads `count` decimal digits from `at` with no check of its own: stamp_seconds calls it only
// after the shape test has proved each of those bytes a digit, so "07" gives 7.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Rounds toward minus infinity where built-in division rounds toward zero: -1 / 86400 gives 0 with
// remainder -1 and differing signs, so the result is -1, the day before the epoch.
long long floor_divide(long long a, long long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, and
// back (H. Hinnant's civil calendar algorithms).
long long days_from_civil(long long year, int month, int day) {
    // Years are counted from March so a leap day ends its year. For the epoch: year 1969, era 4,
    // year of era 369, day of year 306, day of era 135080, and 4 * 146097 + 135080 = 719468, so
    // the epoch comes out as day 0.
    year -= month <= 2;
    const long long era = floor_divide(year, 400);
    const long long year_of_era = year - era * 400;
    const long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

struct Civil {
    long long year;
    int month;
    int day;
};

// Inverse of days_from_civil: month_index 0 is March, so indexes 10 and 11 are January and
// February, which the final (month <= 2) moves into the next year.
Civil civil_from_days(long long days) {
    days += 719468;
    const long long era = floor_divide(days, 146097);
    const long long day_of_era = days - era * 146097;
    const long long year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const long long day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const long long month_index = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
    const int month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
    return Civil{year_of_era + era * 400 + (month <= 2), month, day};
}

// Only ever reached with a month in 1..12, because the range test before it in stamp_seconds
// short-circuits; the index month - 1 relies on that.
int days_in_month(int year, int month) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

}  // namespace

std::optional<long long> stamp_seconds(std::string_view stamp) {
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
    const int minute = digits(stamp, 14, 2);
    const int second = digits(stamp, 17, 2);
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
        minute > 59 || second > 60) {
        return std::nullopt;
    }
    return days_from_civil(year, month, day) * seconds_per_day + hour * 3600LL + minute * 60LL +
           second;
}

std::string stamp_of_seconds(long long seconds) {
    // Floor division keeps in_day within 0..86399 even before the epoch, so no printed field is
    // negative.
    const long long days = floor_divide(seconds, seconds_per_day);
    const long long in_day = seconds - days * seconds_per_day;
    const Civil date = civil_from_days(days);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02lld-%02lld-%02lld", date.year, date.month,
                  date.day, in_day / 3600, in_day / 60 % 60, in_day % 60);
    return text;
}

std::string stamp_after(std::string_view clock, const std::optional<std::string>& newest) {
    const std::optional<long long> after = newest ? stamp_seconds(*newest) : std::nullopt;
    if (!after) {
        return std::string(clock);
    }
    const std::optional<long long> present = stamp_seconds(clock);
    // On one day, newest 10-00-05 and clock 10-00-03 give 10-00-06; an equal clock, or one that
    // does not parse, also gives one second past newest.
    return present && *present > *after ? std::string(clock) : stamp_of_seconds(*after + 1);
}

}  // namespace core
