// The install end to end under Wine: WinHTTP from the test server that
// scripts/test-windows runs, then the ZIP reader over zlib into the version
// store, for the archives the server keeps by tag (v1.08, hostile, damaged);
// its files held open by another program (hold_file.exe, and the tests'
// faults for exact counts).
// Without the server's port in the environment the tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/install/install.h"
#include "core/utf8_path.h"
#include "tests/fixtures/test_support.h"
#include "tests/windows/holding_program.h"

using namespace core;
using namespace std::chrono_literals;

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
        report.progress = [this](const DownloadProgress& progress) {
            if (on_progress) {
                on_progress(progress);
            }
        };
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
    fs::path transfer_file() const { return folders.var_launcher_path / "temp.zip"; }

    bool failed_with_window_open() const {
        return !events.empty() && events.back().starts_with("failed ") &&
               std::count(events.begin(), events.end(), "close") == 0;
    }

    std::vector<std::string> events;
    std::function<void(const DownloadProgress&)> on_progress;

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

// The transfer file an earlier install left, held by a backup tool that
// lets others read it but not write it, as the next install starts: Wine
// refuses the open for writing as Windows does. Held for a moment, the
// install waits for it; held longer, it fails with one line naming it as
// held, the window open.
TEST_F(WindowsInstall, AnEarlierTransferFileHeldByAnotherProgramIsWaitedForOrFailsAsHeld) {
    write_file(transfer_file(), "earlier download");
    {
        HoldingProgram backup(transfer_file(), 600ms, HoldingProgram::Sharing::read);
        ASSERT_EQ(install("v1.08", "Pacifist route"), InstallEnd::installed);
        EXPECT_EQ(read_file(versions() / "Pacifist route" / "UNDERTALE.exe"), "the game");
    }

    write_file(transfer_file(), "earlier download");
    events.clear();
    log.clear();
    // Far longer than the tries last, so that a loaded machine still meets
    // the hold at every one.
    HoldingProgram backup(transfer_file(), 4000ms, HoldingProgram::Sharing::read);
    EXPECT_EQ(install("v1.08", "Genocide route"), InstallEnd::failed);

    EXPECT_TRUE(failed_with_window_open());
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("install failed: cannot write " +
                                         utf8_from_path(transfer_file()) +
                                         ": held open by another program: "))
        << lines.back();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("install"); }),
              1);
    EXPECT_FALSE(fs::exists(versions() / "Genocide route"));
    EXPECT_EQ(read_file(transfer_file()), "earlier download");
}

// Exact counts through the tests' faults, each kind of refusal a held
// file's: the transfer file as the install starts, the download as the
// unpacking opens it (a scanner come back once it was closed), a file of
// the version unpacked over an earlier install of it.
struct HeldInstallFile {
    const char* label;
    const char* file;  // below the launcher folder
    bool from_the_last_piece;
    platform::faults::HeldFile how;
    const char* failure;  // what the line says of the file before its path
};

void PrintTo(const HeldInstallFile& held, std::ostream* out) { *out << held.label; }

const HeldInstallFile held_install_files[] = {
    {"TransferFile", "temp.zip", false, platform::faults::HeldFile::sharing_violation,
     "cannot write "},
    {"Archive", "temp.zip", true, platform::faults::HeldFile::lock_violation,
     "cannot open the archive "},
    {"UnpackedFile", "versions/v1.08/UNDERTALE.exe", false,
     platform::faults::HeldFile::access_denied, "cannot write "},
};

class WindowsInstallHeld : public WindowsInstall,
                           public ::testing::WithParamInterface<std::tuple<HeldInstallFile, int>> {
protected:
    HeldFiles held_files;
};

TEST_P(WindowsInstallHeld, WaitsForAHeldFileOrFailsNamingItAsHeld) {
    const auto& [held, times] = GetParam();
    write_file(versions() / "v1.08" / "UNDERTALE.exe", "old game");
    const fs::path file = folders.var_launcher_path / held.file;
    const auto hold = [&, times = times] {
        held_files.hold(file, times, held.how, platform::faults::open);
    };
    if (held.from_the_last_piece) {
        on_progress = [&](const DownloadProgress& progress) {
            if (progress.bar == 100) {
                hold();
            }
        };
    } else {
        hold();
    }

    const InstallEnd end = install("v1.08", "Mine");

    const int tries = 10;
    EXPECT_EQ(held_files.refused(), std::min(times, tries));
    if (times < tries) {
        ASSERT_EQ(end, InstallEnd::installed) << log.lines().back();
        EXPECT_EQ(read_file(versions() / "Mine" / "UNDERTALE.exe"), "the game");
        return;
    }
    EXPECT_EQ(end, InstallEnd::failed);
    EXPECT_TRUE(failed_with_window_open());
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // An unpacked file's path ends in the entry's name, with its / kept.
    std::string line = lines.back();
    std::replace(line.begin(), line.end(), '/', '\\');
    EXPECT_TRUE(line.starts_with("install failed: " + std::string(held.failure) +
                                 utf8_from_path(file.lexically_normal()) +
                                 ": held open by another program: "))
        << lines.back();
    EXPECT_EQ(read_file(versions() / "v1.08" / "UNDERTALE.exe"), "old game");
    EXPECT_FALSE(fs::exists(versions() / "Mine"));
}

INSTANTIATE_TEST_SUITE_P(Files, WindowsInstallHeld,
                         ::testing::Combine(::testing::ValuesIn(held_install_files),
                                            ::testing::Values(3, 1000)),
                         [](const auto& row) {
                             return held_row_name(std::get<0>(row.param).label,
                                                  std::get<1>(row.param));
                         });

TEST_F(WindowsInstall, ATagArchiveIsUnpackedAndRenamedToTheChosenName) {
    ASSERT_EQ(install("v1.08", "Pacifist route"), InstallEnd::installed);

    EXPECT_EQ(read_file(versions() / "Pacifist route" / "UNDERTALE.exe"), "the game");
    EXPECT_EQ(read_file(versions() / "Pacifist route" / "data" / "data.win"),
              std::string(3000, 'd'));
    EXPECT_FALSE(fs::exists(versions() / "v1.08"));
}

}  // namespace
