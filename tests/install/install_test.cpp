/*
 * Runs install_version end to end against a local TLS test server. Each test builds a zip archive
 * with the fixtures, serves it through a handler, installs through InstallTest::install, then
 * checks the version store, the transfer file, the log lines and the recorded report events. The
 * report callbacks append to `events` in call order, so tests can check sequences such as
 * progress, then close, then refresh. A process-wide pair of certificate authorities lets a test
 * switch between a trusted and an untrusted server. Parametrized suites cover status codes,
 * piecewise progress, redirects, taken names, hostile entry names, held files and refused names;
 * the last test drives start_install directly to check cancellation.
 */
#include "core/install/install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "core/install/install_job.h"
#include "tests/fixtures/test_archive.h"
#include "tests/fixtures/test_server.h"
#include "tests/fixtures/test_support.h"

using namespace core;

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

// Request target for tag v1.08; redirecting compares against it to tell the first request from the
// /hop/N requests.
const std::string download_path = "/releases/download/v1.08/file.zip";

// Made once per test process: a CA the installs trust, and a second one
// they do not.
struct Authorities {
    // Declared before the two certificate sets so it exists first: members are built in
    // declaration order, and both sets are written below it.
    TempDir folder;
    TestCertificates trusted = make_test_certificates(folder.path() / "trusted");
    TestCertificates stranger =
        make_test_certificates(folder.path() / "stranger", "Fennowick Stranger CA");
};

const Authorities& authorities() {
    // Function-local static, built on first use and then shared by every test in the process, so
    // the certificates are generated only once.
    static const Authorities made;
    return made;
}

// The first entry, with a trailing slash and empty content, is the top folder itself. The default
// top equals the tag most tests install, so the installer finds the folder it renames.
std::vector<TestEntry> game_entries(const std::string& top = "v1.08") {
    return {{top + "/", ""},
            {top + "/UNDERTALE.exe", "the game"},
            {top + "/data/data.win", std::string(3000, 'd')}};
}

