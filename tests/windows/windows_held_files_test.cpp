// Files held open by another program, as Windows refuses them: a virus
// scanner looks at every file as it is written and closed, and the search
// indexer, sync and backup clients open files as they change. Wine keeps
// share modes between processes, so hold_file.exe holds a file here as a
// scanner does (shared for reading and writing, not for deleting). Wine
// does not refuse a folder's rename while a file inside is open; that, and
// exact counts, come from the tests' faults (platform/file_faults.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/durable_file.h"
#include "core/history.h"
#include "core/marker.h"
#include "core/save_swap.h"
#include "core/store_ops.h"
#include "platform/platform.h"
#include "tests/fixtures/test_support.h"
#include "tests/windows/holding_program.h"

using namespace core;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

class WindowsHeldFiles : public LauncherFixture {
protected:
    fs::path building(std::string_view file) const {
        return history("Ann") / staging_building_name / file;
    }
    bool logged(std::string_view start, std::string_view inside = {}) const {
        const auto lines = log.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.starts_with(start) && line.find(inside) != std::string::npos;
        });
    }

    FixedHistoryClock clock{1700000000};
    HeldFiles held_files{true};
};

// The stored file0 is hard-linked into the staging, so the rename of the
// new file0 over it meets the hold. Held beyond the platform's second of
// tries, file0 alone keeps its stored version; once let go, it goes in.
TEST_F(WindowsHeldFiles, AHeldStoredFile0FailsAloneAndGoesInOnceLetGo) {
    write_save(stored("Ann"), "Ann", "old");
    write_save(live(), "Ann", "new");
    // Far longer than the tries last, so that a loaded machine still
    // meets the hold at every one.
    HoldingProgram scanner(stored("Ann", "file0"), 4000ms);

    const auto saved = save(folders);

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().held, std::vector<fs::path>{live("file0")});
    EXPECT_EQ(saved.error().files, std::vector<fs::path>{live("file0")});
    EXPECT_NE(saved.error().message.find(stored("Ann").string() +
                                         ": file0 (held open by another program: "),
              std::string::npos)
        << saved.error().message;
    EXPECT_EQ(read_file(stored("Ann", "file0")), "old");
    EXPECT_EQ(read_file(stored("Ann", "undertale.ini")), "summary of new");

    scanner.wait();
    ASSERT_TRUE(save(folders));
    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_FALSE(holds_temporary(stored("Ann")));
}

TEST_F(WindowsHeldFiles, AStoredFile0HeldForAMomentGoesInAtOnce) {
    write_save(stored("Ann"), "Ann", "old");
    write_save(live(), "Ann", "new");
    HoldingProgram scanner(stored("Ann", "file0"), 400ms);

    ASSERT_TRUE(save(folders));

    EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    EXPECT_TRUE(logged("sauvegarde dans LOCAL UNDERTALE (Ann)"));
}

// A crash left a building folder; a file inside it is held, so it cannot
// go: the new state is built beside it, and the start-up removes it once
// it is let go.
TEST_F(WindowsHeldFiles, AHeldFileInAStagingFolderLeftOverKeepsNothingOut) {
    write_save(stored("Ann"), "Ann", "old");
    write_save(live(), "Ann", "new");
    write_file(building("file0"), "left over by a crash");
    {
        HoldingProgram scanner(building("file0"), 3000ms);
        ASSERT_TRUE(save(folders));
        EXPECT_EQ(read_file(stored("Ann", "file0")), "new");
    }
    finish_cut_save_backs(folders);
    EXPECT_EQ(history_entries(history("Ann")),
              std::vector<fs::path>{history("Ann") / history_stamp()});
}

// The temporary file of the new file0 is the scanner's as soon as it is
// closed; the rename of it into place meets the hold.
TEST_F(WindowsHeldFiles, AHeldTemporaryFileInTheStagingIsWaitedFor) {
    write_save(stored("Ann"), "Ann", "old");
    write_save(live(), "Ann", "new");
    for (const int times : {3, 1000}) {
        SCOPED_TRACE(times);
        held_files.hold(temporary_path_for(building("file0")), times,
                        platform::faults::HeldFile::sharing_violation, platform::faults::replace);
        write_file(live("file0"), "new, " + std::to_string(times));

        const auto saved = save(folders);

        if (times < 10) {
            ASSERT_TRUE(saved) << saved.error().message;
            EXPECT_EQ(read_file(stored("Ann", "file0")), "new, 3");
        } else {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error().held, std::vector<fs::path>{live("file0")});
            EXPECT_EQ(read_file(stored("Ann", "file0")), "new, 3");
        }
        held_files.hold(temporary_path_for(building("file0")), 0);
    }
}

// Windows answers access denied for a file another program holds (Wine
// too, for the rename over the held stored file0 above) and for one whose
// access lists refuse this account, which Wine does not enforce (the
// faults deny it). Only the hold is worth waiting for: the refused file
// costs one attempt, fails alone with the system's reason, and is not named
// as held, so no pass tries it again.
TEST_F(WindowsHeldFiles, AStoredFile0ItsAccessListsRefuseFailsAtOnceAndIsNotNamedAsHeld) {
    write_save(stored("Ann"), "Ann", "old");
    write_save(live(), "Ann", "new");
    platform::faults::deny_access(building("file0"));

    const auto saved = save(folders);

    ASSERT_FALSE(saved);
    EXPECT_EQ(held_files.refused(), 1);
    EXPECT_EQ(saved.error().files, std::vector<fs::path>{live("file0")});
    EXPECT_TRUE(saved.error().held.empty());
    EXPECT_EQ(saved.error().message.find("held open"), std::string::npos) << saved.error().message;
    EXPECT_EQ(read_file(stored("Ann", "file0")), "old");
    EXPECT_EQ(read_file(stored("Ann", "undertale.ini")), "summary of new");
}

