// Times installs of one large version archive from a local HTTPS server and
// the same download and unpacking done by curl and unzip, and prints the
// ratio of the medians. Usage: install_bench [work folder] [runs].
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/install/install.h"
#include "core/log.h"
#include "tests/fixtures/test_server.h"

using namespace core;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int file_count = 2000;
constexpr std::size_t file_size = 100 * 1024;  // 2000 of them: about 200 MB

// Game-like data: every block of random bytes is followed by a copy of
// itself, so deflate halves it, as it does real game files roughly.
void make_game(const fs::path& game) {
    // The seed is fixed, so the generated bytes are the same on every run of the program; the
    // xorshift state carries over from one file to the next, so no two files are the same.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    std::string content(file_size, '\0');
    for (int i = 0; i < file_count; ++i) {
        for (std::size_t at = 0; at < file_size; at += 8192) {
            // This loop and the next one lay out 8192-byte blocks: 4096 random bytes, then a copy
            // of them. With 102400 bytes per file, there are 12 full blocks. The last block starts
            // at 98304 and gets only its 4096 random bytes, because its copy would begin at
            // 102400, the end of the file.
            for (std::size_t j = at; j < std::min(at + 4096, file_size); ++j) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                content[j] = static_cast<char>(state);
            }
            for (std::size_t j = at + 4096; j < std::min(at + 8192, file_size); ++j) {
                content[j] = content[j - 4096];
            }
        }
        // File 0 is the executable at the top. Every other file goes into one of 20 folders chosen
        // by i % 20; for example, i = 21 becomes folder1/file21.dat.
        const fs::path file = i == 0 ? game / "UNDERTALE.exe"
                                     : game / ("folder" + std::to_string(i % 20)) /
                                           ("file" + std::to_string(i) + ".dat");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Files below the version store: both sides must have unpacked them all.
long count_files(const fs::path& folder) {
    long count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
}

// This takes its argument by value, so sorting leaves the caller's vector as it was.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // For an even count it averages the two middle values; for example, {1, 2, 3, 4} gives (2 + 3)
    // / 2 = 2.5. runs is at least 1, so the vector is never empty.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// An empty launcher folder with its version store.
Folders fresh_launcher(const fs::path& work) {
    const fs::path launcher = work / "launcher";
    // Clearing the folder first means each side unpacks into an empty version store, so the file
    // count reflects only that run.
    fs::remove_all(launcher);
    fs::create_directories(launcher / "versions");
    return make_folders(launcher, "bench", work / "live");
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "fennowick-install-bench";
    // A non-numeric or negative count from atoi is clamped to 1.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    fs::remove_all(work);
    fs::create_directories(work);
    set_log_sink([](std::string_view) {});
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);

    std::printf("making %d files of %zu bytes and packing them...\n", file_count, file_size);
    make_game(work / "game");
    const fs::path archive = work / "file.zip";
    const std::string pack = std::string(PACK_VERSION_SCRIPT) + " " + quoted(work / "game") +
                             " v1.08 " + quoted(archive) + " >/dev/null";
    if (std::system(pack.c_str()) != 0) {
        std::fprintf(stderr, "packing failed\n");
        return 1;
    }
    // After packing, the files exist only inside the archive.
    fs::remove_all(work / "game");
    std::printf("archive: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(archive)));

    const TestCertificates certificates = make_test_certificates(work / "tls");
    // Every request gets the archive back, whatever its path.
    TestServer server(
        [&](const TestRequest&) {
            TestResponse response;
            response.body_file = archive;
            return response;
        },
        certificates, std::chrono::seconds(3600));
    InstallSettings settings;
    settings.release_base = server.base();
    settings.trusted_roots_pem = read_text_file(certificates.ca);
    const std::string address = server.base() + "/releases/download/v1.08/file.zip";

    std::vector<double> ours;
    std::vector<double> peers;
    for (int run = 0; run < runs; ++run) {
        Folders folders = fresh_launcher(work);
        Clock::time_point start = Clock::now();
        const InstallEnd end = install_version(folders, {"v1.08", "v1.08"}, settings, {});
        ours.push_back(seconds_since(start));
        // Both timings are rejected unless exactly file_count regular files were unpacked, so a
        // partial unpack cannot pass as a fast one.
        if (end != InstallEnd::installed ||
            count_files(folders.Launcher_version_dir) != file_count) {
            std::fprintf(stderr, "the install failed\n");
            return 1;
        }

        // Resetting the folder wipes the install's results before curl and unzip run.
        folders = fresh_launcher(work);
        // --fail makes an HTTP error exit non-zero, and && runs unzip only after a successful
        // download. The measured time includes starting the shell.
        const std::string peer = "cd " + quoted(folders.var_launcher_path) +
                                 " && curl -sS --fail --cacert " + quoted(certificates.ca) +
                                 " -o temp.zip '" + address +
                                 "' && unzip -o -q temp.zip -d versions";
        start = Clock::now();
        const int status = std::system(peer.c_str());
        peers.push_back(seconds_since(start));
        if (status != 0 || count_files(folders.Launcher_version_dir) != file_count) {
            std::fprintf(stderr, "curl and unzip failed\n");
            return 1;
        }
        std::printf("run %d: install %.3f s, curl + unzip %.3f s\n", run + 1, ours.back(),
                    peers.back());
    }
    fs::remove_all(work / "launcher");
    // A ratio above 1 means the install is slower; for example, 4.0 s against 2.0 s prints 2.00.
    std::printf("median: install %.3f s, curl + unzip %.3f s, ratio %.2f\n", median(ours),
                median(peers), median(ours) / median(peers));
    return 0;
}
