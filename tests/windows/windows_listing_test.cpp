// The stores' listing on Windows, which the poll gives again from the last
// one while the store's folder keeps its last-write time: every change of the
// store's entries must still show in the next listing.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fixtures/test_support.h"
#include "tests/windows/junction.h"

namespace {

namespace fs = std::filesystem;

// FILETIME counts 100 ns ticks, so one second is ten million of them; 3600 of these seconds make
// the hour that settles a store, 7200 the two hours that age a replacement.
constexpr long long ticks_per_second = 10'000'000;

// Joins the two 32-bit halves of the system time into one signed count, on the same scale
// SetFileTime takes, so an offset such as an hour back is a plain subtraction.
long long now_in_ticks() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return static_cast<long long>((static_cast<unsigned long long>(now.dwHighDateTime) << 32) |
                                  now.dwLowDateTime);
}

// If the attributes cannot be read, the failure is reported and the zero-initialised time is
// returned, so the calling case goes on with a time of 0.
long long write_ticks_of(const fs::path& folder) {
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    EXPECT_TRUE(::GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &facts));
    return static_cast<long long>(
        (static_cast<unsigned long long>(facts.ftLastWriteTime.dwHighDateTime) << 32) |
        facts.ftLastWriteTime.dwLowDateTime);
}

// FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder at all. Only the last-write time is
// passed to SetFileTime, so creation and access times stay. A failed ASSERT leaves only this
// helper, not the calling test.
void set_write_ticks(const fs::path& folder, long long ticks) {
    HANDLE handle = ::CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // The low 32 bits fill the first member and the high bits the second, as FILETIME is laid out:
    // a count of 0x1'0000'0005 becomes {5, 1}.
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    EXPECT_TRUE(::SetFileTime(handle, nullptr, nullptr, &time));
    ::CloseHandle(handle);
}

// Listings may come in any order, so both sides of a comparison are sorted first.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Takes a linked store away before its folder is removed.
struct JunctionRemover {
    // The test declares the remover after its TempDir, so this destructor runs first and takes the
    // link away while the folders still exist.
    fs::path junction;
    ~JunctionRemover() { remove_junction(junction); }
};

struct Place {
    fs::path store;      // the folder listed
    fs::path elsewhere;  // beside it, for targets and replacements
};

// Each row builds a store holding a, b and f, may age its time, lists it twice through the
// remembering listing, applies change, and expects the next remembered listing to differ from the
// first and to match a fresh one.
struct ListingCase {
    const char* what;
    std::function<void(const Place&)> arrange;  // beyond folders a, b and file f
    bool settled;                               // the store's time an hour old when first listed
    bool reused;                                // whether that first listing may be given again
    std::function<void(const Place&)> change;
};

const ListingCase listing_cases[] = {
    {"a new sub-folder",
     {},
     true,
     true,
     [](const Place& at) { fs::create_directory(at.store / "c"); }},
    {"a sub-folder removed", {}, true, true, [](const Place& at) { fs::remove(at.store / "b"); }},
    {"a sub-folder renamed",
     {},
     true,
     true,
     [](const Place& at) { fs::rename(at.store / "b", at.store / "d"); }},
    {"a file replaced by a folder of its name",
     {},
     true,
     true,
     [](const Place& at) {
         fs::remove(at.store / "f");
         fs::create_directory(at.store / "f");
     }},
    {"the store moved away and an older folder moved into its place",
     {},
     true,
     true,
     [](const Place& at) {
         const fs::path older = at.elsewhere / "older";
         fs::create_directories(older / "x");
         // Aged two hours, the folder moved in is older than the store's settled hour, so a check
         // of the time alone could not tell the two folders apart.
         set_write_ticks(older, now_in_ticks() - 7200 * ticks_per_second);
         // Moving the store away before moving the other folder in leaves the same path naming a
         // different folder with different entries.
         fs::rename(at.store, at.elsewhere / "moved away");
         fs::rename(older, at.store);
     }},
    // Two changes within one tick of the clock share the folder's time.
    {"a change that leaves the folder's time as the listing found it",
     {},
     false,
     false,
     [](const Place& at) {
         // The time is read before the change and written back after it, so the folder's time
         // looks untouched. The row is not settled, and the case expects such a recent time to
         // stop the first listing from being reused.
         const long long before = write_ticks_of(at.store);
         fs::create_directory(at.store / "c");
         set_write_ticks(at.store, before);
     }},
    {"the folder a linked entry leads to removed",
     [](const Place& at) {
         fs::create_directories(at.elsewhere / "target");
         // The link is made in arrange, before the store is aged, so the aged time is the one the
         // first listing sees; this row expects a store holding a link not to be reusable.
         ASSERT_TRUE(make_junction(at.store / "l", at.elsewhere / "target"));
     },
     true, false, [](const Place& at) { fs::remove(at.elsewhere / "target"); }},
    {"a new sub-folder where a linked store leads",
     [](const Place& at) {
         const fs::path real = at.elsewhere / "real";
         fs::create_directories(real / "a");
         // The store's folder is replaced by a link to real, and real holds only a, so the listing
         // is read through the link.
         fs::remove_all(at.store);
         ASSERT_TRUE(make_junction(at.store, real));
     },
     true, false, [](const Place& at) { fs::create_directory(at.elsewhere / "real" / "c"); }},
};

