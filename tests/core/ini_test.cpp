/*
 * Tests for an INI reader and writer, driven mostly through tables of cases. parse_ini results are
 * compared through describe's compact rendering, and failing parses are checked for the line
 * number in their error message. ini_lookup cases all run against one shared document to cover
 * percent references and their limits. ini_set, ini_escape and write_ini build documents that are
 * checked directly or read back through parse_ini. read_ini_file is exercised on real files in a
 * TempDir created through the fixtures.
 */
#include "core/ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fixtures/test_support.h"

using namespace core;

namespace {

// A document as "[section]key=value|key=value" per section, values with
// their line breaks shown as "\n", for compact expectations.
std::string describe(const IniDocument& document) {
    std::string out;
    for (const IniSection& section : document.sections) {
        out += "[" + section.name + "]";
        for (std::size_t i = 0; i < section.keys.size(); ++i) {
            // The bar goes only between keys, so a section without keys renders as its bare
            // "[name]" and adjacent sections join with no separator.
            out += (i == 0 ? "" : "|") + section.keys[i].name + "=";
            for (const char c : section.keys[i].value) {
                // A line break becomes the two characters backslash and n, so continuation values
                // fit in one-line expectations; every other byte, CR included, is copied
                // unchanged.
                out += c == '\n' ? std::string("\\n") : std::string(1, c);
            }
        }
    }
    return out;
}

struct ParseCase {
    const char* what;
    std::string text;
    std::string expected;
};

// gtest finds PrintTo through argument lookup and prints only the description, keeping failure
// output short instead of dumping the raw text.
void PrintTo(const ParseCase& row, std::ostream* out) { *out << row.what; }

class ParseIniReads : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseIniReads, TheDocumentAsWritten) {
    const auto document = parse_ini(GetParam().text);
    // ASSERT ends the test before the empty result would be dereferenced below.
    ASSERT_TRUE(document.has_value()) << document.error().message;
    EXPECT_EQ(describe(*document), GetParam().expected);
}

// The continuation cases expect lines indented deeper than their key line to join the value with a
// line break after trimming, even when they look like a header or a key. Equal indent starts a new
// key, and indented lines after a header start keys rather than continuing.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseIniReads,
    ::testing::Values(
        ParseCase{"plain", "[Info]\nname = Ann\n", "[Info]name=Ann"},
        ParseCase{"empty text", "", ""},
        ParseCase{"blanks around key and value", "[a]\n  k \t=\t v w  \n", "[a]k=v w"},
        ParseCase{"empty value", "[a]\nk =\n", "[a]k="},
        ParseCase{"keys kept in lower case", "[a]\nNaMe = X\n", "[a]name=X"},
        ParseCase{"section names keep their case", "[A]\nk=1\n[a]\nk=2\n", "[A]k=1[a]k=2"},
        ParseCase{"colon separator", "[a]\nk: v\n", "[a]k=v"},
        ParseCase{"first separator wins (colon)", "[a]\nk : x=y\n", "[a]k=x=y"},
        ParseCase{"first separator wins (equals)", "[a]\nk = C:\\x\n", "[a]k=C:\\x"},
        ParseCase{"text after the header ignored", "[a] trailing\nk=v\n", "[a]k=v"},
        ParseCase{"indented header", "  [a]  \nk=v\n", "[a]k=v"},
        ParseCase{"last bracket ends the name", "[a]b] c\nk=v\n", "[a]b]k=v"},
        ParseCase{"brackets alone in the name", "[]]\nk=v\n", "[]]k=v"},
        ParseCase{"blanks inside the name kept", "[ a ]\nk=v\n", "[ a ]k=v"},
        ParseCase{"bracket key that is no header", "[a]\n[x=y\n", "[a][x=y"},
        ParseCase{"comment and empty lines", "# top\n\n[a]\n ; c\n\t# c\nk=v ; not a comment\n",
                  "[a]k=v ; not a comment"},
        ParseCase{"continuation lines", "[a]\nk = one\n  two\n\t three  \nj = x\n",
                  "[a]k=one\\ntwo\\nthree|j=x"},
        ParseCase{"continuation of an empty value", "[a]\nk =\n  two\n", "[a]k=\\ntwo"},
        ParseCase{"continuation before the header check", "[a]\nk = v\n  [b]\n  j = w\n",
                  "[a]k=v\\n[b]\\nj = w"},
        ParseCase{"comments and empty lines inside a continuation", "[a]\nk = v\n\n  # c\n  w\n",
                  "[a]k=v\\nw"},
        ParseCase{"same indent is a new key", "[a]\n  k = v\n  j = w\n", "[a]k=v|j=w"},
        ParseCase{"indented key right after a header", "[a]\n    k = v\n", "[a]k=v"},
        ParseCase{"deeper lines after a header do not continue", "[a]\nk=v\n[b]\n  j=w\n",
                  "[a]k=v[b]j=w"},
        ParseCase{"CR LF line ends", "[a]\r\nk = v\r\n  w\r\n", "[a]k=v\\nw"},
        ParseCase{"lone CR line ends", "[a]\rk = v\rj = w", "[a]k=v|j=w"},
        ParseCase{"UTF-8 kept as bytes", "[Инфо]\nИмя = Åsa\n", "[Инфо]Имя=Åsa"}),
    [](const auto& row) {
        std::string name;
        for (const char c : std::string(row.param.what)) {
            // gtest test names may hold only letters, digits and underscores, so "UTF-8 kept as
            // bytes" becomes "UTF8keptasbytes"; the unsigned char cast keeps isalnum defined for
            // the UTF-8 bytes.
            if (std::isalnum(static_cast<unsigned char>(c))) {
                name += c;
            }
        }
        return name;
    });

