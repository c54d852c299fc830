/*
 * Checks archive_entry_path, which turns a stored entry name, its UTF-8 flag and a Windows-rules
 * switch into a relative path with a folder flag, or into no path at all. Four tables of rows pin
 * exact outputs for plain names, escapes and prefixes, Windows rewriting and encodings, all run by
 * one parameterized test. utf8_from_cp437 is compared byte by byte with the system iconv table. A
 * seeded fuzz run checks that any path produced is valid UTF-8 with no backslash, NUL, empty, "."
 * or ".." part.
 */
#include "core/archive_entry_path.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <random>
#include <string>

using namespace core;

using namespace std::string_literals;

namespace {

struct EntryCase {
    std::string label;  // names the row in the test's name
    // Raw stored bytes; the nul row builds it with the s suffix so that its embedded NUL survives.
    std::string name;
    // True reads the bytes as UTF-8, false as code page 437, as the Encodings rows show.
    bool utf8_flag;
    // Turns on the Windows-only rewrites: reserved characters, trailing dots and spaces, and
    // device names.
    bool windows_rules;
    std::optional<std::string> relative;  // nullopt: nothing to write
    // A trailing separator sets this and is dropped, so "v1.08/" gives "v1.08" with folder true.
    bool folder;
};

// Also the row's part of the CTest name, which must stay a plain word.
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.label; }

class ArchiveEntryPathRows : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ArchiveEntryPathRows, TurnsTheStoredNameIntoAPathInsideTheStore) {
    const EntryCase& c = GetParam();
    const auto place = archive_entry_path(c.name, c.utf8_flag, c.windows_rules);
    // A nullopt row expects no path; the streamed message reads place only when the expectation
    // fails, which is when a path came back.
    if (!c.relative) {
        EXPECT_FALSE(place) << "wrote " << place->relative;
        return;
    }
    ASSERT_TRUE(place);
    EXPECT_EQ(place->relative, *c.relative);
    EXPECT_EQ(place->folder, c.folder);
}

// Separators of both kinds become "/", "." and empty parts vanish, and dots inside a name stay as
// they are.
INSTANTIATE_TEST_SUITE_P(
    PlainNames, ArchiveEntryPathRows,
    ::testing::Values(
        EntryCase{"file_in_folder", "v1.08/UNDERTALE.exe", false, false, "v1.08/UNDERTALE.exe",
                  false},
        EntryCase{"folder", "v1.08/", false, false, "v1.08", true},
        EntryCase{"folder_with_backslashes", "v1.08\\data\\", false, false, "v1.08/data", true},
        EntryCase{"both_separators", "a\\b/c", false, false, "a/b/c", false},
        EntryCase{"dots_and_empty_parts", "./a/./b//c", false, false, "a/b/c", false},
        EntryCase{"names_with_dots", "..a/a..b/...", false, false, "..a/a..b/...", false}));

// ".." parts are dropped, not climbed, so "v1.08/../../../evil" keeps its first part and gives
// "v1.08/evil"; root, drive and network prefixes are stripped, and a name left with nothing gives
// no path.
INSTANTIATE_TEST_SUITE_P(
    EscapesAndPrefixes, ArchiveEntryPathRows,
    ::testing::Values(
        EntryCase{"parent", "../evil.txt", false, false, "evil.txt", false},
        EntryCase{"parents_inside", "v1.08/../../../evil", false, false, "v1.08/evil", false},
        EntryCase{"parents_with_backslashes", "..\\..\\evil", false, false, "evil", false},
        EntryCase{"absolute", "/etc/passwd", false, false, "etc/passwd", false},
        EntryCase{"drive", "C:\\Windows\\x.dll", false, false, "Windows/x.dll", false},
        EntryCase{"drive_relative", "c:x", false, false, "x", false},
        EntryCase{"one_letter_before_a_colon_is_a_drive", "a:b", false, false, "b", false},
        EntryCase{"network_backslashes", "\\\\server\\share\\a\\b", false, false, "a/b", false},
        EntryCase{"network", "//server/share/a", false, false, "a", false},
        EntryCase{"long_path_prefix", "//?/C:/a", false, true, "a", false},
        EntryCase{"three_slashes", "///a", false, false, "a", false},
        EntryCase{"network_alone", "//server", false, false, std::nullopt, false},
        EntryCase{"parent_alone", "..", false, false, std::nullopt, false},
        EntryCase{"empty", "", false, false, std::nullopt, false},
        EntryCase{"root", "/", false, false, std::nullopt, false},
        EntryCase{"dots_folder", "./../", false, false, std::nullopt, false},
        EntryCase{"drive_alone", "C:", false, false, std::nullopt, false}));

