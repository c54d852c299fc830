/*
 * Tests the delete, rename and create operations on the launcher's two stores, the version folders
 * and the stored saves. The operations refuse bad names, missing entries and names already taken.
 * A refused call must leave every file as it was, which the tests check by comparing snapshot maps
 * taken before and after. Save operations also keep the marker file in step with the folder name;
 * the tests compare its bytes with a marker freshly written by write_marker. Cases that need links
 * are skipped where make_link fails.
 */
#include "core/store_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/ini.h"
#include "core/marker.h"
#include "core/utf8_path.h"
#include "platform/platform.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

namespace fs = std::filesystem;

// Everything below a folder, links shown as links, for "nothing changed" checks.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // The map is keyed by UTF-8 relative path, so equality compares whole trees, including link
    // targets and file contents.
    std::map<std::string, std::string> entries;
    // The iterator does not follow directory links by default, so a linked folder shows up only as
    // its link entry.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = utf8_from_path(fs::relative(it->path(), root));
        if (it->is_symlink()) {
            entries[name] = "link to " + utf8_from_path(fs::read_symlink(it->path()));
        } else if (it->is_directory()) {
            entries[name] = "folder";
        } else {
            entries[name] = "file " + read_file(it->path());
        }
    }
    return entries;
}

// Some systems (or builds) cannot make links; the cases that need one are
// left out there.
bool make_link(const fs::path& target, const fs::path& link) {
    // The error_code overloads report failure instead of throwing, so callers can skip or ignore
    // the case.
    std::error_code error;
    // Some systems need a different call for links to folders. A dangling target is not a folder,
    // so it gets a plain link.
    if (fs::is_directory(target)) {
        fs::create_directory_symlink(target, link, error);
    } else {
        fs::create_symlink(target, link, error);
    }
    return !error;
}

class StoreOps : public LauncherFixture {
protected:
    fs::path version(std::string_view name) const {
        return folders.Launcher_version_dir / path_from_utf8(name);
    }
    fs::path stored(std::string_view name) const {
        return folders.Launcher_save_dir / path_from_utf8(name);
    }
    fs::path live() const { return folders.save_appdata_local; }

    // The bytes of a marker freshly made for `name`.
    std::string fresh_marker(std::string_view name) {
        // Writing into a scratch folder and reading back yields the exact bytes, line endings
        // included. Each call overwrites the previous reference.
        const fs::path reference = temp.path() / "reference";
        fs::create_directories(reference);
        EXPECT_TRUE(write_marker(reference, make_marker(name)));
        return read_file(reference / marker_file_name);
    }

    std::string marker_bytes(const fs::path& folder) const {
        return read_file(folder / marker_file_name);
    }
};

// --- deletes ---

