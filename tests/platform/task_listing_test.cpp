// The readings of what Windows says that every system can test: the task
// list's rows of this session, and which reparse points are links.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/task_listing.h"

namespace {

// A listing as Windows' tasklist prints it, the titles in `titles`.
std::string listing(const std::string& titles, const std::string& rows) {
    // Output is shaped like tasklist's: a blank line, the titles, then a ruler of '=' runs 25, 8,
    // 16, 11 and 12 wide, separated by single spaces, then the rows.
    return "\r\n" + titles +
           "\r\n========================= ======== ================ =========== ============\r\n" +
           rows;
}

// Only the title words differ between the two languages. The German case still expects true, so
// the column layout cannot come from these words.
const std::string english =
    "Image Name                     PID Session Name        Session#    Mem Usage";
const std::string german =
    "Abbildname                     PID Sitzungsname       Sitz.-Nr.  Speichernutzung";

// Builds a row whose fields line up under the ruler's runs. The image is padded to 25 characters,
// and the session number is right-aligned to 11, ending where the fourth run ends.
std::string row(const std::string& image, const std::string& session) {
    std::string line = image;
    line.resize(25, ' ');
    std::string number = session;
    // For example, "1" gets 10 leading spaces. A number longer than 11 characters gets none.
    number.insert(0, 11 > number.size() ? 11 - number.size() : 0, ' ');
    return line + "     1234 Console          " + number + "     10,000 K\r\n";
}

TEST(TaskListing, TellsTheGameOfThisSessionOnlyAndNothingWithoutARuler) {
    struct Case {
        const char* name;
        std::string text;
        // nullopt stands for output with no ruler at all, such as empty text, a policy message or
        // a bare image name. A ruler with no matching rows gives false instead.
        std::optional<bool> wanted;
    };
    const Case cases[] = {
        {"the game in this session", listing(english, row("UNDERTALE.exe", "1")), true},
        {"titles in another language", listing(german, row("UNDERTALE.exe", "1")), true},
        {"the game in another session only", listing(english, row("UNDERTALE.exe", "2")), false},
        {"in both sessions",
         listing(english, row("UNDERTALE.exe", "2") + row("UNDERTALE.exe", "1")), true},
        {"session 11 is not session 1", listing(english, row("UNDERTALE.exe", "11")), false},
        {"no game", listing(english, row("explorer.exe", "1")), false},
        {"another case is another image", listing(english, row("undertale.exe", "1")), false},
        {"a row cut before its session counts",
         listing(english, "UNDERTALE.exe                 1234\r\n"), true},
        {"a listing without rows", listing(english, ""), false},
        {"empty output, as a blocked tasklist leaves it", "", std::nullopt},
        {"a policy's words", "The command prompt has been disabled by your administrator.\r\n",
         std::nullopt},
        {"a game's name without a listing", "UNDERTALE.exe\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        // Session 1 is passed in as this session. The cases show the image name matches
        // case-sensitively, and "11" does not count as session 1.
        EXPECT_EQ(platform::listing_names_game(c.text, 1), c.wanted) << c.name;
    }
}

TEST(ReparseTags, OnlyNameSurrogatesAreLinks) {
    struct Case {
        const char* name;
        std::uint32_t tag;
        bool link;
    };
    // Only the junction and the two symbolic-link cases expect true. Placeholders, the
    // deduplicated file and the app alias expect false.
    const Case cases[] = {
        {"junction", 0xA0000003, true},
        {"symbolic link", 0xA000000C, true},
        {"OneDrive placeholder (cloud 6)", 0x9000601A, false},
        {"cloud placeholder", 0x9000001A, false},
        {"cloud 1", 0x9000101A, false},
        {"cloud F", 0x9000F01A, false},
        {"deduplicated file", 0x80000013, false},
        {"WSL symbolic link", 0xA000001D, true},
        {"app execution alias", 0x8000001B, false},
    };
    for (const Case& c : cases) {
        // The case name is streamed into the failure message, so a failing tag can be identified.
        EXPECT_EQ(platform::reparse_tag_names_another_place(c.tag), c.link) << c.name;
    }
}

}  // namespace