// With windows_rules set, reserved characters become "_", trailing dots and spaces go, and a
// device name, checked up to its first dot in any case, gets a leading "_"; the rows ending in
// kept_elsewhere show the same names untouched without it.
INSTANTIATE_TEST_SUITE_P(
    WindowsRules, ArchiveEntryPathRows,
    ::testing::Values(
        EntryCase{"reserved_characters", "name:b<c>d|e\"f?g*h", false, true, "name_b_c_d_e_f_g_h",
                  false},
        EntryCase{"reserved_characters_kept_elsewhere", "name:b<c>d|e\"f?g*h", false, false,
                  "name:b<c>d|e\"f?g*h", false},
        EntryCase{"trailing_dots", "dir./file...", false, true, "dir/file", false},
        EntryCase{"trailing_dots_kept_elsewhere", "dir./file...", false, false, "dir./file...",
                  false},
        // Windows drops trailing dots and spaces itself, so
        // ".. " would name the parent folder there.
        EntryCase{"dots_with_spaces", "a/.. /. ./b", false, true, "a/b", false},
        EntryCase{"dots_with_space_kept_elsewhere", "a/.. /b", false, false, "a/.. /b", false},
        EntryCase{"only_dots", "v1.08/...", false, true, "v1.08", false},
        EntryCase{"drive_then_colon_rule", "C:/x", false, true, "x", false},
        EntryCase{"colon_after_digit", "1:x", false, true, "1_x", false},
        // Windows opens a device for these, whatever follows
        // the first dot and in any case.
        EntryCase{"device", "v1.08/CON", false, true, "v1.08/_CON", false},
        EntryCase{"device_with_extension", "v1.08/nul.tar.gz", false, true, "v1.08/_nul.tar.gz",
                  false},
        EntryCase{"device_folder", "Aux/x.txt", false, true, "_Aux/x.txt", false},
        EntryCase{"device_blanks_before_dot", "v1.08/com1 .log", false, true, "v1.08/_com1 .log",
                  false},
        EntryCase{"device_after_trailing_dots", "v1.08/PRN..", false, true, "v1.08/_PRN", false},
        EntryCase{"device_port_zero", "LPT0", false, true, "_LPT0", false},
        EntryCase{"device_superscript", "com\u00b9", true, true, "_com\u00b9", false},
        EntryCase{"device_console_input", "conin$", false, true, "_conin$", false},
        EntryCase{"device_kept_elsewhere", "v1.08/CON", false, false, "v1.08/CON", false},
        EntryCase{"device_names_inside_names_stay", "v1.08/CONSOLE.txt", false, true,
                  "v1.08/CONSOLE.txt", false},
        EntryCase{"two_digit_port_stays", "COM10", false, true, "COM10", false},
        EntryCase{"device_after_the_dot_stays", "x.con", false, true, "x.con", false}));

// Without the flag each byte is code page 437, so two UTF-8 bytes become two other characters;
// with it, an overlong or surrogate form gives one U+FFFD per byte, a cut four-byte sequence gives
// a single one, and NUL becomes "_".
INSTANTIATE_TEST_SUITE_P(
    Encodings, ArchiveEntryPathRows,
    ::testing::Values(
        EntryCase{"cp437", "caf\x82", false, false, "caf\u00e9", false},
        EntryCase{"utf8", "caf\xc3\xa9", true, false, "caf\u00e9", false},
        // The same bytes without the flag are code page 437.
        EntryCase{"utf8_bytes_without_the_flag", "caf\xc3\xa9", false, false, "caf\u251c\u2310",
                  false},
        EntryCase{"invalid_utf8", "caf\x82", true, false, "caf\ufffd", false},
        // An overlong "/" is no separator, and no valid text.
        EntryCase{"overlong_slash",
                  "a\xc0\xaf"
                  "b",
                  true, false,
                  "a\ufffd\ufffd"
                  "b",
                  false},
        EntryCase{"surrogate", "\xed\xa0\x80", true, false, "\ufffd\ufffd\ufffd", false},
        EntryCase{"cut_sequence", "\xf0\x9f\x98", true, false, "\ufffd", false},
        EntryCase{"four_bytes", "\xf0\x9f\x98\x80/x", true, false, "\U0001F600/x", false},
        EntryCase{"nul", "a\0b"s, false, false, "a_b", false}));

