// The install end to end under Wine: WinHTTP from the test server that
// scripts/test-windows runs, then the ZIP reader over zlib into the version
// store, for the archives the server keeps by tag (v1.08, hostile, damaged).
// Without the server's port in the environment the tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/install/install.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> sorted_tree(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::u8string name = fs::relative(entry.path(), folder).generic_u8string();
        names.emplace_back(name.begin(), name.end());
        if (entry.is_directory()) {
            names.back() += '/';
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class WindowsInstall : public LauncherFixture {
protected:
    void SetUp() override {
        const char* port = std::getenv("FENNOWICK_TEST_HTTPS_PORT");
        if (port == nullptr || *port == '\0') {
            GTEST_SKIP() << "FENNOWICK_TEST_HTTPS_PORT is not set: scripts/test-windows runs "
                            "the server";
        }
        // Wine checks the name against the certificate's DNS entries only.
        settings_.release_base = std::string("https://localhost:") + port;
    }

    InstallEnd install(const std::string& tag, const std::string& name) {
        InstallReport report;
        report.close_window = [this] { events.push_back("close"); };
        report.failed = [this](const std::string& why) { events.push_back("failed " + why); };
        report.refresh = [this] { events.push_back("refresh"); };
        return install_version(folders, {tag, name}, settings_, report);
    }

    bool logged(const std::string& line) const {
        const auto lines = log.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    fs::path versions() const { return folders.Launcher_version_dir; }

    std::vector<std::string> events;

private:
    InstallSettings settings_;
};

TEST_F(WindowsInstall, HostileNamesLandInsideTheVersionStoreUnderNamesWindowsTakes) {
    ASSERT_EQ(install("hostile", "hostile"), InstallEnd::installed);

    const std::vector<std::string> expected = {"absolute.txt",
                                               "drive.txt",
                                               "escape-up.txt",
                                               "hostile/",
                                               "hostile/UNDERTALE.exe",
                                               "hostile/_CON",
                                               "hostile/_nul.txt",
                                               "hostile/a_b.txt",
                                               "hostile/caf\u00e9.txt",
                                               "hostile/escape-deep.txt",
                                               "hostile/link",
                                               "hostile/na\u00efve.txt",
                                               "hostile/sub/",
                                               "hostile/sub/back.txt",
                                               "network.txt"};
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted_tree(versions()), sorted);
    EXPECT_EQ(read_file(versions() / "hostile" / "sub" / "back.txt"), "back");
    EXPECT_EQ(read_file(versions() / "hostile" / "_CON"), "console");
    EXPECT_EQ(read_file(versions() / "hostile" / "_nul.txt"), "nothing");
    EXPECT_EQ(read_file(versions() / "hostile" / "link"), "/etc/passwd");
    // Nothing beside the stores but the transfer file.
    for (const std::string& name : sorted_tree(folders.var_launcher_path)) {
        EXPECT_TRUE(name.starts_with("versions/") || name.starts_with("saves/") ||
                    name == "temp.zip")
            << name;
    }
    EXPECT_FALSE(fs::exists(temp.path() / "escape-up.txt"));
    EXPECT_FALSE(fs::exists(temp.path() / "escape-deep.txt"));
    EXPECT_TRUE(logged("Fini"));
    EXPECT_EQ(events, (std::vector<std::string>{"close", "refresh"}));
}

TEST_F(WindowsInstall, ADamagedArchiveFailsAfterTheDownloadWithTheWindowOpen) {
    EXPECT_EQ(install("damaged", "Mine"), InstallEnd::failed);

    EXPECT_TRUE(logged("fichier t\u00e9l\u00e9charger"));
    EXPECT_FALSE(logged("Fini"));
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back().starts_with("failed ")) << events.back();
    EXPECT_EQ(std::count(events.begin(), events.end(), "close"), 0);
    EXPECT_FALSE(fs::exists(versions() / "Mine"));
}

// A virus scanner looks at the freshly unpacked UNDERTALE.exe, and while
// it holds it Windows does not move the tag's folder; Wine never refuses
// that, so the tests' faults do.
TEST_F(WindowsInstall, TheRenameToTheChosenNameWaitsForAHeldGame) {
    HeldFiles held_files(true);
    held_files.hold(versions() / "v1.08", 3);

    ASSERT_EQ(install("v1.08", "Pacifist route"), InstallEnd::installed);

    EXPECT_EQ(held_files.refused(), 3);
    EXPECT_EQ(read_file(versions() / "Pacifist route" / "UNDERTALE.exe"), "the game");
    EXPECT_FALSE(fs::exists(versions() / "v1.08"));
}

TEST_F(WindowsInstall, ATagArchiveIsUnpackedAndRenamedToTheChosenName) {
    ASSERT_EQ(install("v1.08", "Pacifist route"), InstallEnd::installed);

    EXPECT_EQ(read_file(versions() / "Pacifist route" / "UNDERTALE.exe"), "the game");
    EXPECT_EQ(read_file(versions() / "Pacifist route" / "data" / "data.win"),
              std::string(3000, 'd'));
    EXPECT_FALSE(fs::exists(versions() / "v1.08"));
}

}  // namespace
