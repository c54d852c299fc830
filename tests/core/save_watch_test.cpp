/*
 * Tests record_last_time_save and check_save_due, which track the live file0 modification time in
 * SaveWatch::last_time_save. Recording takes the time when file0 exists. A check is due when a
 * regular file0's time differs from the record, and it then stores that time, so each change is
 * due once. A missing file0, or a folder in its place, is not due and keeps the record.
 */
#include "core/save_watch.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

using namespace std::chrono_literals;

class ChangeCheck : public LauncherFixture {
protected:
    std::filesystem::path file0() const { return folders.save_appdata_local / "file0"; }
    void set_time(std::filesystem::file_time_type time) {
        std::filesystem::last_write_time(file0(), time);
    }
    SaveWatch watch;
    // Captured once per fixture, so the times set below are exact offsets from one value.
    const std::filesystem::file_time_type base = std::filesystem::file_time_type::clock::now();
};

TEST_F(ChangeCheck, NoLiveFile0AtStartRecordsNothingAndIsNotDue) {
    record_last_time_save(watch, folders);
    EXPECT_FALSE(watch.last_time_save);
    EXPECT_FALSE(check_save_due(watch, folders));
    EXPECT_FALSE(watch.last_time_save);
}

TEST_F(ChangeCheck, FirstFile0ToShowUpIsDueOnce) {
    record_last_time_save(watch, folders);
    write_file(file0(), "save");
    EXPECT_TRUE(check_save_due(watch, folders));
    EXPECT_FALSE(check_save_due(watch, folders));
}

TEST_F(ChangeCheck, AnyDifferenceIsDueEvenOneNanosecondOrBackwards) {
    write_file(file0(), "save");
    set_time(base);
    record_last_time_save(watch, folders);
    EXPECT_EQ(watch.last_time_save, base);
    EXPECT_FALSE(check_save_due(watch, folders));
    // Due for one nanosecond later and also for an hour earlier: the check compares for
    // inequality, not for a newer time.
    set_time(base + 1ns);
    EXPECT_TRUE(check_save_due(watch, folders));
    set_time(base - 1h);
    EXPECT_TRUE(check_save_due(watch, folders));
    EXPECT_EQ(watch.last_time_save, base - 1h);
    EXPECT_FALSE(check_save_due(watch, folders));
}

TEST_F(ChangeCheck, VanishedFile0KeepsTheRecord) {
    write_file(file0(), "save");
    set_time(base);
    record_last_time_save(watch, folders);
    std::filesystem::remove(file0());
    EXPECT_FALSE(check_save_due(watch, folders));
    EXPECT_EQ(watch.last_time_save, base);
    // A folder named file0 is not a save either.
    std::filesystem::create_directory(file0());
    EXPECT_FALSE(check_save_due(watch, folders));
}

}  // namespace