// Lists every entry below the folder relative to it, with forward slashes and a trailing slash for
// folders, then sorts them. Two trees then compare as plain vectors whatever the iteration order,
// for example "v1.08/" and "v1.08/sub/back.txt".
std::vector<std::string> sorted_tree(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).generic_string() +
                        (entry.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The body is streamed from the archive file; every other field keeps its TestResponse default.
TestResponse archive_response(const fs::path& archive) {
    TestResponse response;
    response.body_file = archive;
    return response;
}

// Fixture around install_version; `folders`, `temp` and `log` come from LauncherFixture.
class InstallTest : public LauncherFixture {
protected:
    fs::path versions() const { return folders.Launcher_version_dir; }
    // The install writes the download here, and tests read it back to check overwriting and
    // untouched earlier contents.
    fs::path transfer_file() const { return folders.var_launcher_path / "temp.zip"; }

    // A version archive in the test folder, outside the launcher.
    fs::path make_archive(const std::vector<TestEntry>& entries,
                          const std::string& file = "file.zip") {
        const fs::path archive = temp.path() / file;
        write_test_archive(archive, entries);
        return archive;
    }

    // The flag picks which authority signs the server certificate; install always trusts only the
    // first, so false yields a server the client must refuse.
    std::unique_ptr<TestServer> serve(TestServer::Handler handler, bool trusted = true) {
        return std::make_unique<TestServer>(
            std::move(handler), trusted ? authorities().trusted : authorities().stranger);
    }

    // Builds settings from the server's base and only the trusted root, wires every report
    // callback to `events`, then runs the whole install synchronously. Passing the server as
    // `gate` makes each progress event release the next piece of a wait_for_client response.
    InstallEnd install(const TestServer& server, const std::string& tag, const std::string& name,
                       TestServer* gate = nullptr) {
        InstallSettings settings;
        settings.release_base = server.base();
        settings.trusted_roots_pem = read_text_file(authorities().trusted.ca);
        settings.windows_entry_rules = windows_rules;
        InstallReport report;
        // Records first, then runs the test's hook, then releases the next piece. This way a hook
        // such as the held-file one at bar 100 runs before the server sends anything more.
        report.progress = [this, gate](const DownloadProgress& progress) {
            events.push_back("progress " + std::to_string(progress.bar) + " " + progress.title);
            if (on_progress) {
                on_progress(progress);
            }
            if (gate != nullptr) {
                gate->client_saw_piece();
            }
        };
        report.close_window = [this] { events.push_back("close"); };
        report.failed = [this](const std::string& why) { events.push_back("failed " + why); };
        report.refresh = [this] { events.push_back("refresh"); };
        return install_version(folders, {tag, name}, settings, report);
    }

    // True when the last event is a failure and close never fired; that is the shape every failure
    // except the post-unpack rename cases must have.
    bool failed_with_window_open() const {
        return !events.empty() && events.back().starts_with("failed ") &&
               std::find(events.begin(), events.end(), "close") == events.end();
    }

    // One string per report call, in call order, for example "progress 100 Chargement 100.0%",
    // "close", "refresh".
    std::vector<std::string> events;
    bool windows_rules = false;
    // Optional per-test hook run inside the progress callback, before the gate releases the next
    // piece.
    std::function<void(const DownloadProgress&)> on_progress;
};

TEST_F(InstallTest, InstallsTheTagsArchiveUnderTheChosenNameAndAsksForARefresh) {
    const fs::path archive = make_archive(game_entries());
    auto server = serve([&](const TestRequest&) { return archive_response(archive); });

    // The expected outcome here is the whole sequence: the archive's tag folder is unpacked and
    // renamed to the chosen name, the archive bytes stay in the transfer file, and the progress,
    // close and refresh events end in that order.
    EXPECT_EQ(install(*server, "v1.08", "My version"), InstallEnd::installed);

    EXPECT_EQ(read_file(versions() / "My version" / "UNDERTALE.exe"), "the game");
    EXPECT_EQ(read_file(versions() / "My version" / "data" / "data.win"), std::string(3000, 'd'));
    EXPECT_FALSE(fs::exists(versions() / "v1.08"));
    EXPECT_EQ(read_file(transfer_file()), read_file(archive));
    // Exact log in order; the size line quotes the archive's byte count as the server announced
    // it.
    EXPECT_THAT(log.lines(),
                ElementsAre("Server disponible et fichier trouvé",
                            "le fichier fais: " + std::to_string(fs::file_size(archive)) + " octes",
                            "fichier télécharger", "Fini"));
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3], "progress 100 Chargement 100.0%");
    EXPECT_EQ(events[events.size() - 2], "close");
    EXPECT_EQ(events.back(), "refresh");

    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, download_path);
    std::string head = requests[0].head;
    // Header names are case-insensitive, so the raw head is lowercased before searching for
    // headers the client must not send.
    std::transform(head.begin(), head.end(), head.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* header : {"user-agent:", "cookie:", "authorization:", "accept-encoding:"}) {
        EXPECT_EQ(head.find(header), std::string::npos) << header;
    }
}

// When the name equals the tag, the unpacked folder is already in place and the install still
// succeeds and asks for a refresh.
TEST_F(InstallTest, KeepsTheUnpackedFolderWhenTheNameIsTheTag) {
    const fs::path archive = make_archive(game_entries());
    auto server = serve([&](const TestRequest&) { return archive_response(archive); });

    EXPECT_EQ(install(*server, "v1.08", "v1.08"), InstallEnd::installed);

    EXPECT_EQ(read_file(versions() / "v1.08" / "UNDERTALE.exe"), "the game");
    EXPECT_THAT(events, Contains("refresh"));
}

class InstallStatusTest : public InstallTest, public ::testing::WithParamInterface<int> {};

// Any status other than the success case counts as server down, including 204 and a 302 with no
// Location header. The body is never written, the earlier transfer file keeps its contents, the
// store stays empty, and the only event is close, with no failure.
TEST_P(InstallStatusTest, AnyStatusButOkIsServerDownWithNothingWritten) {
    write_file(transfer_file(), "earlier download");
    const int status = GetParam();
    auto server = serve([status](const TestRequest&) {
        TestResponse response;
        response.status = status;
        response.pieces = {"PK\x03\x04 not for us"};
        return response;
    });

    EXPECT_EQ(install(*server, "v9.99", "Typed by hand"), InstallEnd::server_down);

    EXPECT_THAT(log.lines(), ElementsAre("serveur down"));
    EXPECT_THAT(events, ElementsAre("close"));
    EXPECT_EQ(read_file(transfer_file()), "earlier download");
    EXPECT_TRUE(fs::is_empty(versions()));
}

