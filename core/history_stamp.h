// The stamps that name history entries ("YYYY-MM-DD HH-MM-SS", local wall
// time) as points in time, and the rule that names a new entry.
//
// Entries are ordered and aged by their stamps, so a clock that is wrong
// for a while must not give a new entry a name before the newest one: it
// would pass for an old state, be listed below states older than it, and
// be the first to go.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core {

// Seconds from 1970-01-01 00-00-00 of the same wall clock to `stamp`, in
// the proleptic Gregorian calendar; nothing for another shape or a date or
// time that does not exist. A leap second (":60") reads as the next
// minute's first.
std::optional<long long> stamp_seconds(std::string_view stamp);

// The stamp of a count of stamp_seconds.
std::string stamp_of_seconds(long long seconds);

// The stamp of a new entry in a folder whose newest entry (by the entries'
// order) has the stamp `newest`: the later of `clock`, the clock's present
// stamp, and one second after `newest`. One second rather than a higher
// clash number: a free " (n)" can sort below an older entry's. A `newest`
// that is no date of the calendar, or nothing, leaves the clock's.
std::string stamp_after(std::string_view clock, const std::optional<std::string>& newest);

}  // namespace core