TEST_F(StoreOps, DeletingAVersionRemovesItsFolderAndLogsNameThenPath) {
    write_file(version("v1.08") / "UNDERTALE.exe", "game");
    write_file(version("v1.08") / "data" / "audio.ogg", "sound");
    fs::create_directory(version("v1.06"));

    ASSERT_TRUE(delete_version(folders, "v1.08"));

    EXPECT_FALSE(fs::exists(version("v1.08")));
    EXPECT_TRUE(fs::exists(version("v1.06")));
    // Two log lines: the name first, then the full path.
    const std::vector<std::string> expected = {"la version v1.08 va etre suprr",
                                               utf8_from_path(version("v1.08"))};
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(StoreOps, DeletingAStoredSaveLeavesTheLiveFolderAlone) {
    const FixedHistoryClock clock(1700000000);
    write_file(stored("Chara") / "file0", "stored");
    write_file(stored("Chara") / marker_file_name, "[Info]\nname = Chara\n");
    write_file(live() / "file0", "live");
    write_file(live() / marker_file_name, "[Info]\nname = Chara\n");
    const auto live_before = snapshot(live());

    ASSERT_TRUE(delete_save(folders, "Chara"));

    EXPECT_FALSE(fs::exists(stored("Chara")));
    // The live marker also names Chara, yet deleting the stored save leaves the live folder
    // untouched.
    EXPECT_EQ(snapshot(live()), live_before);
    const fs::path kept =
        folders.var_launcher_path / "history" / "Chara" / (history_stamp() + " deleted");
    const std::vector<std::string> expected = {"la save Chara va etre suprr",
                                               utf8_from_path(stored("Chara")),
                                               "historique: " + utf8_from_path(kept)};
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(read_file(kept / "file0"), "stored");
}

TEST_F(StoreOps, AStoredSaveWithAPercentInItsNameCanBeDeleted) {
    fs::create_directory(stored("100% run"));
    EXPECT_TRUE(delete_save(folders, "100% run"));
    EXPECT_FALSE(fs::exists(stored("100% run")));
}

TEST_F(StoreOps, DeletesRefuseNamesThatAreNotEntriesAndChangeNothing) {
    for (const fs::path& store : {folders.Launcher_version_dir, folders.Launcher_save_dir}) {
        fs::create_directory(store / "kept");
        write_file(store / "kept" / "file0", "data");
        write_file(store / "loose file", "not an entry");
    }
    write_file(folders.var_launcher_path / "outside" / "file0", "outside the store");
    const auto before = snapshot(folders.var_launcher_path);

    // "Version" and "Save" do not exist, "loose file" is a file rather than a folder, and the rest
    // are empty, dot names, paths that climb out of the store, names holding separators, or a
    // drive. The file under "outside" must survive.
    const std::vector<std::string> refused = {"Version", "Save",       "",           ".",
                                              "..",      "../outside", "kept/file0", "kept\\x",
                                              "C:",      "loose file"};
    for (const std::string& name : refused) {
        EXPECT_FALSE(delete_version(folders, name)) << name;
        EXPECT_FALSE(delete_save(folders, name)) << name;
    }
    EXPECT_EQ(snapshot(folders.var_launcher_path), before);
}

TEST_F(StoreOps, DeleteRemovesLinksInsideWithoutFollowingThem) {
    const fs::path outside = temp.path() / "outside";
    write_file(outside / "precious", "keep me");
    write_file(version("v1.08") / "UNDERTALE.exe", "game");
    // The first link decides whether the test runs; once one link works, the others are required
    // to work.
    if (!make_link(outside, version("v1.08") / "folder link")) {
        GTEST_SKIP() << "no links on this system";
    }
    ASSERT_TRUE(make_link(outside / "precious", version("v1.08") / "file link"));
    ASSERT_TRUE(make_link(temp.path() / "nowhere", version("v1.08") / "dangling link"));

    ASSERT_TRUE(delete_version(folders, "v1.08"));

    // symlink_status makes even a leftover dangling link count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(version("v1.08"))));
    // The precious file behind the links survives, so deletion removed the links without following
    // them.
    EXPECT_EQ(read_file(outside / "precious"), "keep me");
}

TEST_F(StoreOps, DeleteRefusesAnEntryThatIsItselfALink) {
    const fs::path outside = temp.path() / "outside";
    write_file(outside / "file0", "keep me");
    if (!make_link(outside, stored("linked"))) {
        GTEST_SKIP() << "no links on this system";
    }
    ASSERT_TRUE(make_link(outside, version("linked")));

    EXPECT_FALSE(delete_save(folders, "linked"));
    EXPECT_FALSE(delete_version(folders, "linked"));

    // An entry that is itself a link is refused, and both links and their target stay.
    EXPECT_TRUE(fs::is_symlink(stored("linked")));
    EXPECT_TRUE(fs::is_symlink(version("linked")));
    EXPECT_EQ(read_file(outside / "file0"), "keep me");
}

// --- renames ---

TEST_F(StoreOps, RenamingAVersionMovesItsFolderAndLogsBothPaths) {
    write_file(version("v1.08") / "UNDERTALE.exe", "game");

    // A version name may hold a percent sign; only save names have that limit, through their
    // marker.
    ASSERT_TRUE(rename_version(folders, "v1.08", "100% pacifist"));

    EXPECT_FALSE(fs::exists(version("v1.08")));
    EXPECT_EQ(read_file(version("100% pacifist") / "UNDERTALE.exe"), "game");
    const std::vector<std::string> expected = {
        "renaming..", "rename " + utf8_from_path(version("v1.08")) + " to " +
                          utf8_from_path(version("100% pacifist"))};
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(StoreOps, RenamingOntoTheSameNameOrOnlyItsCaseSucceeds) {
    write_file(version("v1.08") / "UNDERTALE.exe", "game");
    write_file(stored("Frisk") / marker_file_name, fresh_marker("Frisk"));
    write_file(stored("chara") / marker_file_name, fresh_marker("chara"));

    EXPECT_TRUE(rename_version(folders, "v1.08", "v1.08"));
    EXPECT_TRUE(rename_save(folders, "Frisk", "Frisk"));
    // Where names ignore case this is the same entry under its new spelling.
    EXPECT_TRUE(rename_save(folders, "chara", "Chara"));

    EXPECT_EQ(read_file(version("v1.08") / "UNDERTALE.exe"), "game");
    EXPECT_EQ(marker_bytes(stored("Frisk")), fresh_marker("Frisk"));
    // Snapshot keys come from the real on-disk spelling, so only "Chara" appears whichever case
    // rule the system uses.
    const std::map<std::string, std::string> listing = snapshot(folders.Launcher_save_dir);
    EXPECT_TRUE(listing.contains("Chara"));
    EXPECT_FALSE(listing.contains("chara"));
    // The marker is rewritten for the new spelling, byte for byte as if created as "Chara".
    EXPECT_EQ(marker_bytes(stored("Chara")), fresh_marker("Chara"));
}

struct RenameRefusal {
    std::string old_name;
    std::string new_name;
    std::string why;
};

TEST_F(StoreOps, RenamesRefuseBadOrTakenNamesAndChangeNothing) {
    bool links = false;
    for (const fs::path& store : {folders.Launcher_version_dir, folders.Launcher_save_dir}) {
        write_file(store / "old" / marker_file_name, "[Info]\nname = old\n");
        write_file(store / "other" / "file0", "another entry");
        write_file(store / "a file", "not an entry, but a taken name");
        // Only the last store's result is kept; both stores share one temporary folder, so one
        // result covers both.
        links = make_link(temp.path() / "nowhere", store / "dangling");
    }
    // Where case matters "Old" is a separate folder, so old to Old is a rename onto a taken name.
    if (!platform::names_ignore_case()) {
        write_file(folders.Launcher_version_dir / "Old" / "file0", "another folder");
        write_file(folders.Launcher_save_dir / "Old" / "file0", "another folder");
    }
    const auto before = snapshot(folders.var_launcher_path);

    const std::vector<RenameRefusal> refused = {
        {"Version", "new", "no such old entry"},
        {"Save", "new", "no such old entry"},
        {"a file", "new", "old name is a file"},
        {"", "new", "empty old name"},
        {"..", "new", "old name is the parent"},
        {"old", "", "empty new name"},
        {"old", ".", "new name is the store"},
        {"old", "..", "new name is the parent"},
        {"old", "sub/new", "new name holds a slash"},
        {"old", "sub\\new", "new name holds a backslash"},
        {"old", "c:new", "new name holds a colon"},
        {"old", "other", "taken by another entry"},
        {"old", "a file", "taken by a file"},
        {"old", "dangling", "taken by a dangling link"},
    };
    for (const RenameRefusal& row : refused) {
        // Without links no dangling entry exists, so that row would test a free name and is
        // skipped.
        if (row.new_name == "dangling" && !links) {
            continue;
        }
        EXPECT_FALSE(rename_version(folders, row.old_name, row.new_name)) << row.why;
        EXPECT_FALSE(rename_save(folders, row.old_name, row.new_name)) << row.why;
    }
    if (!platform::names_ignore_case()) {
        EXPECT_FALSE(rename_version(folders, "old", "Old"));
        EXPECT_FALSE(rename_save(folders, "old", "Old"));
    }
    // Only the save rename refuses the percent sign, because the new marker would have to carry
    // the name.
    EXPECT_FALSE(rename_save(folders, "old", "100%")) << "a marker cannot carry %";
    EXPECT_EQ(snapshot(folders.var_launcher_path), before);
}

TEST_F(StoreOps, ARenamedSaveHasTheMarkerItWouldHaveIfCreatedUnderTheNewName) {
    // Without import the new save holds only its marker, so the rename below rewrites a marker
    // made by newing_save.
    ASSERT_TRUE(newing_save(folders, "nom de la save", false));
    write_file(stored("nom de la save") / "file0", "progress");

    ASSERT_TRUE(rename_save(folders, "nom de la save", "Frisk = true hero"));

    EXPECT_FALSE(fs::exists(stored("nom de la save")));
    EXPECT_EQ(read_file(stored("Frisk = true hero") / "file0"), "progress");
    EXPECT_EQ(marker_bytes(stored("Frisk = true hero")), fresh_marker("Frisk = true hero"));
    EXPECT_EQ(read_marker_name(stored("Frisk = true hero")).value_or(""), "Frisk = true hero");
}

TEST_F(StoreOps, RenamingASaveKeepsTheMarkersOtherSectionsAndKeys) {
    write_file(stored("old") / marker_file_name,
               "[Info]\nName = old\nNote = 50%% done\n\n[Extra]\nColour: red\n");

    ASSERT_TRUE(rename_save(folders, "old", "new"));

    const std::string end(platform::line_ending());
    // The rewritten marker lowercases keys, turns "Colour: red" into "colour = red", replaces only
    // the name value, keeps "50%%" as written, ends each line with the platform line ending and
    // follows each section with a blank line.
    EXPECT_EQ(marker_bytes(stored("new")), "[Info]" + end + "name = new" + end +
                                               "note = 50%% done" + end + end + "[Extra]" + end +
                                               "colour = red" + end + end);
}

TEST_F(StoreOps, AStoredSaveWithAPercentInItsNameCanBeRenamed) {
    // The old marker carries the percent escaped as "%%", yet the renamed save gets a marker
    // identical to a fresh one for "hundred".
    write_file(stored("100%") / marker_file_name, "[Info]\nname = 100%%\n");
    ASSERT_TRUE(rename_save(folders, "100%", "hundred"));
    EXPECT_EQ(marker_bytes(stored("hundred")), fresh_marker("hundred"));
}

TEST_F(StoreOps, RenamingASaveWithoutUsableMarkerRenamesTheFolderAndFails) {
    struct Row {
        std::string why;
        std::function<void(const fs::path&)> prepare;
    };
    const std::vector<Row> rows = {
        {"no marker", [](const fs::path&) {}},
        {"no section Info",
         [](const fs::path& folder) {
             write_file(folder / marker_file_name, "[Other]\nname = old\n");
         }},
        {"a folder where the marker should be",
         [](const fs::path& folder) { fs::create_directories(folder / marker_file_name); }},
    };
    for (const Row& row : rows) {
        const fs::path old_folder = stored("old " + row.why);
        const fs::path new_folder = stored("new " + row.why);
        write_file(old_folder / "file0", "progress");
        row.prepare(old_folder);
        // Taken before the rename, so the comparison shows the folder moved with its contents
        // unchanged and no marker was written into it.
        const auto content = snapshot(old_folder);

        // The folder is renamed but the call still returns false, since the marker could not be
        // brought in step.
        EXPECT_FALSE(rename_save(folders, "old " + row.why, "new " + row.why)) << row.why;

        EXPECT_FALSE(fs::exists(old_folder)) << row.why;
        EXPECT_EQ(snapshot(new_folder), content) << row.why;
    }
}

// --- creation ---

TEST_F(StoreOps, ANewSaveWithoutImportHoldsOnlyItsMarkerAndNothingIsLogged) {
    // A live file0 exists but is not imported when import is off.
    write_file(live() / "file0", "live");

    ASSERT_TRUE(newing_save(folders, "nom de la save", false));

    const std::map<std::string, std::string> expected = {
        {"Fennowick.ini", "file " + fresh_marker("nom de la save")}};
    EXPECT_EQ(snapshot(stored("nom de la save")), expected);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(StoreOps, AnImportHoldsEveryLiveFileWithOnlyTheNewMarker) {
    write_file(live() / "file0", "progress");
    write_file(live() / "undertale.ini", "[General]\nName=\"Frisk\"\n");
    write_file(live() / "deeper" / "file9", "extra");
    const std::string live_marker = "[Info]\nname = Chara\nlast = yesterday\n\n[Other]\nx = 1\n";
    write_file(live() / marker_file_name, live_marker);
    const auto live_before = snapshot(live());

    ASSERT_TRUE(newing_save(folders, "copy", true));

    // The import copies every live file, subfolders too, and swaps only the marker; the live
    // folder and its marker naming Chara stay unchanged.
    auto expected = live_before;
    expected["Fennowick.ini"] = "file " + fresh_marker("copy");
    EXPECT_EQ(snapshot(stored("copy")), expected);
    EXPECT_EQ(snapshot(live()), live_before);
    EXPECT_EQ(read_marker_name(live()).value_or(""), "Chara");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(StoreOps, CreatingRefusesBadNamesInBothModes) {
    write_file(live() / "file0", "progress");
    // The list holds empty and dot names, names with separators or a colon, and a percent sign
    // that a marker cannot carry. Each is refused with and without import.
    const std::vector<std::string> refused = {"", ".", "..", "a/b", "a\\b", "a:b", "100%"};
    for (const bool import_live : {false, true}) {
        for (const std::string& name : refused) {
            EXPECT_FALSE(newing_save(folders, name, import_live)) << name;
        }
    }
    EXPECT_TRUE(snapshot(folders.Launcher_save_dir).empty());
}

TEST_F(StoreOps, CreatingUnderATakenNameFailsBeforeWritingAnythingInBothModes) {
    write_file(live() / "file0", "live progress");
    write_file(stored("folder") / "file0", "stored progress");
    write_file(stored("a file"), "plain");
    std::vector<std::string> taken = {"folder", "a file"};
    // A dangling link counts as a taken name when the system can make one.
    if (make_link(temp.path() / "nowhere", stored("dangling"))) {
        taken.push_back("dangling");
    }
    const auto before = snapshot(folders.Launcher_save_dir);

    for (const bool import_live : {false, true}) {
        for (const std::string& name : taken) {
            EXPECT_FALSE(newing_save(folders, name, import_live)) << name << " " << import_live;
        }
    }
    EXPECT_EQ(snapshot(folders.Launcher_save_dir), before);
    // Nothing was written through the dangling link, so its target still does not exist.
    EXPECT_FALSE(fs::exists(temp.path() / "nowhere"));
}

TEST_F(StoreOps, AnImportWithoutLiveFolderFailsAndCreatesNothing) {
    fs::remove_all(live());
    EXPECT_FALSE(newing_save(folders, "copy", true));
    // symlink_status makes even a leftover link count as a created entry.
    EXPECT_FALSE(fs::exists(fs::symlink_status(stored("copy"))));
}

}  // namespace