struct FailureCase {
    const char* what;
    std::string text;
    std::string message_part;
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.what; }

class ParseIniRefuses : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ParseIniRefuses, WithTheLineNumber) {
    const auto document = parse_ini(GetParam().text);
    ASSERT_FALSE(document.has_value()) << GetParam().what;
    // Only the substring must appear, so the message wording can change as long as it names the
    // line.
    EXPECT_NE(document.error().message.find(GetParam().message_part), std::string::npos)
        << document.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ParseIniRefuses,
    ::testing::Values(
        FailureCase{"duplicate section", "[a]\nk=v\n[b]\n[a]\n", "line 4"},
        FailureCase{"duplicate key", "[a]\nk=v\n# c\nk=w\n", "line 4"},
        FailureCase{"duplicate key in another case", "[a]\nName=v\nNAME: w\n", "line 3"},
        FailureCase{"key before the first section", "\nk=v\n[a]\n", "line 2"},
        FailureCase{"line before the first section without separator", "junk\n[a]\n", "line 1"},
        FailureCase{"no separator", "[a]\nk=v\njunk\n", "line 3"},
        FailureCase{"empty brackets are no header", "[a]\n[]\n", "line 2"},
        FailureCase{"empty key", "[a]\n = v\n", "line 2"},
        FailureCase{"line numbers count CR LF once", "[a]\r\nk=v\r\nk=w\r\n", "line 3"}));

TEST(ParseIni, SameKeyInTwoSectionsIsNoDuplicate) {
    // Keys clash case-insensitively only within one section; "K" in section b is lowercased and
    // kept.
    const auto document = parse_ini("[a]\nk=1\n[b]\nK=2\n");
    ASSERT_TRUE(document.has_value()) << document.error().message;
    EXPECT_EQ(describe(*document), "[a]k=1[b]k=2");
}

TEST(ParseIni, ManySectionsAndLongLinesReadInOnePass) {
    std::string text;
    // 20000 small sections plus one value of 1 << 20 = 1048576 bytes, so 20001 sections are
    // expected with the long one last.
    for (int i = 0; i < 20000; ++i) {
        text += "[s" + std::to_string(i) + "]\nk = v\n";
    }
    text += "[long]\nk = " + std::string(1 << 20, 'x') + "\n";
    const auto document = parse_ini(text);
    ASSERT_TRUE(document.has_value()) << document.error().message;
    EXPECT_EQ(document->sections.size(), 20001u);
    EXPECT_EQ(document->sections.back().keys.at(0).value.size(), std::size_t{1} << 20);
}

