// Times the tree copy against cp -a and rsync -a on the same trees in the
// same run: a save folder of five small files and a tree of 1000 files of
// 1 KB to 2 MB in nested folders. Every run copies into a fresh destination;
// the disk is synced, untimed, before each run so that one tool's unwritten
// pages do not slow the next. The figures are medians.
//
// Usage: tree_copy_bench [work folder] [runs of the large tree; default 7]
//        tree_copy_bench --copy <source> <destination>   (one copy, for the timed process)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/tree_copy.h"

using namespace core;

// Read by run_program, which copies every variable of this process into each child it starts.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Fills the file from the seeded generator, eight bytes per 64-bit word, low byte first; the last
// word is cut at `size`, so a 1025-byte file uses 129 words and only the first byte of the last
// one. The same seed gives the same bytes on every run.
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

// The fixed seed 7 makes file0 and file8 identical from run to run; the three ini files are plain
// text, undertale.ini padded with 300 spaces.
void make_save_folder(const fs::path& top) {
    std::mt19937_64 random(7);
    fs::create_directories(top);
    write_bytes(top / "file0", 7 * 1024, random);
    write_bytes(top / "file8", 7 * 1024, random);
    std::ofstream(top / "undertale.ini") << "[General]\nName=\"FRISK\"\nLove=\"1.000000\"\n"
                                         << std::string(300, ' ') << "\n";
    std::ofstream(top / "config.ini") << "[Settings]\nVolume=\"1.000000\"\n";
    std::ofstream(top / "Fennowick.ini") << "[Info]\nname = bench\n\n";
}

// Files go only into the twelve listed folders; the folders that create_directories makes on the
// way (g, l, m) stay empty.
void make_large_tree(const fs::path& top) {
    std::mt19937_64 random(11);
    const std::vector<fs::path> folders = {
        top,       top / "a",       top / "a" / "b", top / "a" / "b" / "c",
        top / "d", top / "d" / "e", top / "f",       top / "f" / "g" / "h",
        top / "i", top / "i" / "j", top / "k",       top / "k" / "l" / "m" / "n",
    };
    for (const fs::path& folder : folders) {
        fs::create_directories(folder);
    }
    // Sizes spread evenly on a log scale, so most files are small and a few are large.
    std::uniform_real_distribution<double> log_size(std::log(1024.0), std::log(2.0 * 1024 * 1024));
    for (int i = 0; i < 1000; ++i) {
        // File i goes to folder i mod 12, so with 1000 files the first four folders get 84 each
        // and the other eight get 83.
        const fs::path& folder = folders[static_cast<std::size_t>(i) % folders.size()];
        // The exponent of a uniform log gives sizes from 1 KiB to 2 MiB, with half of them under
        // about 45 KB, the geometric mean of the two ends. Sizes and contents draw on one
        // generator, so each file's size depends on every file before it.
        const auto size = static_cast<std::size_t>(std::exp(log_size(random)));
        write_bytes(folder / ("file" + std::to_string(i)), size, random);
    }
}

struct TreeSize {
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
};

// Counts only regular files and their sizes, so folders and symlinks do not take part in the check
// of a copy.
TreeSize measure(const fs::path& top) {
    TreeSize size;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        if (entry.is_regular_file()) {
            ++size.files;
            size.bytes += entry.file_size();
        }
    }
    return size;
}

// Runs a program without a shell and waits for it; true when it exits with 0.
bool run_program(std::vector<std::string> arguments, const std::string& preload = {}) {
    // The pointers point into `arguments`, which is taken by value and lives until the child is
    // waited for; both lists end with nullptr, as posix_spawnp needs.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    // LD_PRELOAD is added only when a library is given.
    if (!preload.empty()) {
        environment.push_back("LD_PRELOAD=" + preload);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    pid_t child = 0;
    // posix_spawnp looks argv[0] up on PATH, so "cp" and "rsync" need no full path; a failed start
    // counts as a failed copy.
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return false;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return false;
    }
    // Both a nonzero exit and an end by a signal count as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Contender {
    std::string name;
    // The timed action; it gets a destination that does not exist yet.
    std::function<bool(const fs::path& source, const fs::path& destination)> copy;
    std::vector<double> milliseconds;
};

