// Times the save-back's copy into a stored save with history (stage, swap,
// keep the earlier state, bound the history) against the copy without it
// (tree_copy in merge mode into the stored save), in the same run and on
// the same five-file save folder as bench/tree_copy. Every save-back
// changes the stored save, so every one keeps a snapshot; past the bound
// each also removes the oldest. The disk is synced, untimed, before each
// run; the runs of the two are interleaved and the figures are medians.
//
// Usage: save_back_bench [work folder] [runs; default 101]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/marker.h"
#include "core/save_back.h"
#include "core/tree_copy.h"

using namespace core;

namespace fs = std::filesystem;

namespace {

void write_bytes(const fs::path& path, std::size_t size, std::mt19937_64& random) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = random();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j) {
            bytes[i + j] = static_cast<char>(word >> (8 * j));
        }
    }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// The save folder of bench/tree_copy; `seed` varies the two save files.
void make_save_folder(const fs::path& top, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    fs::create_directories(top);
    write_bytes(top / "file0", 7 * 1024, random);
    write_bytes(top / "file8", 7 * 1024, random);
    std::ofstream(top / "undertale.ini") << "[General]\nName=\"FRISK\"\nLove=\"1.000000\"\n"
                                         << std::string(300, ' ') << "\n";
    std::ofstream(top / "config.ini") << "[Settings]\nVolume=\"1.000000\"\n";
    std::ofstream(top / "Fennowick.ini") << "[Info]\nname = bench\n\n";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Action>
bool timed(std::vector<double>& milliseconds, Action action) {
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    const bool done = action();
    const auto stop = std::chrono::steady_clock::now();
    milliseconds.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    return done;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "fennowick-save-back-bench";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 101;
    if (fs::exists(work)) {
        std::fprintf(stderr, "%s exists already; give a folder that does not\n",
                     work.string().c_str());
        return 2;
    }
    // Two states of the live folder that differ in file0 and file8.
    const fs::path live[2] = {work / "live-a", work / "live-b"};
    make_save_folder(live[0], 7);
    make_save_folder(live[1], 8);
    const Folders folders[2] = {make_folders(work / "launcher", "player", live[0]),
                                make_folders(work / "launcher", "player", live[1])};
    const fs::path with_history = folders[0].Launcher_save_dir / "bench";
    const fs::path without_history = folders[0].Launcher_save_dir / "plain";
    make_save_folder(with_history, 8);
    make_save_folder(without_history, 8);

    std::vector<double> plain_ms;
    std::vector<double> history_ms;
    for (int run = 0; run < runs; ++run) {
        const int side = run % 2;
        const bool plain = timed(plain_ms, [&] {
            return tree_copy(live[side], without_history, CopyMode::merge).has_value();
        });
        const bool kept = timed(history_ms, [&] {
            auto snapshot = copy_back(folders[side], "bench");
            return snapshot && snapshot->entry && !snapshot->incomplete;
        });
        if (!plain || !kept) {
            std::fprintf(stderr, "run %d: a save-back failed or kept no snapshot\n", run);
            return 1;
        }
    }
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(work / "launcher" / "history" / "bench")) {
        entries += entry.is_directory() ? 1 : 0;
    }
    fs::remove_all(work);

    const double without = median(plain_ms);
    const double with = median(history_ms);
    std::printf("save folder: 5 files; median of %d save-backs each, every one a change\n", runs);
    std::printf("  %-44s %8.3f ms\n", "without history (tree_copy merge)", without);
    std::printf("  %-44s %8.3f ms\n", "with history (stage, swap, snapshot, bound)", with);
    std::printf("  snapshots kept at the end: %zu\n", entries);
    std::printf("ratio with / without history: %.2f\n", with / without);
    return 0;
}