// Uses EXPECT because gtest's ASSERT can only appear in functions returning void; on failure the
// test is marked failed and callers get an empty document.
IniDocument document_of(std::string_view text) {
    auto document = parse_ini(text);
    EXPECT_TRUE(document.has_value()) << document.error().message;
    return document.value_or(IniDocument{});
}

struct LookupCase {
    const char* key;
    const char* expected;  // nullptr: the lookup fails
};

void PrintTo(const LookupCase& row, std::ostream* out) { *out << row.key; }

class IniLookupOfKey : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookupOfKey, SubstitutesPercentSigns) {
    const IniDocument document = document_of(
        "[a]\n"
        "plain = 50 \\o/\n"
        "double = 100%% sure\n"
        "ref = <%(plain)s>\n"
        "upper = %(PLAIN)s\n"
        "chained = %(ref)s and %(double)s\n"
        "twice = %(plain)s%(plain)s\n"
        "missing = %(nowhere)s\n"
        "other_section = %(k)s\n"
        "lone = 50%\n"
        "letter = %d\n"
        "unclosed = %(plain\n"
        "no_s = %(plain)x\n"
        "empty_name = %()s\n"
        "self = %(self)s\n"
        "ping = %(pong)s\n"
        "pong = %(ping)s\n"
        "Mixed = %%(plain)s\n"
        "multi = one\n"
        "  %(plain)s\n"
        "[b]\n"
        "k = v\n");
    // Every row looks up its key in section "a" of the document above.
    const auto value = ini_lookup(document, "a", GetParam().key);
    if (GetParam().expected == nullptr) {
        // The streamed value is only evaluated when the expectation fails, that is when a value
        // exists, so the dereference is valid.
        EXPECT_FALSE(value.has_value()) << *value;
    } else {
        ASSERT_TRUE(value.has_value()) << value.error().message;
        EXPECT_EQ(*value, GetParam().expected);
    }
}

// "PLAIN" and "mixed" find keys case-insensitively. "%%" yields one percent sign and is not read
// again, so "Mixed" gives the literal "%(plain)s". References resolve recursively, as "chained"
// shows. Every row expecting nullptr has a lone percent, a malformed or empty reference, an
// unknown name or a cycle.
INSTANTIATE_TEST_SUITE_P(
    Values, IniLookupOfKey,
    ::testing::Values(LookupCase{"plain", "50 \\o/"}, LookupCase{"PLAIN", "50 \\o/"},
                      LookupCase{"double", "100% sure"}, LookupCase{"ref", "<50 \\o/>"},
                      LookupCase{"upper", "50 \\o/"},
                      LookupCase{"chained", "<50 \\o/> and 100% sure"},
                      LookupCase{"twice", "50 \\o/50 \\o/"}, LookupCase{"missing", nullptr},
                      LookupCase{"other_section", nullptr}, LookupCase{"lone", nullptr},
                      LookupCase{"letter", nullptr}, LookupCase{"unclosed", nullptr},
                      LookupCase{"no_s", nullptr}, LookupCase{"empty_name", nullptr},
                      LookupCase{"self", nullptr}, LookupCase{"ping", nullptr},
                      LookupCase{"mixed", "%(plain)s"}, LookupCase{"multi", "one\n50 \\o/"},
                      LookupCase{"absent", nullptr}));

// Section names must match exactly while key names ignore case.
TEST(IniLookup, AbsentSectionIsAnErrorAndSectionNamesMatchExactly) {
    const IniDocument document = document_of("[Info]\nname = Ann\n");
    EXPECT_FALSE(ini_lookup(document, "General", "name").has_value());
    EXPECT_FALSE(ini_lookup(document, "info", "name").has_value());
    EXPECT_EQ(ini_lookup(document, "Info", "Name").value_or(""), "Ann");
}

