/*
 * Table-driven checks of three install helpers: how a release tag is placed into the download
 * address, how a received byte count becomes a bar value and a title, and what the built-in
 * install settings carry.
 */
#include <gtest/gtest.h>

#include "core/install/built_in_settings.h"
#include "core/install/download_address.h"
#include "core/install/progress.h"
#include "tests/fixtures/test_server.h"

using namespace core;

namespace {

struct AddressCase {
    std::string tag;
    std::string address;
};

class DownloadAddressRows : public ::testing::TestWithParam<AddressCase> {};

TEST_P(DownloadAddressRows, PutsTheTagIntoThePathWithAnythingUnsafeEncoded) {
    EXPECT_EQ(
        download_address("https://example.test/owner/repo", GetParam().tag),
        "https://example.test/owner/repo/releases/download/" + GetParam().address + "/file.zip");
}

// Letters, digits and - _ ~ . pass through unchanged; space, ? # & and % each become %XX with
// uppercase hex, and each non-ASCII byte is encoded on its own.
INSTANTIATE_TEST_SUITE_P(
    Tags, DownloadAddressRows,
    ::testing::Values(AddressCase{"v1.08", "v1.08"}, AddressCase{"DEMO20130608", "DEMO20130608"},
                      AddressCase{"a-b_c~d", "a-b_c~d"}, AddressCase{"a b", "a%20b"},
                      AddressCase{"x?y#z&w", "x%3Fy%23z%26w"}, AddressCase{"100%", "100%25"},
                      AddressCase{"\xc3\xa9t\xc3\xa9", "%C3%A9t%C3%A9"}));

struct ProgressCase {
    std::uint64_t count;
    std::uint64_t total;
    int bar;
    std::string title;
};

class DownloadProgressRows : public ::testing::TestWithParam<ProgressCase> {};

// Both the integer bar and the one-decimal title come from the same count/total share, so each row
// pins both roundings at once.
TEST_P(DownloadProgressRows, RoundsHalvesToTheEvenNeighbourInBarAndTitle) {
    const ProgressCase& c = GetParam();
    const DownloadProgress progress = download_progress(c.count, c.total);
    EXPECT_EQ(progress.bar, c.bar) << c.count << "/" << c.total;
    EXPECT_EQ(progress.title, c.title) << c.count << "/" << c.total;
}

// Both bar and title round half to even: 1/8 is 12.5%, giving bar 12 and title 12.5%, while 3/8 is
// 37.5%, giving bar 38. A share just under 100%, 200000000/200000001, still gives 100 and 100.0%.
INSTANTIATE_TEST_SUITE_P(
    Shares, DownloadProgressRows,
    ::testing::Values(
        ProgressCase{1, 200, 0, "Chargement 0.5%"},
        ProgressCase{200, 200, 100, "Chargement 100.0%"},
        ProgressCase{1, 8, 12, "Chargement 12.5%"}, ProgressCase{3, 8, 38, "Chargement 37.5%"},
        ProgressCase{1, 10000, 0, "Chargement 0.0%"},
        // Exact binary halves in the first decimal go to even...
        ProgressCase{1, 16, 6, "Chargement 6.2%"}, ProgressCase{3, 16, 19, "Chargement 18.8%"},
        ProgressCase{5, 16, 31, "Chargement 31.2%"},
        // ...while 0.05 is a little more than a half as a double.
        ProgressCase{1, 2000, 0, "Chargement 0.1%"}, ProgressCase{2, 3, 67, "Chargement 66.7%"},
        ProgressCase{200000000, 200000001, 100, "Chargement 100.0%"}),
    [](const auto& row) {
        // Names each row count_of_total, for example 1_of_8, because test parameter names may hold
        // only letters, digits and underscores.
        return std::to_string(row.param.count) + "_of_" + std::to_string(row.param.total);
    });

// The release base must be the build-time text, and the trusted roots must be the whole bundle
// file and never empty.
TEST(BuiltInSettings, CarryTheWholeCaBundleAndTheReleaseBaseOfTheBuild) {
    const InstallSettings settings = built_in_install_settings();
    EXPECT_EQ(settings.release_base, FENNOWICK_RELEASE_BASE_TEXT);
    EXPECT_EQ(settings.trusted_roots_pem, read_text_file(FENNOWICK_CA_BUNDLE_FILE));
    EXPECT_FALSE(settings.trusted_roots_pem.empty());
}

}  // namespace