// Sorts a copy; with an even count it averages the two middle values, and with 7 runs it takes the
// fourth smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<Contender> contenders() {
    // This program's own path, so that the "as a process" contenders start it again in its --copy
    // mode.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    return {
        {"tree_copy, in this process",
         [](const fs::path& s, const fs::path& d) {
             return tree_copy(s, d, CopyMode::new_only).has_value();
         },
         {}},
        {"tree_copy, as a process",
         [self](const fs::path& s, const fs::path& d) {
             return run_program({self, "--copy", s.string(), d.string()});
         },
         {}},
        {"tree_copy, as a process, fsync off",
         [self](const fs::path& s, const fs::path& d) {
             // Preloads the library named by NO_FSYNC_LIBRARY, so the gap to the row above is what
             // the flushes cost.
             return run_program({self, "--copy", s.string(), d.string()}, NO_FSYNC_LIBRARY);
         },
         {}},
        {"cp -a",
         [](const fs::path& s, const fs::path& d) {
             // The destination is removed before each run, so cp -a creates it as the copy instead
             // of nesting the source inside it.
             return run_program({"cp", "-a", s.string(), d.string()});
         },
         {}},
        {"rsync -a",
         [](const fs::path& s, const fs::path& d) {
             // The trailing slashes make rsync copy the source's contents into the destination,
             // giving the same layout as cp -a.
             return run_program({"rsync", "-a", s.string() + "/", d.string() + "/"});
         },
         {}},
        {"rsync -a --fsync",
         [](const fs::path& s, const fs::path& d) {
             return run_program({"rsync", "-a", "--fsync", s.string() + "/", d.string() + "/"});
         },
         {}},
    };
}

bool bench_tree(const std::string& title, const fs::path& source, const fs::path& destination,
                int runs) {
    const TreeSize size = measure(source);
    // A fresh list for each tree, so its times start empty.
    std::vector<Contender> all = contenders();
    // Interleaved, so that a slow moment of the machine spreads over all of them.
    for (int run = 0; run < runs; ++run) {
        for (Contender& contender : all) {
            // Removed before each copy so that every contender writes a fresh tree.
            fs::remove_all(destination);
            ::sync();
            const auto start = std::chrono::steady_clock::now();
            const bool copied = contender.copy(source, destination);
            const auto stop = std::chrono::steady_clock::now();
            if (!copied) {
                std::fprintf(stderr, "%s failed on %s\n", contender.name.c_str(), title.c_str());
                return false;
            }
            const TreeSize copy = measure(destination);
            // A copy passes on its file count and total bytes; contents are not compared.
            if (copy.files != size.files || copy.bytes != size.bytes) {
                std::fprintf(stderr, "%s copied %zu files of %ju bytes, not %zu of %ju\n",
                             contender.name.c_str(), copy.files, copy.bytes, size.files,
                             size.bytes);
                return false;
            }
            contender.milliseconds.push_back(
                std::chrono::duration<double, std::milli>(stop - start).count());
        }
    }
    fs::remove_all(destination);

    std::printf("%s: %zu files, %.1f MB; median of %d runs\n", title.c_str(), size.files,
                static_cast<double>(size.bytes) / 1e6, runs);
    // These indexes follow the order in contenders(): cp -a, rsync -a, rsync -a --fsync;
    // reordering that list changes the baselines.
    const double cp = median(all[3].milliseconds);
    const double rsync = median(all[4].milliseconds);
    const double rsync_fsync = median(all[5].milliseconds);
    for (const Contender& contender : all) {
        const double ms = median(contender.milliseconds);
        std::printf(
            "  %-36s %10.2f ms  %6.2f x cp -a  %6.2f x rsync -a  %6.2f x rsync -a --fsync\n",
            contender.name.c_str(), ms, ms / cp, ms / rsync, ms / rsync_fsync);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--copy") {
        // The same mode as the in-process contender, so the in-process and separate-process rows
        // do the same copy; the exit status is what run_program checks.
        const auto copied = tree_copy(argv[2], argv[3], CopyMode::new_only);
        if (!copied) {
            std::fprintf(stderr, "%s\n", copied.error().message.c_str());
        }
        return copied ? 0 : 1;
    }
    const fs::path work =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "fennowick-tree-copy-bench";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    // The whole work folder is removed at the end, so an existing one is refused.
    if (fs::exists(work)) {
        std::fprintf(stderr, "%s exists already; give a folder that does not\n",
                     work.string().c_str());
        return 2;
    }
    make_save_folder(work / "save");
    make_large_tree(work / "large");

    // The save folder copies in milliseconds, where the machine's noise weighs
    // most: it gets three times the runs.
    const bool ok = bench_tree("save folder", work / "save", work / "copy", 3 * runs) &&
                    bench_tree("large tree", work / "large", work / "copy", runs);
    // Removed whether or not the runs succeeded.
    fs::remove_all(work);
    return ok ? 0 : 1;
}
