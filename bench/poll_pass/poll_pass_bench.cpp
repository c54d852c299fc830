// CPU and wall time of one poll pass with 200 stored saves (each with a
// summary) and 50 installed versions, on the offscreen platform. For
// comparison it times the peer way of reading the task list: running
// "ps -e" through the shell, as the pass would with a task-list command.
#include <QApplication>
#include <QBuffer>
#include <QImage>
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

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    const fs::path top =
        fs::temp_directory_path() / ("fennowick-bench-" + std::to_string(getpid()));
    const fs::path launcher_dir = top / "launcher";
    fs::create_directories(launcher_dir);
    qputenv("WINEPREFIX", (top / "wine").string().c_str());
    for (int i = 0; i < 200; ++i) {
        const fs::path save = launcher_dir / "saves" / ("save " + std::to_string(i));
        write(save / "file0", std::string(4096, 'x'));
        write(save / "undertale.ini", "[General]\nName=\"Frisk\"\nLove=\"" +
                                          std::to_string(i % 20) + ".000000\"\nTime=\"" +
                                          std::to_string(i * 61) + ".500000\"\n");
        write(save / "Fennowick.ini", "[Info]\nname = save " + std::to_string(i) + "\n\n");
    }
    for (int i = 0; i < 50; ++i) {
        fs::create_directories(launcher_dir / "versions" / ("v1." + std::to_string(i)));
    }
    fs::current_path(launcher_dir);

    QApplication application(argc, argv);
    {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(800, 400, QImage::Format_RGB32).save(&buffer, "PNG");
        write(launcher_dir / "loading.png", png.toStdString());
    }
    if (!start_up()) {
        std::fprintf(stderr, "start-up failed\n");
        return 1;
    }
    app::start_win_menu();
    saves_box()->setEditText(QStringLiteral("save 123"));

    constexpr int passes = 300;
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int i = 0; i < passes; ++i) {
        const double cpu_start = cpu_seconds();
        const double wall_start = wall_seconds();
        app::main_update();
        cpu.push_back(cpu_seconds() - cpu_start);
        wall.push_back(wall_seconds() - wall_start);
    }
    app::launcher().poll_timer->stop();

    std::vector<double> peer;
    for (int i = 0; i < 30; ++i) {
        const double start = wall_seconds();
        if (std::system("ps -e > /dev/null") != 0) {
            break;
        }
        peer.push_back(wall_seconds() - start);
    }

    std::printf("poll pass, 200 stored saves, 50 installed versions, %d passes\n", passes);
    std::printf("  CPU per pass:  median %.3f ms, mean %.3f ms\n", median(cpu) * 1e3, [&] {
        double s = 0;
        for (double v : cpu) s += v;
        return s / cpu.size();
    }() * 1e3);
    std::printf("  wall per pass: median %.3f ms\n", median(wall) * 1e3);
    if (!peer.empty()) {
        std::printf("  peer: one \"ps -e\" through the shell (wall): median %.3f ms\n",
                    median(peer) * 1e3);
    }
    std::printf("  summary label: %s\n",
                launcher().label_winmenu_save_time->text().toStdString().c_str());
    reset_launcher();
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(top);
    return 0;
}
