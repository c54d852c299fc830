// Times the save-back's copy into a stored save with history (stage, swap,
// keep the earlier state, bound the history) against the copy without it
// (tree_copy in merge mode into the stored save), in the same run and on
// the same five-file save folder as bench/tree_copy. Every save-back
// changes the stored save, so every one keeps a snapshot; past the newest
// twenty each also removes the oldest of them, which is not the newest of
// its hour. The disk is synced, untimed, before each run; the runs of the
// two are interleaved and the figures are medians.
//
// With "full", the history starts with a year of states as the rule keeps
// them (one an hour for two days, one a day for two months, one a week
// after that), hard links of the stored save's files, so that every
// save-back weighs some 150 entries.
//
// Usage: save_back_bench [work folder] [runs; default 101] [full]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/folders.h"
#include "core/history.h"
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

// The states a year of save-backs leaves in history/bench, older than the
// last few hours: a hard-linked copy of `stored` for each.
void fill_history(const fs::path& history, const fs::path& stored) {
    const std::time_t now = std::time(nullptr);
    std::vector<std::time_t> ages;
    for (int hour = 3; hour < 48; ++hour) {
        ages.push_back(hour * 3600);
    }
    for (int day = 2; day < 60; ++day) {
        ages.push_back(day * 86400);
    }
    for (int week = 9; week < 52; ++week) {
        ages.push_back(week * 7 * 86400);
    }
    fs::create_directories(history);
    for (const std::time_t age : ages) {
        set_history_clock([=] { return now - age; });
        fs::copy(stored, history / history_stamp(),
                 fs::copy_options::recursive | fs::copy_options::create_hard_links);
    }
    set_history_clock({});
}

std::size_t entries_in(const fs::path& history) {
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(history)) {
        entries += entry.is_directory() ? 1 : 0;
    }
    return entries;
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
    const bool full = argc > 3 && std::string_view(argv[3]) == "full";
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
    const fs::path history = work / "launcher" / "history" / "bench";
    if (full) {
        fill_history(history, with_history);
    }
    const std::size_t entries_before = full ? entries_in(history) : 0;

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
    const std::size_t entries = entries_in(history);
    fs::remove_all(work);

    const double without = median(plain_ms);
    const double with = median(history_ms);
    std::printf("save folder: 5 files; median of %d save-backs each, every one a change\n", runs);
    std::printf("  %-44s %8.3f ms\n", "without history (tree_copy merge)", without);
    std::printf("  %-44s %8.3f ms\n", "with history (stage, swap, snapshot, bound)", with);
    std::printf("  snapshots at the start: %zu, kept at the end: %zu\n", entries_before, entries);
    std::printf("ratio with / without history: %.2f\n", with / without);
    return 0;
}