INSTANTIATE_TEST_SUITE_P(Statuses, InstallStatusTest, ::testing::Values(404, 500, 204, 302),
                         [](const auto& row) { return std::to_string(row.param); });

struct PiecesCase {
    const char* label;
    std::vector<std::size_t> sizes;
    std::vector<std::string> progress;
};

class InstallPiecesTest : public InstallTest, public ::testing::WithParamInterface<PiecesCase> {};

// Each progress event is the running byte total over the announced length. For sizes 1, 2 and 5
// the totals are 1, 3 and 8 of 8, so the bar reads 12, 38, 100 and the title 12.5%, 37.5%, 100.0%.
TEST_P(InstallPiecesTest, ShowsEachPieceAsItsShareOfTheAnnouncedLength) {
    std::vector<std::string> pieces;
    for (const std::size_t size : GetParam().sizes) {
        pieces.emplace_back(size, 'z');
    }
    auto server = serve([&](const TestRequest&) {
        TestResponse response;
        response.pieces = pieces;
        response.wait_for_client = true;
        return response;
    });

    // The outcome is ignored: a body of 'z' bytes is no archive, so only the progress events and
    // the failure shape are checked.
    install(*server, "v1.08", "Mine", server.get());

    // The body is no archive, so the install fails after the download.
    std::vector<std::string> progress;
    std::copy_if(events.begin(), events.end(), std::back_inserter(progress),
                 [](const std::string& e) { return e.starts_with("progress "); });
    EXPECT_EQ(progress, GetParam().progress);
    EXPECT_TRUE(failed_with_window_open());
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, InstallPiecesTest,
    ::testing::Values(PiecesCase{"1_and_199_of_200",
                                 {1, 199},
                                 {"progress 0 Chargement 0.5%", "progress 100 Chargement 100.0%"}},
                      PiecesCase{"1_2_and_5_of_8",
                                 {1, 2, 5},
                                 {"progress 12 Chargement 12.5%", "progress 38 Chargement 37.5%",
                                  "progress 100 Chargement 100.0%"}}),
    [](const auto& row) { return std::string(row.param.label); });

// With no length announced, the install stops after the first piece. The 10000-byte earlier file
// is replaced by just those four bytes, so the transfer file is truncated, not appended to; the
// size line reads None.
TEST_F(InstallTest, WithoutAContentLengthEndsAtTheFirstPieceWithTheWindowOpen) {
    write_file(transfer_file(), std::string(10000, 'o'));
    auto server = serve([](const TestRequest&) {
        TestResponse response;
        response.omit_length = true;
        response.pieces = {"PK\x03\x04", std::string(5000, 'r')};
        response.wait_for_client = true;
        return response;
    });

    EXPECT_EQ(install(*server, "v1.08", "Mine"), InstallEnd::failed);

    EXPECT_EQ(read_file(transfer_file()), "PK\x03\x04");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Server disponible et fichier trouvé");
    EXPECT_EQ(lines[1], "le fichier fais: None octes");
    EXPECT_TRUE(lines[2].starts_with("install failed: ")) << lines[2];
    EXPECT_TRUE(failed_with_window_open());
}

// With the stranger authority the TLS handshake is refused before any request: the server logs
// nothing and no transfer file is even created.
TEST_F(InstallTest, RefusesACertificateFromAnAuthorityItDoesNotTrust) {
    const fs::path archive = make_archive(game_entries());
    auto server = serve([&](const TestRequest&) { return archive_response(archive); }, false);

    EXPECT_EQ(install(*server, "v1.08", "Mine"), InstallEnd::failed);

    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(fs::exists(transfer_file()));
    EXPECT_TRUE(fs::is_empty(versions()));
    EXPECT_TRUE(failed_with_window_open());
}

// Redirects from the download address through /hop/1 .. /hop/<hops> to the
// archive, each to an absolute address on `next_base`.
TestServer::Handler redirecting(int hops, const fs::path& archive, const std::string* next_base) {
    return [=](const TestRequest& request) {
        int hop = 0;
        if (request.target != download_path) {
            // Every non-first request is /hop/N, so N is the digits after that prefix.
            hop = std::stoi(request.target.substr(std::string("/hop/").size()));
        }
        if (hop == hops) {
            return archive_response(archive);
        }
        TestResponse response;
        response.status = 302;
        response.headers = {{"Location", *next_base + "/hop/" + std::to_string(hop + 1)}};
        return response;
    };
}

