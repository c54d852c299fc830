// The core where it meets Windows: markers in the ANSI code page with CR LF,
// the name rule against that code page, the folders, sub-second file times
// and archive entry names on a Windows file system.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/archive_entry_path.h"
#include "core/folders.h"
#include "core/marker.h"
#include "core/name_rule.h"
#include "core/save_watch.h"
#include "core/tree_copy.h"
#include "core/utf8_path.h"
#include "platform/platform.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

bool ansi_is_1252() { return ::GetACP() == 1252; }

TEST(WindowsMarker, IsWrittenInTheAnsiCodePageWithCrLfAndReadBack) {
    if (!ansi_is_1252()) {
        GTEST_SKIP() << "the bytes are those of code page 1252; this system uses " << ::GetACP();
    }
    TempDir temp;
    const auto written = write_marker(temp.path(), make_marker("Caf\xC3\xA9"));
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(read_file(temp.path() / "Fennowick.ini"), "[Info]\r\nname = Caf\xE9\r\n\r\n");
    const auto name = read_marker_name(temp.path());
    ASSERT_TRUE(name) << name.error().message;
    EXPECT_EQ(*name, "Caf\xC3\xA9");
}

TEST(WindowsNameRule, MarkerNamesMustFitTheAnsiCodePageFolderNamesNeedNot) {
    if (!ansi_is_1252()) {
        GTEST_SKIP() << "the rows are for code page 1252; this system uses " << ::GetACP();
    }
    const struct {
        const char* label;
        std::string name;
        bool plain;
        bool marker;
    } cases[] = {
        {"Latin-1", "Caf\xC3\xA9", true, true},
        {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC", true, false},
        {"best fit only", "\xC4\x81", true, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(check_name(row.name, NameUse::plain).has_value(), row.plain);
        EXPECT_EQ(check_name(row.name, NameUse::marker).has_value(), row.marker);
    }
}

TEST(WindowsFolders, TheLiveSaveFolderIsOnDriveCUnderTheAccountsProfile) {
    const auto folders = resolve_folders();
    ASSERT_TRUE(folders) << folders.error().message;
    const auto account = platform::account_name();
    ASSERT_TRUE(account) << account.error();
    EXPECT_EQ(folders->username, *account);
    EXPECT_EQ(folders->save_appdata_local.native(),
              L"C:\\Users\\" + path_from_utf8(*account).native() + L"\\AppData\\Local\\UNDERTALE");
    EXPECT_EQ(folders->var_launcher_path, fs::current_path());
    EXPECT_EQ(folders->Launcher_save_dir, fs::current_path() / "saves");
}

void set_modification(const fs::path& path, sys_time<nanoseconds> time) {
    const auto file_time = file_clock::from_sys(time);
    const auto written = platform::write_file_times(path, {file_time, file_time});
    ASSERT_TRUE(written) << written.error();
}

// The game may save twice within one second; the change check must see it.
// std::filesystem::last_write_time keeps whole seconds only in the MinGW
// build; the change check reads times through the platform layer instead.
TEST(WindowsSaveWatch, ATimeThatDiffersByLessThanASecondIsASave) {
    TempDir temp;
    const Folders folders = make_folders(temp.path() / "launcher", "player", temp.path() / "live");
    const fs::path file0 = folders.save_appdata_local / "file0";
    write_file(file0, "first");
    const auto first = sys_days{2024y / May / 1} + 10h + 300ms;
    set_modification(file0, first);
    SaveWatch watch;
    record_last_time_save(watch, folders);
    EXPECT_FALSE(check_save_due(watch, folders));

    write_file(file0, "second");
    set_modification(file0, first + 400ms);
    EXPECT_TRUE(check_save_due(watch, folders));
    EXPECT_FALSE(check_save_due(watch, folders));

    set_modification(file0, first + 400ms + 100ns);
    EXPECT_TRUE(check_save_due(watch, folders));
}

TEST(WindowsTreeCopy, KeepsFileAndFolderTimesToTheTick) {
    TempDir temp;
    const fs::path source = temp.path() / "source";
    const fs::path file = source / "inner" / "file0";
    write_file(file, "progress");
    const auto file_time = sys_days{2016y / September / 15} + 1h + 2min + 3s + 4567800ns;
    const auto folder_time = sys_days{2015y / September / 15} + 9876500ns;
    set_modification(file, file_time);
    set_modification(source / "inner", folder_time);

    const auto copied = tree_copy(source, temp.path() / "copy", CopyMode::new_only);
    ASSERT_TRUE(copied) << copied.error().message;
    const auto file_times = platform::read_file_times(temp.path() / "copy" / "inner" / "file0");
    const auto folder_times = platform::read_file_times(temp.path() / "copy" / "inner");
    ASSERT_TRUE(file_times && folder_times);
    EXPECT_EQ(file_times->modification, file_clock::from_sys(file_time));
    EXPECT_EQ(folder_times->modification, file_clock::from_sys(folder_time));
}

// Each entry name is made into a path by the rules the Windows build uses by
// default, and a file is then written there: it must be accepted by the
// file system and land inside the version store under the expected name.
TEST(WindowsArchiveEntries, LandInsideTheStoreUnderNamesWindowsAccepts) {
    TempDir temp;
    const fs::path store = temp.path() / "versions";
    fs::create_directory(store);
    const struct {
        const char* label;
        std::string name;
        bool utf8;
        std::string relative;
    } cases[] = {
        {"plain", "v1.08/data.win", true, "v1.08/data.win"},
        {"reserved characters", "v1.08/a:b<c>d|e\"f?g*h.txt", true, "v1.08/a_b_c_d_e_f_g_h.txt"},
        {"trailing dots and blanks", "v1.08/notes. . /readme..", true, "v1.08/notes/readme"},
        {"drive and parents", "C:\\..\\..\\Windows\\x.dll", true, "Windows/x.dll"},
        {"network prefix", "\\\\server\\share\\v1\\x", true, "v1/x"},
        {"backslashes", "v1.08\\lang\\en.json", true, "v1.08/lang/en.json"},
        {"dots become nothing", "v1.08/./../.../x", true, "v1.08/x"},
        {"code page 437", "v1.08/caf\x82", false, "v1.08/caf\xC3\xA9"},
        // Each would open a device, not a file.
        {"device", "v1.08/CON", true, "v1.08/_CON"},
        {"device with an extension", "v1.08/nul.txt", true, "v1.08/_nul.txt"},
        {"device as a folder", "v1.08/Com1/readme", true, "v1.08/_Com1/readme"},
        {"printer port", "v1.08/LPT1.log", true, "v1.08/_LPT1.log"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        const auto entry = archive_entry_path(row.name, row.utf8);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->relative, row.relative);
        const fs::path target = store / path_from_utf8(entry->relative);
        write_file(target, "x");
        EXPECT_EQ(read_file(target), "x");
        // Relative to the store as the file system resolves both: no ".."
        // step, so the file lies inside it.
        const std::u8string relative = fs::weakly_canonical(target)
                                           .lexically_relative(fs::weakly_canonical(store))
                                           .generic_u8string();
        EXPECT_EQ(std::string(relative.begin(), relative.end()), row.relative);
    }
}

}  // namespace

namespace {

// Win32 drops trailing dots and blanks: "..." would name the store itself.
TEST(WindowsNameRule, NamesEndingWithADotOrABlankAreRefused) {
    EXPECT_FALSE(check_name("..."));
    EXPECT_FALSE(check_name("save."));
    EXPECT_FALSE(check_name("save "));
    EXPECT_TRUE(check_name("..save"));
    EXPECT_TRUE(check_name("a..b"));
}

}  // namespace