// k1 refers to k2, ..., the last key holds plain text.
IniDocument reference_chain(int keys) {
    // For keys = 3 the text is "k1 = %(k2)s", "k2 = %(k3)s", "k3 = end", one key per line.
    std::string text = "[a]\n";
    for (int i = 1; i < keys; ++i) {
        text += "k" + std::to_string(i) + " = %(k" + std::to_string(i + 1) + ")s\n";
    }
    text += "k" + std::to_string(keys) + " = end\n";
    return document_of(text);
}

TEST(IniLookup, FollowsTenLevelsOfReferencesAndNoMore) {
    // Eleven keys give ten references from k1 to k11 and succeed; twelve keys give eleven and
    // fail.
    EXPECT_EQ(ini_lookup(reference_chain(11), "a", "k1").value_or("failed"), "end");
    EXPECT_FALSE(ini_lookup(reference_chain(12), "a", "k1").has_value());
    // The limit counts from the key looked up, wherever it sits in the chain.
    EXPECT_EQ(ini_lookup(reference_chain(12), "a", "k2").value_or("failed"), "end");
}

TEST(IniLookup, HostileReferencesFailOrFinishWithoutBlowingUp) {
    // Each level refers 64 times to the one below: the full text would be
    // 64^9 times the first value, and the work without memory of each key
    // as many steps even when the first value is empty.
    auto nested = [](std::string_view first) {
        std::string text = "[a]\nk0 = " + std::string(first) + "\n";
        for (int level = 1; level <= 9; ++level) {
            text += "k" + std::to_string(level) + " = ";
            for (int i = 0; i < 64; ++i) {
                text += "%(k" + std::to_string(level - 1) + ")s";
            }
            text += "\n";
        }
        return document_of(text);
    };
    // Any non-empty first value would reach k9 at 4 * 64^9 bytes, so the lookup has to be refused.
    EXPECT_FALSE(ini_lookup(nested("grow"), "a", "k9").has_value());
    // Through k2 the expansion is 64 * 64 = 4096 copies of the one percent sign that "%%" stands
    // for, which must still succeed.
    EXPECT_EQ(ini_lookup(nested("%%"), "a", "k2").value_or("failed"), std::string(64 * 64, '%'));
    // The result is empty, so the lookup is required to finish rather than be refused.
    EXPECT_EQ(ini_lookup(nested(""), "a", "k9").value_or("failed"), "");
}

TEST(IniEscape, GivesBackTheTextThroughLookup) {
    // Each literal converts to a std::string; the set covers lone, doubled and reference-like
    // percent signs.
    for (const std::string text :
         {"", "Ann", "100%", "%%", "%(name)s", "a % b %% c", "%", "Åsa 50%"}) {
        IniDocument document;
        // ini_set on an empty document is expected to create section "Info".
        ini_set(document, "Info", "name", ini_escape(text));
        EXPECT_EQ(ini_lookup(document, "Info", "name").value_or("failed"), text) << text;
    }
    // Every percent sign is doubled, so "a%b%%" gains one extra percent per original one.
    EXPECT_EQ(ini_escape("a%b%%"), "a%%b%%%%");
}

TEST(IniSet, ReplacesAKeyInAnyCaseAndAddsNewOnesAtTheEnd) {
    IniDocument document = document_of("[Info]\nName = Old\nother = x\n[More]\nk = v\n");
    // "NAME" replaces the existing key in place under its lowercase name; new keys and the new
    // section are appended at the end.
    ini_set(document, "Info", "NAME", "New");
    ini_set(document, "Info", "Added", "1");
    ini_set(document, "Fresh", "k", "2");
    EXPECT_EQ(describe(document), "[Info]name=New|other=x|added=1[More]k=v[Fresh]k=2");
}

