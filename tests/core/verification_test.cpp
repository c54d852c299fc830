/*
 * Drives verification over three folders inside a temporary directory and compares the lines it
 * logs, captured by LogCapture, with fixed lists. StartUp bundles the folders with the capture,
 * and run clears the log, requires success and returns only that call's lines. The expected lists
 * show each missing folder reported, then created, then a fresh check from the top. After the last
 * full round, some found lines come again at the end.
 */
#include "core/verification.h"

#include <gtest/gtest.h>

#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

using Lines = std::vector<std::string>;

// The launcher folder, the player name and the nested local folder are only paths; none of these
// folders exists until the first run.
struct StartUp {
    TempDir temp;
    Folders folders = make_folders(temp.path() / "launcher", "player",
                                   temp.path() / "wine" / "AppData" / "Local" / "UNDERTALE");
    LogCapture log;

    // Clearing first lets a second run return only its own lines, which the later-start tests rely
    // on.
    Lines run() {
        log.clear();
        EXPECT_TRUE(verification(folders));
        return log.lines();
    }
};

// Three missing folders give four rounds: one for each missing folder plus a final full round,
// followed by the repeated found lines.
TEST(Verification, FirstStartCreatesEachFolderAndRechecksFromTheTop) {
    StartUp start;
    const Lines expected = {
        "verification...",
        "dossier version not found",
        "verification...",
        "Dosssier version found",
        "dossier save not found",
        "verification...",
        "Dosssier version found",
        "Dosssier save found",
        "Local not found never played undertale yet?",
        "verification...",
        "Dosssier version found",
        "Dosssier save found",
        "local UNDERTALE found",
        "local UNDERTALE found",
        "Dosssier save found",
        "local UNDERTALE found",
    };
    EXPECT_EQ(start.run(), expected);
    // Each of the three folders must exist as a real folder after the first start.
    EXPECT_TRUE(std::filesystem::is_directory(start.folders.Launcher_version_dir));
    EXPECT_TRUE(std::filesystem::is_directory(start.folders.Launcher_save_dir));
    EXPECT_TRUE(std::filesystem::is_directory(start.folders.save_appdata_local));
}

TEST(Verification, LaterStartsFindAllThreeFolders) {
    StartUp start;
    start.run();
    const Lines expected = {"verification...", "Dosssier version found", "Dosssier save found",
                            "local UNDERTALE found"};
    EXPECT_EQ(start.run(), expected);
}

TEST(Verification, OnlyTheMissingFolderIsReportedAndCreated) {
    StartUp start;
    start.run();
    // With only the save store removed, the log has two rounds instead of four and a single
    // repeated found line at the end.
    std::filesystem::remove(start.folders.Launcher_save_dir);
    const Lines expected = {"verification...",        "Dosssier version found",
                            "dossier save not found", "verification...",
                            "Dosssier version found", "Dosssier save found",
                            "local UNDERTALE found",  "local UNDERTALE found"};
    EXPECT_EQ(start.run(), expected);
}

TEST(Verification, PlainFileWhereTheSaveStoreShouldBeFailsTheStartUp) {
    StartUp start;
    // A plain file takes the save store's place, so no folder can be created there.
    write_file(start.folders.Launcher_save_dir, "not a folder");
    auto checked = verification(start.folders);
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().message.find("saves"), std::string::npos);
    const Lines lines = start.log.lines();
    ASSERT_FALSE(lines.empty());
    // The log ends at the not-found line, so no new round starts after the creation fails.
    EXPECT_EQ(lines.back(), "dossier save not found");
    // The version store made before the failure stays.
    EXPECT_TRUE(std::filesystem::is_directory(start.folders.Launcher_version_dir));
}

}  // namespace