struct RedirectCase {
    int hops;
    bool installed;
};

class InstallRedirectTest : public InstallTest,
                            public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(InstallRedirectTest, FollowsUpToThirtyRedirects) {
    const fs::path archive = make_archive(game_entries());
    std::string base;
    auto server = serve(redirecting(GetParam().hops, archive, &base));
    // Filled after construction because the base is known only once the server runs; the handler
    // reads it through the pointer on each request.
    base = server->base();

    const InstallEnd end = install(*server, "v1.08", "Mine");

    if (GetParam().installed) {
        EXPECT_EQ(end, InstallEnd::installed);
        EXPECT_TRUE(fs::exists(versions() / "Mine" / "UNDERTALE.exe"));
    } else {
        EXPECT_EQ(end, InstallEnd::failed);
        EXPECT_TRUE(failed_with_window_open());
        EXPECT_TRUE(fs::is_empty(versions()));
    }
}

// 30 redirects still install; 31 exceed the limit and fail with the window open and nothing
// unpacked.
INSTANTIATE_TEST_SUITE_P(Chains, InstallRedirectTest,
                         ::testing::Values(RedirectCase{1, true}, RedirectCase{30, true},
                                           RedirectCase{31, false}),
                         [](const auto& row) { return std::to_string(row.param.hops) + "_hops"; });

TEST_F(InstallTest, RefusesARedirectToPlainHttp) {
    const fs::path archive = make_archive(game_entries());
    // Built without certificates, unlike serve; the redirect points here, and the install must
    // never reach it.
    TestServer plain([&](const TestRequest&) { return archive_response(archive); });
    const std::string plain_base = plain.base();
    auto server = serve(redirecting(1, archive, &plain_base));

    EXPECT_EQ(install(*server, "v1.08", "Mine"), InstallEnd::failed);

    EXPECT_TRUE(plain.requests().empty());
    EXPECT_TRUE(fs::is_empty(versions()));
    EXPECT_TRUE(failed_with_window_open());
}

TEST_F(InstallTest, AConnectionCutMidBodyFailsWithTheWindowOpenAndNothingUnpacked) {
    const fs::path archive = make_archive(game_entries());
    auto server = serve([&](const TestRequest&) {
        TestResponse response = archive_response(archive);
        // The connection closes halfway through the body, so the "downloaded" log line must never
        // appear and nothing is unpacked.
        response.cut_after = fs::file_size(archive) / 2;
        return response;
    });

    EXPECT_EQ(install(*server, "v1.08", "Mine"), InstallEnd::failed);

    EXPECT_THAT(log.lines(), Not(Contains("fichier télécharger")));
    EXPECT_TRUE(fs::is_empty(versions()));
    EXPECT_TRUE(failed_with_window_open());
}

TEST_F(InstallTest, ADamagedArchiveFailsAfterTheDownload) {
    auto server = serve([](const TestRequest&) {
        TestResponse response;
        // The download completes and is logged as such; only the unpacking fails, so "Fini" is
        // never logged.
        response.pieces = {"PK\x03\x04 this is no archive at all"};
        return response;
    });

    EXPECT_EQ(install(*server, "v1.08", "Mine"), InstallEnd::failed);

    EXPECT_THAT(log.lines(), Contains("fichier télécharger"));
    EXPECT_THAT(log.lines(), Not(Contains("Fini")));
    EXPECT_TRUE(failed_with_window_open());
}

