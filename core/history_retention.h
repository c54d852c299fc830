// Which states of one stored save history/ keeps, by their age: many of the
// last hours, fewer of the last days and weeks, so that a wrong launch
// noticed the next day or a month later can still be undone, and the folder
// stays small.
//
// Kept:
//   - the newest `history_kept_entries` entries, whatever their age;
//   - the newest entry of each hour of the last `history_kept_hours` hours;
//   - the newest entry of each day of the last `history_kept_days` days;
//   - the newest entry of each week (Monday to Sunday) of the last
//     `history_kept_week_days` days;
//   - every deleted stored save's entry for `history_deleted_days` days at
//     least (after that it is weighed as any other entry).
// Hours, days and weeks are those of the calendar, in the local time the
// stamps are written in, counted back from the hour and day that `now`
// falls in: today and the 59 days before it are the last 60 days. Buckets
// that are fixed in the calendar keep what they chose as time goes on: the
// newest entry of a week is the newest of its last day and of that day's
// last hour, so it was kept all along, and pruning after every save-back
// keeps exactly what one look at all the stamps would.
//
// Local time shifts (daylight saving, another time zone) only move ages by
// an hour or so: the stamps are read as the wall-clock times they are. The
// hour repeated when the clocks go back is one hour of the calendar, with
// one entry kept for it; an hour that is skipped holds no entries. A stamp
// after `now` (a clock set back) is newer than every bucket's past and is
// kept as the newest of its hour. A stamp that is no date of the calendar
// cannot be aged and is kept.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/history.h"

namespace core {

inline constexpr std::size_t history_kept_entries = 20;
inline constexpr int history_kept_hours = 48;
inline constexpr int history_kept_days = 60;
inline constexpr int history_kept_week_days = 365;
inline constexpr int history_deleted_days = 60;

// For each of `entries`, in their order, whether it is kept at `now`, a
// stamp of the form the entries carry ("YYYY-MM-DD HH-MM-SS", local time).
// When `now` is no date, every entry is kept.
std::vector<bool> entries_to_keep(const std::vector<EntryName>& entries, std::string_view now);

}  // namespace core
