// How long a save of the game waits before it is safe in its stored save:
// from the moment the game's write of file0 is done to the moment the stored
// copy of file0 holds the same bytes, over 50 saves, against the goal of
// 0.75 s at the 95th percentile.
//
// The launcher runs as shipped, in process: the Qt frontend on the offscreen
// platform, its event loop and the poll's own 700 ms schedule, with 200
// stored saves and 50 versions. A writer thread plays the game: it saves at
// random moments, so that the saves fall at every phase of the schedule, and
// watches the stored file0 until the copy is there.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/launcher.h"
#include "app/main_window.h"
#include "app/poll.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "ui/qt_frontend.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int saves_measured = 50;
constexpr double goal_seconds = 0.75;
constexpr auto give_up = std::chrono::seconds(10);

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void make_stored_save(const fs::path& folder, const std::string& name) {
    write(folder / "Fennowick.ini", "[Info]\nname = " + name + "\n\n");
    write(folder / "file0", std::string(4096, 'x'));
    write(folder / "undertale.ini", "[General]\nName=\"Frisk\"\nLove=\"1.000000\"\nTime=\"1.5\"\n");
}

double quantile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    return values[index];
}

// The game: saves at random phases of the schedule, each time waiting for
// the stored copy. Returns the latencies in seconds; a save whose copy did
// not come within `give_up` is counted in `lost`.
std::vector<double> play(const fs::path& live, const fs::path& stored, int& lost) {
    std::mt19937 random(20240601);
    // Longer than a period, so that each save is copied before the next
    // and the phases spread over the whole period.
    std::uniform_int_distribution<int> pause_ms(900, 1900);
    std::vector<double> latencies;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (int save = 1; save <= saves_measured; ++save) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
        const std::string bytes = "save " + std::to_string(save) + std::string(4096, 's');
        // The game's write: the whole file, flushed, as the fake game does.
        if (!platform::write_file_durably(live / "file0", bytes)) {
            std::fprintf(stderr, "cannot write the live file0\n");
            std::exit(1);
        }
        const auto written = Clock::now();
        while (read(stored) != bytes) {
            if (Clock::now() - written > give_up) {
                ++lost;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (read(stored) == bytes) {
            latencies.push_back(std::chrono::duration<double>(Clock::now() - written).count());
        }
    }
    return latencies;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    const fs::path top =
        fs::temp_directory_path() / ("fennowick-latency-" + std::to_string(getpid()));
    const fs::path launcher_dir = top / "launcher";
    qputenv("WINEPREFIX", (top / "wine").string().c_str());
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    for (int i = 0; i < 200; ++i) {
        make_stored_save(launcher_dir / "saves" / ("save " + std::to_string(i)),
                         "save " + std::to_string(i));
    }
    make_stored_save(launcher_dir / "saves" / "Ann", "Ann");
    for (int i = 0; i < 50; ++i) {
        fs::create_directories(launcher_dir / "versions" / ("v1." + std::to_string(i)));
    }
    for (const char* asset : {"loading.png", "start.wav", "save.wav", "new.wav"}) {
        fs::copy_file(fs::path(FENNOWICK_ASSETS_DIR) / asset, launcher_dir / asset);
    }
    fs::current_path(launcher_dir);

    ui::QtFrontend frontend;
    if (!app::start_up(frontend)) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    // The live save folder as a launch of Ann leaves it.
    const fs::path live = app::launcher().folders.save_appdata_local;
    fs::create_directories(live);
    fs::copy(launcher_dir / "saves" / "Ann", live,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    app::start_win_menu();

    int lost = 0;
    std::vector<double> latencies;
    std::thread game([&] {
        latencies = play(live, launcher_dir / "saves" / "Ann" / "file0", lost);
        frontend.post([&] {
            app::stop_poll();
            frontend.quit();
        });
    });
    frontend.run_event_loop();
    game.join();
    const long long passes = app::launcher().passes;
    app::reset_launcher();
    fs::current_path(top.parent_path());
    fs::remove_all(top);

    if (latencies.empty()) {
        std::printf("no save reached its stored copy (%d lost)\n", lost);
        return 1;
    }
    const double p50 = quantile(latencies, 0.5);
    const double p95 = quantile(latencies, 0.95);
    std::printf(
        "save to stored copy, %zu saves at random phases of the 700 ms schedule "
        "(%lld passes, %d lost)\n",
        latencies.size(), passes, lost);
    std::printf("  p50 %.3f s, p95 %.3f s, max %.3f s\n", p50, p95,
                *std::max_element(latencies.begin(), latencies.end()));
    std::printf("  goal p95 <= %.2f s: p95 is %.2f x the goal\n", goal_seconds, p95 / goal_seconds);
    return 0;
}