TEST_F(InstallTest, ACrcMismatchFailsTheInstallAndKeepsWhatWasUnpacked) {
    // A long patterned file with a marker at offset 150000 that corrupt_file_at finds and damages
    // inside the archive, so the entry's checksum no longer matches.
    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>('a' + i % 23);
    }
    big.replace(150000, 12, "CORRUPT-HERE");
    const fs::path archive = make_archive({{"v1.08/first.txt", "intact"},
                                           {"v1.08/big.bin", big, false, false, true},
                                           {"v1.08/after.txt", "never reached"}});
    corrupt_file_at(archive, "CORRUPT-HERE");
    auto server = serve([&](const TestRequest&) { return archive_response(archive); });

    EXPECT_EQ(install(*server, "v1.08", "Mine"), InstallEnd::failed);

    // Entries are unpacked in order and the failure stops at the damaged one: the earlier file is
    // complete, the damaged file exists, the later one is absent, and nothing is renamed.
    EXPECT_EQ(read_file(versions() / "v1.08" / "first.txt"), "intact");
    EXPECT_TRUE(fs::exists(versions() / "v1.08" / "big.bin"));
    EXPECT_FALSE(fs::exists(versions() / "v1.08" / "after.txt"));
    EXPECT_FALSE(fs::exists(versions() / "Mine"));
    EXPECT_TRUE(failed_with_window_open());
}

TEST_F(InstallTest, AnArchiveWithoutTheTagFolderIsUnpackedButNotRenamed) {
    // The archive's top folder differs from the tag, so unpacking succeeds ("Fini" is logged) but
    // the rename to the chosen name has nothing to move.
    const fs::path archive = make_archive(game_entries("Other top"));
    auto server = serve([&](const TestRequest&) { return archive_response(archive); });

    EXPECT_EQ(install(*server, "v1.08", "Mine"), InstallEnd::failed);

    EXPECT_TRUE(fs::exists(versions() / "Other top" / "UNDERTALE.exe"));
    EXPECT_FALSE(fs::exists(versions() / "Mine"));
    EXPECT_THAT(log.lines(), Contains("Fini"));
    EXPECT_TRUE(log.lines().back().starts_with("install failed: ")) << log.lines().back();
    // A failure after unpacking ends with close as the last event, unlike failures before it,
    // which leave the window open.
    EXPECT_EQ(events.back(), "close");
}

struct TakenCase {
    const char* what;
    std::function<void(const fs::path&)> make;
};

class InstallTakenNameTest : public InstallTest, public ::testing::WithParamInterface<TakenCase> {};