// Byte 0 is left out, so 255 one-byte conversions are compared and the test holds no table of its
// own.
TEST(Cp437, EveryByteDecodesAsTheSystemConverterDecodesIt) {
    iconv_t converter = iconv_open("UTF-8", "CP437");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    for (int byte = 1; byte < 256; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        char out[8] = {};
        char* in_ptr = in;
        char* out_ptr = out;
        size_t in_left = 1;
        size_t out_left = sizeof out;
        // The reference conversion must itself succeed; out_ptr - out is then the length of its
        // UTF-8 output.
        ASSERT_NE(iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left),
                  static_cast<size_t>(-1));
        EXPECT_EQ(utf8_from_cp437(std::string(1, static_cast<char>(byte))),
                  std::string(out, static_cast<size_t>(out_ptr - out)))
            << "byte " << byte;
    }
    iconv_close(converter);
}

// Converts to UTF-32LE; any invalid or cut sequence makes iconv return -1, so the result is false.
bool valid_utf8(const std::string& text) {
    // Opened once for the process; the next line resets its conversion state before each use.
    static iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string copy = text;
    // Each input byte yields at most one four-byte code point, so 3 input bytes need at most 12
    // output bytes.
    std::string out(copy.size() * 4 + 4, '\0');
    char* in_ptr = copy.data();
    char* out_ptr = out.data();
    size_t in_left = copy.size();
    size_t out_left = out.size();
    return iconv(converter, &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<size_t>(-1);
}

// Checks properties rather than exact outputs, over 20000 random names under all four flag pairs;
// the fixed seed makes every run draw the same names.
TEST(ArchiveEntryPathFuzz, RandomNamesNeverLeaveTheStoreAndAreValidText) {
    std::mt19937 random(20261215);
    // The s suffix keeps the embedded NUL and the bytes after it in the string.
    const std::string alphabet = "/\\.:C<>|\"?* a\0\x82\xc3\xa9\xc0\xaf\xff"s;
    for (int round = 0; round < 20000; ++round) {
        std::string name;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            // Lengths run 0 to 11, so the empty name is tried; one byte in four is any byte, the
            // rest come from the alphabet.
            name += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                      : alphabet[random() % alphabet.size()];
        }
        for (const bool utf8 : {false, true}) {
            for (const bool windows : {false, true}) {
                const auto place = archive_entry_path(name, utf8, windows);
                // No path is an allowed answer; only a path that was produced gets checked.
                if (!place) {
                    continue;
                }
                SCOPED_TRACE(::testing::PrintToString(name));
                ASSERT_TRUE(valid_utf8(place->relative));
                ASSERT_EQ(place->relative.find('\\'), std::string::npos);
                ASSERT_EQ(place->relative.find('\0'), std::string::npos);
                size_t start = 0;
                // The <= checks the part after the last "/" and makes an empty path fail as one
                // empty part: "a/b" gives "a", then "b", then start is 4 and the loop ends.
                while (start <= place->relative.size()) {
                    size_t end = place->relative.find('/', start);
                    if (end == std::string::npos) end = place->relative.size();
                    const std::string component = place->relative.substr(start, end - start);
                    ASSERT_FALSE(component.empty() || component == "." || component == "..");
                    if (windows) {
                        ASSERT_EQ(component.find_first_of(":<>|\"?*"), std::string::npos);
                        // The component is nonempty here, since the assertion above returns on an
                        // empty one.
                        ASSERT_NE(component.back(), '.');
                        ASSERT_NE(component.back(), ' ');
                    }
                    start = end + 1;
                }
            }
        }
    }
}

}  // namespace