TEST(WriteIni, WritesSectionsKeysAndContinuationsInOrder) {
    IniDocument document;
    document.sections.push_back(IniSection{"Info", {{"Name", "Ann"}, {"note", "one\ntwo"}}});
    document.sections.push_back(IniSection{"empty", {}});
    document.sections.push_back(IniSection{"b", {{"k", ""}}});
    // Keys are written lowercase as "key = value", with continuation lines indented by a tab. A
    // blank line follows each section, an empty value keeps the space after the equals sign, and
    // an empty document writes nothing.
    EXPECT_EQ(write_ini(document, "\n"),
              "[Info]\nname = Ann\nnote = one\n\ttwo\n\n[empty]\n\n[b]\nk = \n\n");
    EXPECT_EQ(write_ini(document, "\r\n"),
              "[Info]\r\nname = Ann\r\nnote = one\r\n\ttwo\r\n\r\n[empty]\r\n\r\n[b]\r\nk = "
              "\r\n\r\n");
    EXPECT_EQ(write_ini(IniDocument{}, "\n"), "");
}

TEST(WriteIni, ReadsBackAsTheSameDocument) {
    const IniDocument document = document_of(
        "[Info]\nname = 100%% Ann\n[General]\nName=\"Frisk\"\nTime: 12.5\nnote = a\n  b\n"
        "[x]y]\nk = [z]\n");
    // Both line ends must read back the same, including the "[x]y]" header, the bracketed value,
    // the quotes and the unresolved "%%".
    for (const char* line_end : {"\n", "\r\n"}) {
        const auto again = parse_ini(write_ini(document, line_end));
        ASSERT_TRUE(again.has_value()) << again.error().message;
        EXPECT_EQ(describe(*again), describe(document));
    }
}

TEST(ReadIniFile, ReadsAsAnEmptyDocumentWhatCannotBeOpened) {
    TempDir temp;
    // A directory and a dangling link with .ini names join a missing file, and all three are
    // expected to read as an empty document rather than an error.
    std::filesystem::create_directory(temp.path() / "folder.ini");
    std::filesystem::create_symlink(temp.path() / "nowhere", temp.path() / "dangling.ini");
    for (const char* name : {"missing.ini", "folder.ini", "dangling.ini"}) {
        const auto document = read_ini_file(temp.path() / name);
        ASSERT_TRUE(document.has_value()) << name << ": " << document.error().message;
        EXPECT_TRUE(document->sections.empty()) << name;
    }
}

TEST(ReadIniFile, ReadsAFileThroughALink) {
    TempDir temp;
    // CR LF endings and a symlink are read through; the quotes stay part of the value.
    write_file(temp.path() / "real.ini", "[General]\r\nName=\"Frisk\"\r\nLove=1\r\n");
    std::filesystem::create_symlink(temp.path() / "real.ini", temp.path() / "link.ini");
    const auto document = read_ini_file(temp.path() / "link.ini");
    ASSERT_TRUE(document.has_value()) << document.error().message;
    EXPECT_EQ(describe(*document), "[General]name=\"Frisk\"|love=1");
}

TEST(ReadIniFile, FailsOnBytesThatAreNoTextAndNamesTheFile) {
    TempDir temp;
    const auto path = temp.path() / "bad.ini";
    // These two bytes cannot occur in UTF-8 text, and the error must contain the full path.
    write_file(path, "[Info]\nname = \xff\xfe\n");
    const auto document = read_ini_file(path);
    ASSERT_FALSE(document.has_value());
    EXPECT_NE(document.error().message.find(path.string()), std::string::npos)
        << document.error().message;
}

TEST(ReadIniFile, FailsOnAFaultyDocumentAndNamesFileAndLine) {
    TempDir temp;
    const auto path = temp.path() / "twice.ini";
    write_file(path, "[Info]\nname = a\nname = b\n");
    const auto document = read_ini_file(path);
    ASSERT_FALSE(document.has_value());
    EXPECT_NE(document.error().message.find(path.string()), std::string::npos);
    EXPECT_NE(document.error().message.find("line 3"), std::string::npos)
        << document.error().message;
}

}  // namespace