// Whatever already holds the chosen name, whether an empty folder, a folder with a file or a plain
// file, stays exactly as it was. The unpacked tag folder is left beside it and no refresh is
// asked.
TEST_P(InstallTakenNameTest, LeavesTheTagFolderAndTheTakenEntryAlone) {
    const fs::path taken = versions() / "Mine";
    GetParam().make(taken);
    // Snapshot of the whole store before the install, taken from the entry's parent, which is
    // versions().
    const auto before = sorted_tree(taken.parent_path());
    const fs::path archive = make_archive(game_entries());
    auto server = serve([&](const TestRequest&) { return archive_response(archive); });

    EXPECT_EQ(install(*server, "v1.08", "Mine"), InstallEnd::failed);

    EXPECT_EQ(read_file(versions() / "v1.08" / "UNDERTALE.exe"), "the game");
    EXPECT_FALSE(fs::exists(taken / "UNDERTALE.exe"));
    EXPECT_THAT(events, Not(Contains("refresh")));
    EXPECT_EQ(events.back(), "close");
    auto after = sorted_tree(versions());
    // Drops the tag folder and everything in it, since "v1.08/" itself starts with the prefix, so
    // what remains must equal the snapshot.
    std::erase_if(after, [](const std::string& name) { return name.starts_with("v1.08/"); });
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, InstallTakenNameTest,
    ::testing::Values(
        TakenCase{"empty folder", [](const fs::path& p) { fs::create_directories(p); }},
        TakenCase{"folder", [](const fs::path& p) { write_file(p / "keep.txt", "k"); }},
        TakenCase{"file", [](const fs::path& p) { write_file(p, "plain file"); }}),
    [](const auto& row) {
        std::string name = row.param.what;
        // Spaces are not allowed in test parameter names, so they become underscores.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

class InstallHostileTest : public InstallTest, public ::testing::WithParamInterface<bool> {};

// Runs once with the Windows entry rules and once without. Either way, every hostile entry ends up
// inside the version store, and the install still succeeds.
TEST_P(InstallHostileTest, HostileNamesNeverWriteOutsideTheVersionStore) {
    windows_rules = GetParam();
    const fs::path archive = make_archive(hostile_entries("v1.08"));
    auto server = serve([&](const TestRequest&) { return archive_response(archive); });

    EXPECT_EQ(install(*server, "v1.08", "v1.08"), InstallEnd::installed);

    // The Windows rules replace the colon with an underscore; otherwise the colon stays in the
    // name.
    const std::string colon = windows_rules ? "v1.08/a_b.txt" : "v1.08/a:b.txt";
    // Device names get a leading _ by the Windows rules; elsewhere they are
    // plain names.
    const std::string device = windows_rules ? "v1.08/_" : "v1.08/";
    // Absolute, drive, network and escaping names land as plain files at the top of the store.
    // Names with .. that stay inside, such as sub/back.txt, keep their place.
    std::vector<std::string> expected = {"absolute.txt",
                                         "drive.txt",
                                         "escape-up.txt",
                                         "network.txt",
                                         "v1.08/",
                                         "v1.08/UNDERTALE.exe",
                                         colon,
                                         device + "CON",
                                         device + "nul.txt",
                                         "v1.08/caf\u00e9.txt",
                                         "v1.08/escape-deep.txt",
                                         "v1.08/link",
                                         "v1.08/na\u00efve.txt",
                                         "v1.08/sub/",
                                         "v1.08/sub/back.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_tree(versions()), expected);
    EXPECT_EQ(read_file(versions() / "v1.08" / "sub" / "back.txt"), "back");
    // A symlink entry becomes a regular file whose content is the link target text, so nothing
    // outside can be reached through it.
    EXPECT_FALSE(fs::is_symlink(versions() / "v1.08" / "link"));
    EXPECT_EQ(read_file(versions() / "v1.08" / "link"), "/etc/passwd");
    // Nothing beside the stores but the transfer file.
    EXPECT_THAT(sorted_tree(folders.var_launcher_path),
                Not(Contains(::testing::Truly([](const std::string& name) {
                    return !name.starts_with("versions/") && !name.starts_with("saves/") &&
                           name != "versions/" && name != "saves/" && name != "temp.zip";
                }))));
    // The test folder above the launcher must not gain the escaping files either.
    EXPECT_FALSE(fs::exists(temp.path() / "escape-up.txt"));
    EXPECT_FALSE(fs::exists(temp.path() / "escape-deep.txt"));
}

INSTANTIATE_TEST_SUITE_P(RuleSets, InstallHostileTest, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "Windows" : "Linux"; });

// An existing tag folder is unpacked over: archive files replace same-named files, other files
// stay, and the merged folder is then renamed.
TEST_F(InstallTest, AnExistingTagFolderIsMergedThenRenamed) {
    write_file(versions() / "v1.08" / "UNDERTALE.exe", "old game");
    write_file(versions() / "v1.08" / "kept.txt", "mine");
    const fs::path archive = make_archive(game_entries());
    auto server = serve([&](const TestRequest&) { return archive_response(archive); });

    EXPECT_EQ(install(*server, "v1.08", "Renamed"), InstallEnd::installed);

    EXPECT_EQ(read_file(versions() / "Renamed" / "UNDERTALE.exe"), "the game");
    EXPECT_EQ(read_file(versions() / "Renamed" / "kept.txt"), "mine");
    EXPECT_FALSE(fs::exists(versions() / "v1.08"));
}

TEST_F(InstallTest, ATransferFileThatCannotBeWrittenFailsBeforeAnythingIsUnpacked) {
    // A folder sits where the transfer file goes, so opening it for writing fails before any byte
    // is downloaded.
    fs::create_directories(transfer_file());  // a folder where the file goes
    const fs::path archive = make_archive(game_entries());
    auto server = serve([&](const TestRequest&) { return archive_response(archive); });

    EXPECT_EQ(install(*server, "v1.08", "Mine"), InstallEnd::failed);

    EXPECT_TRUE(fs::is_empty(versions()));
    EXPECT_THAT(log.lines(), Not(Contains("fichier télécharger")));
    EXPECT_TRUE(failed_with_window_open());
}

TEST_F(InstallTest, OverwritesAnEarlierTransferFileInsteadOfAppending) {
    // 1 MiB of earlier data; equality with the much smaller archive afterwards shows the file was
    // truncated, not appended to.
    write_file(transfer_file(), std::string(1 << 20, 'j'));
    const fs::path archive = make_archive(game_entries());
    auto server = serve([&](const TestRequest&) { return archive_response(archive); });

    EXPECT_EQ(install(*server, "v1.08", "Mine"), InstallEnd::installed);

    EXPECT_EQ(read_file(transfer_file()), read_file(archive));
}

// The install's files held open by another program, refused by the tests'
// faults as Windows refuses them: the transfer file an earlier install
// left, which a virus scanner or a backup tool still looks at as the next
// install starts; the download as its unpacking opens it, the scanner
// having come back once it was closed; a file of the version unpacked
// over an earlier install of it.
enum class HeldFrom { the_start, the_last_piece };

// One file to hold and when the hold starts; `failure` is the expected start of the failure line
// before the file's path.
struct HeldCase {
    const char* label;
    const char* file;  // below the launcher folder
    HeldFrom from;
    const char* failure;  // what the line says of the file before its path
};

// Makes test output print the label instead of the struct's raw bytes.
void PrintTo(const HeldCase& held, std::ostream* out) { *out << held.label; }

// Two rows hold temp.zip, one before the download writes it and one just before unpacking reads
// it; the third holds a file that unpacking overwrites.
const HeldCase held_cases[] = {
    {"TransferFile", "temp.zip", HeldFrom::the_start, "cannot write "},
    {"Archive", "temp.zip", HeldFrom::the_last_piece, "cannot open the archive "},
    {"UnpackedFile", "versions/v1.08/UNDERTALE.exe", HeldFrom::the_start, "cannot write "},
};

class InstallHeldTest : public InstallTest,
                        public ::testing::WithParamInterface<std::tuple<HeldCase, int>> {
protected:
    // Makes opens of a chosen file fail with a sharing violation a set number of times and counts
    // the refusals.
    HeldFiles held_files;
};

// Held for fewer attempts than the platform makes, the install goes
// through; held through all ten, it fails with one line naming the file as
// held, the window open, and the file keeps what it held.
TEST_P(InstallHeldTest, WaitsForAHeldFileOrFailsNamingItAsHeld) {
    // `times` is 3, fewer than the ten tries, or 1000, more than all of them.
    const auto& [held, times] = GetParam();
    write_file(transfer_file(), "earlier download");
    write_file(versions() / "v1.08" / "UNDERTALE.exe", "old game");
    const fs::path archive = make_archive(game_entries());
    auto server = serve([&](const TestRequest&) { return archive_response(archive); });
    const fs::path file = folders.var_launcher_path / held.file;
    // The lambda copies `times` through its own init capture.
    const auto hold = [&, times = times] {
        held_files.hold(file, times, platform::faults::HeldFile::sharing_violation,
                        platform::faults::open);
    };
    if (held.from == HeldFrom::the_start) {
        hold();
    } else {
        // Starts the hold from the last progress event, after the download is complete but before
        // unpacking opens the archive.
        on_progress = [&](const DownloadProgress& progress) {
            if (progress.bar == 100) {
                hold();
            }
        };
    }

    const InstallEnd end = install(*server, "v1.08", "Mine");

    const int tries = 10;
    // Each try is refused until the hold runs out, so refusals are capped by the try count: 3
    // gives 3 refusals and then success, 1000 gives 10 refusals and then a failure.
    EXPECT_EQ(held_files.refused(), std::min(times, tries));
    if (times < tries) {
        ASSERT_EQ(end, InstallEnd::installed) << log.lines().back();
        EXPECT_EQ(read_file(versions() / "Mine" / "UNDERTALE.exe"), "the game");
        EXPECT_EQ(read_file(transfer_file()), read_file(archive));
        return;
    }
    EXPECT_EQ(end, InstallEnd::failed);
    EXPECT_TRUE(failed_with_window_open());
    const auto lines = log.lines();
    // The single failure line names the operation, the full path and the held state. The failed
    // event carries the same text without the "install failed: " prefix.
    EXPECT_TRUE(lines.back().starts_with("install failed: " + std::string(held.failure) +
                                         file.string() + ": held open by another program: "))
        << lines.back();
    EXPECT_EQ(events.back(),
              "failed " + lines.back().substr(std::string("install failed: ").size()));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("install failed"); }),
              1);
    EXPECT_THAT(lines, Not(Contains("Fini")));
    // No case reaches the point of overwriting the earlier unpacked file, so it keeps its old
    // contents and no rename happens.
    EXPECT_EQ(read_file(versions() / "v1.08" / "UNDERTALE.exe"), "old game");
    EXPECT_FALSE(fs::exists(versions() / "Mine"));
    // Only when the transfer file is held from the start does it keep its earlier contents; in the
    // other cases the download has already replaced them.
    if (held.from == HeldFrom::the_start && std::string(held.file) == "temp.zip") {
        EXPECT_EQ(read_file(transfer_file()), "earlier download");
    }
}

