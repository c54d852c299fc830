/*
 * Checks read_save_summary, which reads the [General] section of a stored save's undertale.ini and
 * turns it into display labels for name, level and time. A table of INI texts drives the
 * parameterized test. Each row writes its text into folder "Ann" of a temporary store and compares
 * the three optional labels and whether an error was set. The rows show the labels are read in the
 * order Name, Love, Time: a failure leaves the later labels empty and keeps the earlier ones. A
 * second test covers refused names and saves without a summary file, where nothing is found and no
 * error is reported.
 */
#include "core/save_summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

// One table row: title becomes the test name, ini is the file text, the three optionals are the
// expected labels and fails says whether an error is expected.
struct SummaryCase {
    const char* title;
    const char* ini;
    std::optional<std::string> name;
    std::optional<std::string> level;
    std::optional<std::string> time;
    bool fails;
};

class SaveSummaryOfAStoredSave : public ::testing::TestWithParam<SummaryCase> {
protected:
    TempDir temp;
};

TEST_P(SaveSummaryOfAStoredSave, ShowsTheLabelsReadBeforeAnyFailure) {
    const SummaryCase& c = GetParam();
    write_file(temp.path() / "Ann" / "undertale.ini", c.ini);
    const SaveSummary summary = read_save_summary(temp.path(), "Ann");
    // found stays true even in the failing rows, because the file exists; the failure shows up
    // only through error.
    EXPECT_TRUE(summary.found);
    EXPECT_EQ(summary.name, c.name);
    EXPECT_EQ(summary.level, c.level);
    EXPECT_EQ(summary.time, c.time);
    EXPECT_EQ(summary.error.has_value(), c.fails);
}

// The level label keeps the value's first four characters, so "20.000000" gives "Lv:20.0" and "1"
// stays "Lv:1". The accented row shows the count is in characters: four two-byte letters survive
// whole and the fifth character '1' is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveSummaryOfAStoredSave,
    ::testing::Values(
        SummaryCase{"quoted", "[General]\nName=\"Ann\"\nLove=\"1.000000\"\nTime=\"543.000000\"\n",
                    "Name:Ann", "Lv:1.00", "Time: 543.0", false},
        SummaryCase{"twenty",
                    "[General]\nName=\"Frisk\"\nLove=\"20.000000\"\nTime=\"456.789000\"\n",
                    "Name:Frisk", "Lv:20.0", "Time: 456.789", false},
        SummaryCase{"infinite", "[General]\nName=\"A\"\nLove=\"1\"\nTime=\"inf\"\n", "Name:A",
                    "Lv:1", "Time: inf", false},
        SummaryCase{"many quotes, other sections, colon keys",
                    "[Other]\nx=1\n[General]\nname : \"\"Chara\"\"\nLOVE=\"19.5\"\ntime=1_0\n",
                    "Name:Chara", "Lv:19.5", "Time: 10.0", false},
        SummaryCase{"characters, not bytes", "[General]\nName=\"\"\nLove=\"éèêë1\"\nTime=\"0\"\n",
                    "Name:", "Lv:éèêë", "Time: 0.0", false},
        SummaryCase{"no Love", "[General]\nName=\"Ann\"\nTime=\"543.0\"\n", "Name:Ann",
                    std::nullopt, std::nullopt, true},
        SummaryCase{"Time not a number", "[General]\nName=\"Ann\"\nLove=\"3\"\nTime=\"soon\"\n",
                    "Name:Ann", "Lv:3", std::nullopt, true},
        SummaryCase{"no Name", "[General]\nLove=\"3\"\nTime=\"1\"\n", std::nullopt, std::nullopt,
                    std::nullopt, true},
        SummaryCase{"no General", "[Info]\nname = Ann\n", std::nullopt, std::nullopt, std::nullopt,
                    true},
        SummaryCase{"a broken file", "[General]\nName=\"Ann\"\nName=\"Bob\"\n", std::nullopt,
                    std::nullopt, std::nullopt, true},
        SummaryCase{"a percent sign the lookup refuses",
                    "[General]\nName=\"100%\"\nLove=\"1\"\nTime=\"1\"\n", std::nullopt,
                    std::nullopt, std::nullopt, true}),
    [](const ::testing::TestParamInfo<SummaryCase>& row) {
        // Test names may hold only letters, digits and underscores, so only the title's
        // alphanumerics are kept; "no Love" becomes "noLove".
        std::string name;
        for (const char* c = row.param.title; *c != '\0'; ++c) {
            if (std::isalnum(static_cast<unsigned char>(*c))) {
                name.push_back(*c);
            }
        }
        return name;
    });

TEST(SaveSummary, IsNotFoundForARefusedNameOrAStoredSaveWithoutSummary) {
    TempDir temp;
    std::filesystem::create_directories(temp.path() / "Empty");
    std::filesystem::create_directories(temp.path() / "Folder" / "undertale.ini");
    // A valid summary at the store root means that if "", "." or a name holding a separator
    // resolved to the root, it would be found; the test expects those names to be refused first.
    write_file(temp.path() / "undertale.ini", "[General]\nName=\"Root\"\nLove=\"1\"\nTime=\"1\"\n");
    // "Save" does not exist, "Empty" has no undertale.ini, "Folder" has a directory in its place,
    // and the other names are refused outright.
    for (const char* name : {"Save", "Empty", "Folder", "", ".", "..", "a/b", "a:b", "a\\b"}) {
        const SaveSummary summary = read_save_summary(temp.path(), name);
        EXPECT_FALSE(summary.found) << name;
        EXPECT_FALSE(summary.name.has_value()) << name;
        EXPECT_FALSE(summary.error.has_value()) << name;
    }
}

}  // namespace
