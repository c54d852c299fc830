// The name of a new history entry: never before the newest entry's,
// whatever the clock says.
#include "core/history_stamp.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace core;

namespace {

// Each case passes stamp_after a clock reading and the newest entry's name, if any. The expected
// name is the clock when it is later than the newest, otherwise the newest plus one second. For
// example, clock 2009-01-01 00-00-07 against newest 2026-12-17 15-24-55 gives 2026-12-17 15-24-56.
TEST(HistoryStamp, ANewEntryIsNamedAfterTheNewestWhateverTheClock) {
    struct Case {
        const char* description;
        const char* clock;
        std::optional<std::string> newest;
        const char* named;
    };
    // In the leap-second case, 23-59-60 counts as the next midnight, so one second on is
    // 2017-01-01 00-00-01. A newest with month 13 is treated as if there were no entry.
    const Case cases[] = {
        {"no entry yet", "2026-12-17 15-24-55", std::nullopt, "2026-12-17 15-24-55"},
        {"the clock after the newest", "2026-12-17 15-24-55", "2026-12-17 15-24-50",
         "2026-12-17 15-24-55"},
        {"a clock far ahead", "2028-01-21 15-24-55", "2026-12-17 15-24-50", "2028-01-21 15-24-55"},
        {"a clash: the same second", "2026-12-17 15-24-55", "2026-12-17 15-24-55",
         "2026-12-17 15-24-56"},
        {"a clock set back (a dead battery)", "2009-01-01 00-00-07", "2026-12-17 15-24-55",
         "2026-12-17 15-24-56"},
        {"a clock back by an hour (the repeated hour)", "2026-10-25 02-10-00",
         "2026-10-25 02-50-00", "2026-10-25 02-50-01"},
        {"across a year", "2026-12-31 23-00-00", "2026-12-31 23-59-59", "2027-01-01 00-00-00"},
        {"into a leap day", "2028-02-28 00-00-00", "2028-02-28 23-59-59", "2028-02-29 00-00-00"},
        {"past a common year's February", "2027-02-28 00-00-00", "2027-02-28 23-59-59",
         "2027-03-01 00-00-00"},
        {"after a leap second", "2016-12-31 00-00-00", "2016-12-31 23-59-60",
         "2017-01-01 00-00-01"},
        {"a newest that is no date counts for nothing", "2026-12-17 15-24-55",
         "2026-13-01 00-00-00", "2026-12-17 15-24-55"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stamp_after(c.clock, c.newest), c.named) << c.description;
    }
}

// Every valid stamp must turn into seconds and back into the same text, including one before 1970
// and the last second of year 9999.
TEST(HistoryStamp, SecondsReadBackAsTheSameStamp) {
    for (const char* stamp : {"1970-01-01 00-00-00", "1969-12-31 23-59-59", "2000-02-29 12-34-56",
                              "2026-10-25 02-59-59", "9999-12-31 23-59-59"}) {
        const std::optional<long long> seconds = stamp_seconds(stamp);
        ASSERT_TRUE(seconds) << stamp;
        EXPECT_EQ(stamp_of_seconds(*seconds), stamp);
    }
    // 2026 is a common year, so February 29 is refused; hour 24 and minute 60 are out of range.
    // Colons instead of dashes, and a stamp with no time, are refused as well.
    for (const char* no_date : {"2026-02-29 00-00-00", "2026-12-17 24-00-00", "2026-12-17 15-60-00",
                                "2026-12-17 15:24:55", "2026-12-17"}) {
        EXPECT_FALSE(stamp_seconds(no_date)) << no_date;
    }
}

}  // namespace