TEST(WindowsStoreListing, EveryChangeOfTheEntriesShowsInTheNextListing) {
    for (const ListingCase& row : listing_cases) {
        SCOPED_TRACE(row.what);
        // The TempDir is declared first so that it is destroyed last, after the remover has taken
        // away any link inside it.
        TempDir temp;
        const Place at{temp.path() / "saves", temp.path() / "beside"};
        const JunctionRemover remover{at.store};
        fs::create_directories(at.store / "a");
        fs::create_directories(at.store / "b");
        fs::create_directories(at.elsewhere);
        // f is a file, so a listing of sub-folders should leave it out; the row that turns f into
        // a folder relies on that to see a difference.
        std::ofstream(at.store / "f") << "not a save";
        if (row.arrange) {
            row.arrange(at);
        }
        if (row.settled) {
            // An hour back counts as settled: the rows that set this flag and have no link expect
            // the first listing to be marked reusable.
            set_write_ticks(at.store, now_in_ticks() - 3600 * ticks_per_second);
        }
        platform::SubFolderListing last;
        // The overload taking last records what it listed, so that a later call may give that
        // listing back while the folder's time stands.
        const auto first = platform::list_sub_folders(at.store, last);
        ASSERT_TRUE(first.has_value()) << first.error();
        // The remembering listing must give the same names as the plain one-argument listing.
        EXPECT_EQ(sorted(*first), sorted(*platform::list_sub_folders(at.store)));
        EXPECT_EQ(last.reusable, row.reused);
        // A second call with nothing changed must give the same names, whether it was reused or
        // listed again.
        const auto unchanged = platform::list_sub_folders(at.store, last);
        ASSERT_TRUE(unchanged.has_value()) << unchanged.error();
        EXPECT_EQ(sorted(*unchanged), sorted(*first));

        row.change(at);
        const auto after = platform::list_sub_folders(at.store, last);
        ASSERT_TRUE(after.has_value()) << after.error();
        const auto fresh = platform::list_sub_folders(at.store);
        ASSERT_TRUE(fresh.has_value()) << fresh.error();
        // Both checks are needed: after must differ from first, showing the change was seen, and
        // must equal a fresh listing, showing nothing stale is mixed in.
        EXPECT_NE(sorted(*after), sorted(*first));
        EXPECT_EQ(sorted(*after), sorted(*fresh));
    }
}

// What the poll saves: a settled store is not listed again while its time
// stands, which shows where a change is made to leave the time alone.
TEST(WindowsStoreListing, ASettledStoreIsGivenAgainWithoutAListing) {
    TempDir temp;
    const fs::path store = temp.path() / "saves";
    fs::create_directories(store / "a");
    const long long settled = now_in_ticks() - 3600 * ticks_per_second;
    set_write_ticks(store, settled);
    platform::SubFolderListing last;
    // The store is aged before this first listing, so last is expected to hold a listing that can
    // be reused.
    ASSERT_TRUE(platform::list_sub_folders(store, last).has_value());
    fs::create_directory(store / "b");
    // Restoring the old time after adding b is the change this test shows going unseen: the
    // remembered {"a"} is given back while a fresh listing has both names.
    set_write_ticks(store, settled);
    const auto given = platform::list_sub_folders(store, last);
    ASSERT_TRUE(given.has_value()) << given.error();
    EXPECT_EQ(*given, std::vector<std::string>{"a"});
    EXPECT_EQ(sorted(*platform::list_sub_folders(store)), (std::vector<std::string>{"a", "b"}));
}

TEST(WindowsStoreListing, AStoreThatCannotBeListedFailsAndIsListedAgainOnceItCan) {
    TempDir temp;
    const fs::path store = temp.path() / "saves";
    platform::SubFolderListing last;
    // A missing store fails rather than giving an empty listing, and last still takes a later
    // successful listing.
    EXPECT_FALSE(platform::list_sub_folders(store, last).has_value());
    fs::create_directories(store / "a");
    // The store is aged before it is listed, so the listing kept in last could be reused.
    set_write_ticks(store, now_in_ticks() - 3600 * ticks_per_second);
    const auto listed = platform::list_sub_folders(store, last);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    EXPECT_EQ(*listed, std::vector<std::string>{"a"});
    fs::remove_all(store);
    // After the store is removed, the call fails instead of giving back the remembered {"a"}.
    EXPECT_FALSE(platform::list_sub_folders(store, last).has_value());
}

}  // namespace
