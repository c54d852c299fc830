// The rule that decides which entries of one history folder stay: stamps
// against "kept or not" at a given present, and a year of save-backs, pruned
// after each one, against one look at all their stamps.
#include "core/history_retention.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/history.h"

using namespace core;

namespace {

namespace chrono = std::chrono;

struct Row {
    std::string entry;  // an entry's folder name
    bool kept;
};

struct Case {
    std::string description;
    std::string now;
    std::vector<Row> rows;
};

std::vector<EntryName> names_of(const std::vector<Row>& rows) {
    std::vector<EntryName> names;
    for (const Row& row : rows) {
        const auto name = parse_entry_name(row.entry);
        EXPECT_TRUE(name) << row.entry;
        names.push_back(name.value_or(EntryName{}));
    }
    return names;
}

// Twenty entries in the second of `stamp` that outrank every other row, so
// that the rows below them are weighed by their age alone.
std::vector<Row> newest_twenty(const std::string& stamp) {
    std::vector<Row> rows;
    for (int clash = 2; clash <= 21; ++clash) {
        rows.push_back({stamp + " (" + std::to_string(clash) + ")", true});
    }
    return rows;
}

std::vector<Row> with_newest_twenty(const std::string& stamp, std::vector<Row> rows) {
    std::vector<Row> all = newest_twenty(stamp);
    all.insert(all.end(), rows.begin(), rows.end());
    return all;
}

TEST(HistoryRetention, KeepsEachStampByTheRule) {
    // 2025-03-01 is a Saturday; 2024 is a leap year.
    const std::string now = "2025-03-01 12-00-00";
    const std::vector<Case> cases = {
        {"hours of the last 48", now,
         with_newest_twenty(now,
                            {
                                // The 21st newest, in an hour whose newest is among the twenty.
                                {"2025-03-01 12-00-00", false},
                                {"2025-03-01 11-59-59", true},
                                {"2025-03-01 11-00-00", false},
                                // 47 hours back: the oldest of the 48 hours.
                                {"2025-02-27 13-00-00", true},
                                // 48 hours back, and not the newest of its day.
                                {"2025-02-27 12-59-59", false},
                            })},
        {"days of the last 60", now,
         with_newest_twenty(now,
                            {
                                // 59 days back, the oldest of the 60 days.
                                {"2025-01-01 23-00-00", true},
                                {"2025-01-01 08-00-00", false},
                                // 60 days back, in the week of 2025-01-01.
                                {"2024-12-31 23-59-59", false},
                            })},
        {"weeks of the last year", now,
         with_newest_twenty(now,
                            {
                                // Sunday and Monday of one week, then the Sunday before.
                                {"2024-06-09 10-00-00", true},
                                {"2024-06-03 10-00-00", false},
                                {"2024-06-02 10-00-00", true},
                                // 364 days back (the last of the year), 365 days back.
                                {"2024-03-02 00-00-00", true},
                                {"2024-03-01 23-59-59", false},
                                {"2023-06-04 10-00-00", false},
                            })},
        {"deleted saves for 60 days at least", now,
         with_newest_twenty(now,
                            {
                                {"2025-01-01 23-00-00", true},
                                // 60 and 61 days back, both in the week of 2025-01-01.
                                {"2024-12-31 10-00-00 deleted", true},
                                {"2024-12-31 09-00-00 deleted (2)", true},
                                {"2024-12-30 23-59-59 deleted", false},
                                // Later on, weighed as any other entry.
                                {"2024-06-16 10-00-00 deleted", true},
                                {"2024-06-15 10-00-00", false},
                                {"2023-01-01 00-00-00 deleted", false},
                            })},
        {"one second's entries in the order of their numbers", now,
         with_newest_twenty(now,
                            {
                                // Beyond the 60 days, so that deleted ones are weighed too.
                                {"2024-10-02 10-00-00 (10)", true},
                                {"2024-10-02 10-00-00 (9)", false},
                                {"2024-10-02 10-00-00 deleted", false},
                                {"2024-10-02 10-00-00", false},
                                // Of a plain and a deleted entry alike, the deleted one is later.
                                {"2024-10-09 10-00-00 deleted (3)", true},
                                {"2024-10-09 10-00-00 (3)", false},
                            })},
        // Stamps after now (a clock set back) are the newest; a stamp of no
        // date cannot be aged and stays, the oldest by its text as well.
        {"stamps after now, stamps of no date",
         now,
         {
             {"2025-06-01 10-30-00", true},  {"2025-06-01 10-00-00", true},
             {"2024-13-01 10-00-00", true},  {"2024-01-01 25-00-00", true},
             {"2020-01-01 00-00-16", true},  {"2020-01-01 00-00-15", true},
             {"2020-01-01 00-00-14", true},  {"2020-01-01 00-00-13", true},
             {"2020-01-01 00-00-12", true},  {"2020-01-01 00-00-11", true},
             {"2020-01-01 00-00-10", true},  {"2020-01-01 00-00-09", true},
             {"2020-01-01 00-00-08", true},  {"2020-01-01 00-00-07", true},
             {"2020-01-01 00-00-06", true},  {"2020-01-01 00-00-05", true},
             {"2020-01-01 00-00-04", true},  {"2020-01-01 00-00-03", true},
             {"2020-01-01 00-00-02", true},  {"2020-01-01 00-00-01", true},
             {"2020-01-01 00-00-00", false}, {"2019-02-30 10-00-00", true},
         }},
        {"no present to count back from", "2025-00-01 12-00-00",
         with_newest_twenty("2025-03-01 12-00-00", {{"2001-01-01 00-00-00", true}})},
    };
    for (const Case& c : cases) {
        const std::vector<bool> kept = entries_to_keep(names_of(c.rows), c.now);
        ASSERT_EQ(kept.size(), c.rows.size()) << c.description;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(kept[i], c.rows[i].kept) << c.description << ": " << c.rows[i].entry;
        }
    }
}

