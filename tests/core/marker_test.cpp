/*
 * Tests the marker file Fennowick.ini that a folder carries, through write_marker, read_marker,
 * ini_set and read_marker_name. A new marker holds only its [Info] name. A rewritten marker keeps
 * every section and key in order; it drops the comment, writes keys in lower case with " = ",
 * turns a continuation into a tab-led line and puts a blank line between sections. Names with
 * percent signs read back unchanged. A missing marker reads as empty, and each unusable marker
 * fails with a message that contains the file's path.
 */
#include "core/marker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

// Ends each text with the platform's own line ending, so the expected bytes match whatever
// write_marker writes; {"[Info]", "name = Ann", ""} gives three endings, the last one a blank
// final line.
std::string lines(std::initializer_list<std::string_view> texts) {
    std::string out;
    for (const std::string_view text : texts) {
        out += text;
        out += platform::line_ending();
    }
    return out;
}

class Marker : public ::testing::Test {
protected:
    std::filesystem::path marker_path() const { return temp.path() / "Fennowick.ini"; }
    TempDir temp;
};

TEST_F(Marker, NewMarkerHoldsOnlyTheNameInItsWrittenForm) {
    ASSERT_TRUE(write_marker(temp.path(), make_marker("Ann")).has_value());
    EXPECT_EQ(read_file(marker_path()), lines({"[Info]", "name = Ann", ""}));
    EXPECT_EQ(read_marker_name(temp.path()).value_or("failed"), "Ann");
}

// The input mixes \r\n endings, a comment line, capitalised keys, a colon separator and an
// indented continuation line, so one rewrite shows how each of them is normalised.
TEST_F(Marker, RewrittenMarkerKeepsEverySectionAndKeyInOrder) {
    write_file(marker_path(),
               "; written by hand\r\n[Extra]\r\nFoo = 1\r\n[Info]\r\nName = Old\r\nOther: x\r\n"
               "  more\r\n");
    auto marker = read_marker(temp.path());
    ASSERT_TRUE(marker.has_value()) << marker.error().message;
    // ini_set takes the value as stored, so the name goes through ini_escape first, as
    // make_marker's own output would.
    ini_set(*marker, "Info", "name", ini_escape("New"));
    ASSERT_TRUE(write_marker(temp.path(), *marker).has_value());
    EXPECT_EQ(read_file(marker_path()),
              lines({"[Extra]", "foo = 1", "", "[Info]", "name = New", "other = x", "\tmore", ""}));
}

// "New 100%" carries a percent sign, so the bytes match only if the rename escapes it exactly as
// make_marker does.
TEST_F(Marker, RenamedMarkerThatHeldOnlyTheNameEqualsANewOne) {
    ASSERT_TRUE(write_marker(temp.path(), make_marker("Old")).has_value());
    auto marker = read_marker(temp.path());
    ASSERT_TRUE(marker.has_value()) << marker.error().message;
    ini_set(*marker, "Info", "name", ini_escape("New 100%"));
    ASSERT_TRUE(write_marker(temp.path(), *marker).has_value());
    const std::string renamed = read_file(marker_path());

    TempDir other;
    ASSERT_TRUE(write_marker(other.path(), make_marker("New 100%")).has_value());
    EXPECT_EQ(renamed, read_file(other.path() / "Fennowick.ini"));
}

TEST_F(Marker, NamesWithPercentSignsReadBackUnchanged) {
    // The loop writes every name over the same marker, so each read must return the latest write.
    for (const char* name : {"100%", "%%", "%(name)s", "a%b", "Åsa"}) {
        ASSERT_TRUE(write_marker(temp.path(), make_marker(name)).has_value()) << name;
        EXPECT_EQ(read_marker_name(temp.path()).value_or("failed"), name);
    }
}

TEST_F(Marker, WriteReplacesAnExistingMarker) {
    write_file(marker_path(), "[Info]\nname = Someone else\n[Junk]\nk = v\n");
    ASSERT_TRUE(write_marker(temp.path(), make_marker("Ann")).has_value());
    EXPECT_EQ(read_file(marker_path()), lines({"[Info]", "name = Ann", ""}));
}

// A missing file is not a read error but an empty marker; only the name lookup reports nothing.
TEST_F(Marker, MissingMarkerReadsAsEmptyAndNamesNothing) {
    const auto marker = read_marker(temp.path());
    ASSERT_TRUE(marker.has_value()) << marker.error().message;
    EXPECT_TRUE(marker->sections.empty());
    EXPECT_FALSE(read_marker_name(temp.path()).has_value());
}

TEST_F(Marker, NameLookupFailsOnUnusableMarkersAndNamesTheFile) {
    struct Case {
        const char* what;
        std::string content;  // empty: a folder in the marker's place
    };
    // "50%" holds a lone percent sign, and "NAME" repeats "name" in another case, so keys are
    // compared without regard to case.
    for (const Case& c : {Case{"a folder", ""}, Case{"no Info section", "[General]\nname = A\n"},
                          Case{"no name key", "[Info]\nother = A\n"},
                          Case{"a bad percent sign", "[Info]\nname = 50%\n"},
                          Case{"a duplicate key", "[Info]\nname = A\nNAME = B\n"}}) {
        // Clears the previous case's file or folder first, so that case cannot leak into this one.
        std::filesystem::remove_all(marker_path());
        if (c.content.empty()) {
            std::filesystem::create_directory(marker_path());
        } else {
            write_file(marker_path(), c.content);
        }
        const auto name = read_marker_name(temp.path());
        ASSERT_FALSE(name.has_value()) << c.what;
        // Each failure must name the marker's full path, not just describe the problem.
        EXPECT_NE(name.error().message.find(marker_path().string()), std::string::npos)
            << c.what << ": " << name.error().message;
    }
}

}  // namespace
