/*
 * Table-driven tests of check_name under two uses, plain and marker, and of check_existing_entry
 * against a real folder. Every name that is empty, ".", "..", contains a separator or a NUL, or
 * has a drive form is refused under both uses. Percent signs, invalid UTF-8, edge blanks and
 * control bytes pass as plain names but are refused as marker names.
 */
#include "core/name_rule.h"

#include <gtest/gtest.h>

#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

// One name with the result expected under each use.
struct NameCase {
    std::string name;
    bool plain_ok;
    bool marker_ok;
    // Control and non-ASCII bytes as \xHH, so that each case has a clean test name.
    friend void PrintTo(const NameCase& c, std::ostream* out) {
        static constexpr char digits[] = "0123456789abcdef";
        *out << '"';
        for (const char ch : c.name) {
            const auto byte = static_cast<unsigned char>(ch);
            // Bytes below 0x20 and from 0x7f up are written as hex digits; 0xc3 gives high nibble
            // 12 and low 3, so it prints as \xc3.
            if (byte < 0x20 || byte >= 0x7f) {
                *out << "\\x" << digits[byte >> 4] << digits[byte & 15];
            } else {
                *out << ch;
            }
        }
        *out << '"';
    }
};

class NameRule : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRule, AcceptsOrRefusesTheName) {
    const NameCase& c = GetParam();
    EXPECT_EQ(check_name(c.name, NameUse::plain).has_value(), c.plain_ok) << c.name;
    EXPECT_EQ(check_name(c.name, NameUse::marker).has_value(), c.marker_ok) << c.name;
}

// "..\0x" is built with a length of 4 so that the NUL byte stays in the name; a bare literal would
// stop at the NUL and give "..".
INSTANTIATE_TEST_SUITE_P(
    Names, NameRule,
    ::testing::Values(
        NameCase{"", false, false}, NameCase{".", false, false}, NameCase{"..", false, false},
        NameCase{"a\\b", false, false}, NameCase{"a/b", false, false}, NameCase{"C:", false, false},
        NameCase{"/", false, false}, NameCase{"..hidden", true, true}, NameCase{"a..b", true, true},
        NameCase{"...", true, true}, NameCase{"Genocide route", true, true},
        NameCase{"100%", true, false}, NameCase{"%(name)s", true, false},
        NameCase{"Frisk \xc3\xa9t\xc3\xa9", true, true},
        NameCase{std::string("bad \xff utf8"), true, false},
        NameCase{std::string("..\0x", 4), false, false}, NameCase{" padded ", true, false},
        NameCase{"trailing\t", true, false}, NameCase{"line\nbreak", true, false},
        NameCase{"del\x7f", true, false}, NameCase{"inner blank", true, true}));

// Only an existing folder directly in the store passes; a missing name, a regular file, ".." and
// the empty name fail. "100%" passes here even though marker use refuses it.
TEST(ExistingEntry, MustBeAFolderOfTheStore) {
    TempDir temp;
    std::filesystem::create_directories(temp.path() / "Ann");
    std::filesystem::create_directories(temp.path() / "100%");
    write_file(temp.path() / "file", "x");
    EXPECT_TRUE(check_existing_entry(temp.path(), "Ann"));
    EXPECT_TRUE(check_existing_entry(temp.path(), "100%"));
    EXPECT_FALSE(check_existing_entry(temp.path(), "Save"));
    EXPECT_FALSE(check_existing_entry(temp.path(), "file"));
    EXPECT_FALSE(check_existing_entry(temp.path(), ".."));
    EXPECT_FALSE(check_existing_entry(temp.path(), ""));
}

}  // namespace