INSTANTIATE_TEST_SUITE_P(Files, InstallHeldTest,
                         ::testing::Combine(::testing::ValuesIn(held_cases),
                                            ::testing::Values(3, 1000)),
                         [](const auto& row) {
                             return held_row_name(std::get<0>(row.param).label,
                                                  std::get<1>(row.param));
                         });

struct RefusedCase {
    const char* label;
    std::string tag;
    std::string name;
};

class InstallRefusedTest : public InstallTest, public ::testing::WithParamInterface<RefusedCase> {};

// Each bad name or tag is refused before any connection: the server sees no request and no
// transfer file is created.
TEST_P(InstallRefusedTest, ABadNameOrTagSendsNothing) {
    auto server = serve([](const TestRequest&) { return TestResponse{}; });

    EXPECT_EQ(install(*server, GetParam().tag, GetParam().name), InstallEnd::failed);

    EXPECT_TRUE(server->requests().empty());
    EXPECT_FALSE(fs::exists(transfer_file()));
}

INSTANTIATE_TEST_SUITE_P(Names, InstallRefusedTest,
                         ::testing::Values(RefusedCase{"empty_name", "v1.08", ""},
                                           RefusedCase{"slash_in_name", "v1.08", "a/b"},
                                           RefusedCase{"parent_as_name", "v1.08", ".."},
                                           RefusedCase{"parent_as_tag", "..", "Mine"},
                                           RefusedCase{"colon_in_tag", "v1:08", "Mine"},
                                           RefusedCase{"backslash_in_tag", "v1\\08", "Mine"}),
                         [](const auto& row) { return std::string(row.param.label); });

