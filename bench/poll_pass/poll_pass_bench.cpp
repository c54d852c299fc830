// CPU and wall time of one poll pass with 200 stored saves (each with a
// summary) and 50 installed versions, and again with 2000 and 200, on the
// offscreen platform, against the goals of 0.5 ms and 3 ms of CPU. For
// comparison it times the peer way of reading the task list: running
// "ps -e" through the shell, as the pass would with a task-list command;
// and the task list alone against reading every process's stat, as it did
// before it left the kernel's threads out.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "app/main_window.h"
#include "app/poll.h"
#include "app/startup.h"
#include "platform/platform.h"
#include "ui/qt_frontend.h"

namespace {

namespace fs = std::filesystem;

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
struct Figures {
    double cpu_median = 0;
    double cpu_mean = 0;
    double wall_median = 0;
    std::string time_label;
};

// One launcher folder of `saves` stored saves and `versions` versions, and
// `passes` passes over it with the main window open.
Figures measure(const fs::path& top, int saves, int versions, int passes) {
    const fs::path launcher_dir = top / ("launcher-" + std::to_string(saves));
    fs::create_directories(launcher_dir);
    for (int i = 0; i < saves; ++i) {
        const fs::path save = launcher_dir / "saves" / ("save " + std::to_string(i));
        write(save / "file0", std::string(4096, 'x'));
        write(save / "undertale.ini", "[General]\nName=\"Frisk\"\nLove=\"" +
                                          std::to_string(i % 20) + ".000000\"\nTime=\"" +
                                          std::to_string(i * 61) + ".500000\"\n");
        write(save / "Fennowick.ini", "[Info]\nname = save " + std::to_string(i) + "\n\n");
    }
    for (int i = 0; i < versions; ++i) {
        fs::create_directories(launcher_dir / "versions" / ("v1." + std::to_string(i)));
    }
    {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(800, 400, QImage::Format_RGB32).save(&buffer, "PNG");
        write(launcher_dir / "loading.png", png.toStdString());
    }
    const fs::path previous = fs::current_path();
    fs::current_path(launcher_dir);

    Figures figures;
    {
        ui::QtFrontend frontend;
        if (!app::start_up(frontend)) {
            std::fprintf(stderr, "start-up failed\n");
            std::exit(1);
        }
        app::start_win_menu();
        auto* saves_box = qobject_cast<QComboBox*>(
            frontend.widget(app::menu_widget("combobox_winmenu_saveslist")));
        saves_box->setEditText(QStringLiteral("save 123"));

        std::vector<double> cpu;
        std::vector<double> wall;
        for (int i = 0; i < passes; ++i) {
            const double cpu_start = cpu_seconds();
            const double wall_start = wall_seconds();
            app::main_update();
            cpu.push_back(cpu_seconds() - cpu_start);
            wall.push_back(wall_seconds() - wall_start);
        }
        app::stop_poll();
        figures.cpu_median = median(cpu);
        double sum = 0;
        for (const double value : cpu) {
            sum += value;
        }
        figures.cpu_mean = sum / static_cast<double>(cpu.size());
        figures.wall_median = median(wall);
        figures.time_label =
            qobject_cast<QLabel*>(frontend.widget(app::menu_widget("label_winmenu_save_time")))
                ->text()
                .toStdString();
        app::reset_launcher();
    }
    fs::current_path(previous);
    return figures;
}

// Reads /proc/<pid>/stat of every process, as the task list did before it
// left the kernel's threads out; returns the bytes read.
std::size_t read_every_stat() {
    std::size_t bytes = 0;
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) {
        return 0;
    }
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        const std::string path = std::string("/proc/") + entry->d_name + "/stat";
        const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            continue;
        }
        char buffer[512];
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        bytes += got > 0 ? static_cast<std::size_t>(got) : 0;
        ::close(file);
    }
    ::closedir(folder);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    const fs::path top =
        fs::temp_directory_path() / ("fennowick-bench-" + std::to_string(getpid()));
    fs::create_directories(top);
    qputenv("WINEPREFIX", (top / "wine").string().c_str());
    QApplication application(argc, argv);

    constexpr int passes = 300;
    struct Size {
        int saves;
        int versions;
        double goal_ms;
    };
    std::vector<Size> sizes = {{200, 50, 0.5}, {2000, 200, 3.0}};
    // "poll_pass_bench 2000 200" measures that size alone (for a profiler).
    if (argc == 3) {
        sizes = {{std::atoi(argv[1]), std::atoi(argv[2]), 0.0}};
    }
    for (const auto& size : sizes) {
        const Figures figures = measure(top, size.saves, size.versions, passes);
        std::printf("poll pass, %d stored saves, %d installed versions, %d passes\n", size.saves,
                    size.versions, passes);
        std::printf("  CPU per pass:  median %.3f ms, mean %.3f ms", figures.cpu_median * 1e3,
                    figures.cpu_mean * 1e3);
        if (size.goal_ms > 0) {
            std::printf("; goal %.1f ms: %.2f x the goal", size.goal_ms,
                        figures.cpu_median * 1e3 / size.goal_ms);
        }
        std::printf("\n");
        std::printf("  wall per pass: median %.3f ms\n", figures.wall_median * 1e3);
        std::printf("  summary label: %s\n", figures.time_label.c_str());
    }

    // The task list alone, against the way it was read before: the stat
    // of every process, the kernel's threads included.
    std::vector<double> listing;
    std::vector<double> every_stat;
    std::size_t names = 0;
    for (int i = 0; i < passes; ++i) {
        double start = cpu_seconds();
        names = platform::task_list().size();
        listing.push_back(cpu_seconds() - start);
        start = cpu_seconds();
        names += read_every_stat();
        every_stat.push_back(cpu_seconds() - start);
    }
    std::printf(
        "task list alone (CPU): median %.3f ms; every process's stat read: %.3f ms; "
        "%.2f x that (%zu bytes seen)\n",
        median(listing) * 1e3, median(every_stat) * 1e3, median(listing) / median(every_stat),
        names);

    std::vector<double> peer;
    for (int i = 0; i < 30; ++i) {
        const double start = wall_seconds();
        if (std::system("ps -e > /dev/null") != 0) {
            break;
        }
        peer.push_back(wall_seconds() - start);
    }
    if (!peer.empty()) {
        std::printf("peer: one \"ps -e\" through the shell (wall): median %.3f ms\n",
                    median(peer) * 1e3);
    }
    fs::remove_all(top);
    return 0;
}
