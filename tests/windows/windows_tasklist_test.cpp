// platform::task_list with the tests' own tasklist.exe (tasklist.cpp), which
// scripts/test-windows puts into the prefix's system folder in place of
// Wine's, which prints nothing; the test is skipped where it is not in place.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tests/fixtures/running_games.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

// The fields of the listing's line for `image`, or nothing.
std::vector<std::string> line_for(const std::string& listing, const std::string& image) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(image + " ")) {
            std::istringstream words(line);
            std::vector<std::string> fields;
            for (std::string word; words >> word;) {
                fields.push_back(word);
            }
            return fields;
        }
    }
    return {};
}

// The task list's output; a task list that failed fails the test, as it
// would otherwise read as one that names nothing.
std::string listed() {
    auto listing = platform::task_list();
    if (!listing) {
        ADD_FAILURE() << "task_list failed: " << listing.error();
        return {};
    }
    return std::move(*listing);
}

std::string listing_once_it_names(const std::string& image, bool named) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string listing = listed();
    while (line_for(listing, image).empty() == named &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        listing = listed();
    }
    return listing;
}

TEST(FakeTasklist, NamesTheRunningGameWithItsProcessIdUntilItEnds) {
    if (std::getenv("FENNOWICK_FAKE_TASKLIST") == nullptr) {
        GTEST_SKIP() << "FENNOWICK_FAKE_TASKLIST is not set: scripts/test-windows installs it";
    }
    TempDir temp;
    const unsigned long pid = start_game_outside(temp.path());
    ASSERT_NE(pid, 0u) << ::GetLastError();
    HANDLE game = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(game, nullptr) << ::GetLastError();

    const std::string listing = listing_once_it_names("UNDERTALE.exe", true);
    const auto fields = line_for(listing, "UNDERTALE.exe");

    ::TerminateProcess(game, 0);
    ::WaitForSingleObject(game, 10000);
    ::CloseHandle(game);
    ASSERT_GE(fields.size(), 2u) << listing;
    EXPECT_EQ(fields[1], std::to_string(pid)) << listing;
    EXPECT_NE(listing.find("Image Name"), std::string::npos) << listing;
    EXPECT_NE(listing.find("========================= ========"), std::string::npos) << listing;
    EXPECT_FALSE(line_for(listing, "windows_tests.exe").empty()) << listing;

    const std::string after = listing_once_it_names("UNDERTALE.exe", false);
    EXPECT_TRUE(line_for(after, "UNDERTALE.exe").empty()) << after;
    EXPECT_NE(after.find("Image Name"), std::string::npos) << after;
    EXPECT_FALSE(line_for(after, "windows_tests.exe").empty()) << after;
}

}  // namespace