// Drives start_install directly to check cancellation. The server sends two bytes of 102, then
// stalls, so the only progress is 2/102 = 1.96%, shown as 2.0%.
TEST_F(InstallTest, DestroyingTheJobCancelsAStalledTransferAndJoinsIt) {
    // The second piece waits for an answer the client never gives.
    auto server = serve([](const TestRequest&) {
        TestResponse response;
        response.pieces = {"PK", std::string(100, 'x')};
        response.wait_for_client = true;
        return response;
    });
    InstallSettings settings;
    settings.release_base = server->base();
    settings.trusted_roots_pem = read_text_file(authorities().trusted.ca);
    // The callbacks may run on the job's worker while the test waits, so `seen` is guarded and the
    // wait uses a condition variable.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> seen;
    const auto note = [&](std::string event) {
        std::scoped_lock lock(mutex);
        seen.push_back(std::move(event));
        changed.notify_all();
    };
    InstallReport report;
    report.progress = [&](const DownloadProgress& progress) { note(progress.title); };
    report.close_window = [&] { note("close"); };
    report.failed = [&](const std::string&) { note("failed"); };
    {
        // Leaving this block destroys the job while the transfer is stalled; destruction must
        // cancel it and join before the checks below.
        Result<InstallJob> job = start_install(folders, {"v1.08", "Mine"}, settings, report);
        ASSERT_TRUE(job.has_value()) << job.error().message;
        EXPECT_TRUE(install_running(*job));
        std::unique_lock lock(mutex);
        ASSERT_TRUE(
            changed.wait_for(lock, std::chrono::seconds(20), [&] { return !seen.empty(); }));
    }
    // After the join, nothing more may arrive: `seen` holds only the first progress, with no close
    // or failed event, and the store stays empty.
    std::scoped_lock lock(mutex);
    EXPECT_THAT(seen, ElementsAre("Chargement 2.0%"));
    EXPECT_THAT(log.lines(), Contains("install cancelled"));
    EXPECT_TRUE(fs::is_empty(versions()));
}

}  // namespace