TEST_F(WindowsHeldFiles, EachFileCallMeetsRefusingAccessListsOnceAndFailsNotHeld) {
    const fs::path refused = temp.path() / "refused";
    const fs::path other = temp.path() / "other";
    struct Case {
        const char* name;
        std::function<platform::FileResult<void>()> call;
    };
    const auto void_of = [](auto result) -> platform::FileResult<void> {
        if (!result) {
            return std::unexpected(result.error());
        }
        return {};
    };
    const Case cases[] = {
        {"writing", [&] { return void_of(platform::open_file_to_write(refused)); }},
        {"copying from", [&] { return platform::copy_file_contents(refused, other); }},
        {"replacing", [&] { return platform::replace_file(other, refused); }},
        {"deleting", [&] { return void_of(platform::remove_entry(refused)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(refused, "kept");
        write_file(other, "other");
        platform::faults::release_all();
        platform::faults::deny_access(refused);

        const auto result = c.call();

        ASSERT_FALSE(result);
        EXPECT_FALSE(result.error().held) << result.error().text;
        EXPECT_EQ(held_files.refused(), 1);
        EXPECT_EQ(read_file(refused), "kept");
    }
}

// Run deletes the live file0 and undertale.ini; a scanner that looks at
// the game's last save holds file0 for a moment as Run is pressed.
TEST_F(WindowsHeldFiles, ALaunchWaitsForAHeldLiveFile0OrFailsKeepingTheProgress) {
    write_save(stored("Ann"), "Ann", "stored");
    write_file(live("file0"), "progress no stored save holds");
    write_file(live("undertale.ini"), "its summary");
    {
        HoldingProgram scanner(live("file0"), 600ms);
        const auto launched = run_undertale(folders, "Ann", "v1", {});
        // Past the deletes and the copy: only the start fails, as v1 holds
        // no game here.
        ASSERT_FALSE(launched);
        EXPECT_FALSE(launched.error().message.starts_with("cannot delete"))
            << launched.error().message;
        EXPECT_EQ(read_file(live("file0")), "stored");
    }

    write_file(live("file0"), "more progress no stored save holds");
    HoldingProgram scanner(live("file0"), 3000ms);
    const auto launched = run_undertale(folders, "Ann", "v1", {});
    ASSERT_FALSE(launched);
    EXPECT_TRUE(launched.error().message.starts_with("cannot delete " + live("file0").string() +
                                                     ": held open by another program: "))
        << launched.error().message;
    // Nothing is lost: the progress is in a backup, and still live.
    bool kept = false;
    for (const auto& entry : fs::directory_iterator(folders.Launcher_save_dir)) {
        kept = kept || (fs::exists(entry.path() / "file0") &&
                        read_file(entry.path() / "file0") == "more progress no stored save holds");
    }
    EXPECT_TRUE(kept);
    scanner.wait();
    EXPECT_EQ(read_file(live("file0")), "more progress no stored save holds");
}

// Rename rewrites the marker of the stored save it renamed.
TEST_F(WindowsHeldFiles, ARenameWaitsForAHeldMarker) {
    write_save(stored("Bob"), "Bob", "progress");
    HoldingProgram scanner(stored("Bob", "Fennowick.ini"), 600ms);

    ASSERT_TRUE(rename_save(folders, "Bob", "Ann"));

    EXPECT_EQ(read_marker_name(stored("Ann")).value_or("none"), "Ann");
    EXPECT_FALSE(holds_temporary(stored("Ann")));
}

// A file inside the version folder held (the scanner looks at a game
// that has just been unpacked or started) keeps Windows from moving the
// folder, which Wine never refuses: the faults refuse it.
TEST_F(WindowsHeldFiles, ARenameOfAHeldVersionFolderWaitsOrFailsKeepingItsName) {
    write_file(folders.Launcher_version_dir / "v1.08" / "UNDERTALE.exe", "the game");
    held_files.hold(folders.Launcher_version_dir / "v1.08", 3);
    ASSERT_TRUE(rename_version(folders, "v1.08", "Pacifist"));
    EXPECT_EQ(held_files.refused(), 3);
    EXPECT_EQ(read_file(folders.Launcher_version_dir / "Pacifist" / "UNDERTALE.exe"), "the game");

    held_files.hold(folders.Launcher_version_dir / "Pacifist", 1000);
    const auto renamed = rename_version(folders, "Pacifist", "Genocide");
    ASSERT_FALSE(renamed);
    EXPECT_NE(renamed.error().message.find("Sharing violation"), std::string::npos)
        << renamed.error().message;
    EXPECT_TRUE(fs::exists(folders.Launcher_version_dir / "Pacifist" / "UNDERTALE.exe"));
    EXPECT_FALSE(fs::exists(folders.Launcher_version_dir / "Genocide"));
}

}  // namespace