TEST(HistoryRetention, FewerThanTheNewestTwentyAreAllKept) {
    std::vector<EntryName> names;
    for (int year = 1990; year < 2010; ++year) {
        names.push_back({std::to_string(year) + "-01-01 00-00-00", year % 2 == 0, 1});
    }
    EXPECT_EQ(entries_to_keep(names, "2025-03-01 12-00-00"), std::vector<bool>(20, true));
}

// A stamp of the wall clock, as history_stamp writes one.
std::string stamp_of(chrono::sys_seconds time) {
    const auto day = chrono::floor<chrono::days>(time);
    const chrono::year_month_day date(day);
    const chrono::hh_mm_ss clock(time - day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld-%02lld-%02lld",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long long>(clock.hours().count()),
                  static_cast<long long>(clock.minutes().count()),
                  static_cast<long long>(clock.seconds().count()));
    return text;
}

std::set<std::string> kept_of(const std::vector<EntryName>& names, const std::string& now) {
    const std::vector<bool> kept = entries_to_keep(names, now);
    std::set<std::string> stamps;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (kept[i]) {
            stamps.insert(names[i].stamp);
        }
    }
    return stamps;
}

constexpr std::size_t most_ever_kept =
    history_kept_entries + history_kept_hours + history_kept_days + history_kept_week_days / 7 + 2;

TEST(HistoryRetention, AYearOfStampsKeepsWhatTheRuleSays) {
    // One save-back every ten minutes for 366 days up to Saturday
    // 2025-03-01 12:00.
    const chrono::sys_seconds now =
        chrono::sys_days(chrono::year(2025) / 3 / 1) + chrono::hours(12);
    std::vector<EntryName> names;
    for (auto time = now - chrono::days(366); time <= now; time += chrono::minutes(10)) {
        names.push_back({stamp_of(time), false, 1});
    }

    const std::set<std::string> kept = kept_of(names, stamp_of(now));

    // The newest twenty reach back to 08:50; the 48 hours add the newest
    // of the 43 hours before that back to 2025-02-27 13:00, each at :50;
    // the 60 days the newest of the 57 days before, 2025-01-01 to
    // 2025-02-26, each at 23:50; the weeks the 44 Sundays at 23:50 of the
    // year back to 2024-03-03 that no day before counts.
    EXPECT_EQ(kept.size(), 20u + 43u + 57u + 44u);
    EXPECT_LE(kept.size(), most_ever_kept);
    const std::vector<std::pair<std::string, bool>> marks = {
        {"2025-03-01 12-00-00", true},  {"2025-03-01 08-50-00", true},
        {"2025-03-01 08-40-00", false}, {"2025-03-01 07-50-00", true},
        {"2025-02-27 13-50-00", true},  {"2025-02-27 12-50-00", false},
        {"2025-02-26 23-50-00", true},  {"2025-01-01 23-50-00", true},
        {"2024-12-31 23-50-00", false}, {"2024-12-29 23-50-00", true},
        {"2024-12-28 23-50-00", false}, {"2024-03-03 23-50-00", true},
        {"2024-03-02 23-50-00", false}, {"2024-03-01 23-50-00", false},
    };
    for (const auto& [stamp, expected] : marks) {
        EXPECT_EQ(kept.contains(stamp), expected) << stamp;
    }
}

TEST(HistoryRetention, PruningAfterEverySaveBackKeepsWhatOneLookAtTheEndKeeps) {
    // A save-back every 30 minutes for a year, with a Delete now and then;
    // after each, the entries the rule no longer keeps go.
    const chrono::sys_seconds start = chrono::sys_days(chrono::year(2024) / 2 / 20);
    std::vector<EntryName> all;
    std::vector<EntryName> left;
    std::size_t most = 0;
    int step = 0;
    for (auto time = start; time < start + chrono::days(366); time += chrono::minutes(30)) {
        const EntryName entry{stamp_of(time), ++step % 500 == 0, 1};
        all.push_back(entry);
        left.push_back(entry);
        const std::vector<bool> kept = entries_to_keep(left, entry.stamp);
        std::vector<EntryName> survivors;
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (kept[i]) {
                survivors.push_back(left[i]);
            }
        }
        left = std::move(survivors);
        most = std::max(most, left.size());
    }

    std::set<std::string> pruned;
    for (const EntryName& entry : left) {
        pruned.insert(entry.stamp);
    }
    EXPECT_EQ(pruned, kept_of(all, all.back().stamp));
    // On top of the rest, the deleted entries of 61 days: one every 500
    // save-backs, 48 save-backs a day.
    EXPECT_LE(most, most_ever_kept + (history_deleted_days + 1) * 48 / 500 + 1);
}

}  // namespace
