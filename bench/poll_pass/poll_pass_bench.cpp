// CPU and wall time of one poll pass with 200 stored saves (each with a
// summary) and 50 installed versions, and again with 2000 and 200, on the
// offscreen platform, against the goals of 0.5 ms and 3 ms of CPU. For
// comparison it times the peer way of reading the task list: running
// "ps -e" through the shell, as the pass would with a task-list command.
// It times the task list alone against the other ways of reading the
// processes' names, measured in the same run: the task list as it was
// before (every user process's stat), bare scans of stat, comm and status,
// comm kept open from one scan to the next, and every entry's stat. Then it
// starts 500 more processes (process_crowd, beside this program), as on a
// desktop, and measures the pass and the task list again.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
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
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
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

// The /proc entries of the machine's processes, and which of them are user
// processes (the task list leaves the kernel's own threads out).
struct ProcEntry {
    pid_t pid;
    ino_t inode;
};

bool is_pid(const char* name) { return name[0] >= '1' && name[0] <= '9'; }

unsigned long stat_flags(const std::string& stat) {
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 7 && fields >> field; ++i) {
    }
    return std::strtoul(field.c_str(), nullptr, 10);
}

std::string read_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

std::vector<pid_t> user_processes(std::size_t& all) {
    std::vector<pid_t> users;
    all = 0;
    DIR* folder = ::opendir("/proc");
    while (const dirent* entry = ::readdir(folder)) {
        if (!is_pid(entry->d_name)) {
            continue;
        }
        ++all;
        const std::string stat = read_text(std::string("/proc/") + entry->d_name + "/stat");
        if (!stat.empty() && (stat_flags(stat) & 0x00200000) == 0) {
            users.push_back(std::atoi(entry->d_name));
        }
    }
    ::closedir(folder);
    std::sort(users.begin(), users.end());
    return users;
}

// The task list as it was before it read comm (up to 0ccc877): the stat of
// every entry not known as a kernel thread, on every listing.
class StatTaskList {
public:
    std::string list() {
        std::string text;
        std::vector<ProcEntry> threads;
        DIR* folder = ::opendir("/proc");
        while (const dirent* entry = ::readdir(folder)) {
            char* end = nullptr;
            const long number = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || number <= 0) {
                continue;
            }
            const ProcEntry seen{static_cast<pid_t>(number), entry->d_ino};
            if (seen.inode != 0 && std::binary_search(known_.begin(), known_.end(), seen, before)) {
                threads.push_back(seen);
                continue;
            }
            char path[300];
            std::snprintf(path, sizeof path, "%s/stat", entry->d_name);
            const int file = ::openat(::dirfd(folder), path, O_RDONLY | O_CLOEXEC);
            if (file < 0) {
                continue;
            }
            char buffer[512];
            const ssize_t got = ::read(file, buffer, sizeof buffer - 1);
            ::close(file);
            if (got <= 0) {
                continue;
            }
            buffer[got] = '\0';
            const std::string_view stat(buffer, static_cast<std::size_t>(got));
            const std::size_t open = stat.find('(');
            const std::size_t close = stat.rfind(')');
            if (open == std::string_view::npos || close == std::string_view::npos ||
                close + 2 >= stat.size()) {
                continue;
            }
            const char state = stat[close + 2];
            const char* field = buffer + close + 3;
            for (int skipped = 0; skipped < 5 && *field != '\0'; ++skipped) {
                char* after = nullptr;
                std::strtol(field, &after, 10);
                field = after;
            }
            if ((std::strtoul(field, nullptr, 10) & 0x00200000) != 0) {
                threads.push_back(seen);
            } else if (state != 'Z' && state != 'X' && state != 'x') {
                text += std::string(stat.substr(open + 1, close - open - 1));
                text += '\n';
            }
        }
        ::closedir(folder);
        std::sort(threads.begin(), threads.end(), before);
        known_.swap(threads);
        return text;
    }

private:
    static bool before(const ProcEntry& left, const ProcEntry& right) {
        return left.pid != right.pid ? left.pid < right.pid : left.inode < right.inode;
    }
    std::vector<ProcEntry> known_;
};

// A bare scan: readdir, then the one file of each user process, opened, read
// `bytes` at most, closed; nothing parsed or kept. Returns the bytes read.
std::size_t bare_scan(const std::vector<pid_t>& users, const char* file, std::size_t bytes) {
    std::size_t total = 0;
    DIR* folder = ::opendir("/proc");
    char buffer[4096];
    while (const dirent* entry = ::readdir(folder)) {
        if (!is_pid(entry->d_name) ||
            !std::binary_search(users.begin(), users.end(), std::atoi(entry->d_name))) {
            continue;
        }
        char path[300];
        std::snprintf(path, sizeof path, "%s/%s", entry->d_name, file);
        const int descriptor = ::openat(::dirfd(folder), path, O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            continue;
        }
        const ssize_t got = ::read(descriptor, buffer, bytes);
        total += got > 0 ? static_cast<std::size_t>(got) : 0;
        ::close(descriptor);
    }
    ::closedir(folder);
    return total;
}

// The same with each user process's comm kept open from one scan to the
// next and read again from its start: readdir, then one pread a process.
std::size_t held_comm_scan(const std::vector<int>& descriptors) {
    std::size_t total = 0;
    DIR* folder = ::opendir("/proc");
    while (::readdir(folder) != nullptr) {
    }
    ::closedir(folder);
    char buffer[64];
    for (const int descriptor : descriptors) {
        const ssize_t got = ::pread(descriptor, buffer, sizeof buffer, 0);
        total += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    return total;
}

// Reads /proc/<pid>/stat of every /proc entry, kernel threads included, as
// the task list did before it left them out.
std::size_t read_every_stat() {
    std::size_t bytes = 0;
    DIR* folder = ::opendir("/proc");
    while (const dirent* entry = ::readdir(folder)) {
        if (!is_pid(entry->d_name)) {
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

// The task list alone against the other ways of reading the process names,
// each timed once per round, round after round, so that they share the
// machine's ups and downs.
void measure_task_list(int rounds) {
    std::size_t all = 0;
    const std::vector<pid_t> users = user_processes(all);
    std::vector<int> held;
    for (const pid_t pid : users) {
        const int descriptor =
            ::open(("/proc/" + std::to_string(pid) + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor >= 0) {
            held.push_back(descriptor);
        }
    }
    StatTaskList stat_task_list;
    struct Way {
        const char* name;
        std::function<std::size_t()> run;
        std::vector<double> cpu;
    };
    std::vector<Way> ways = {
        {"task list", [] { return platform::task_list().value_or("").size(); }, {}},
        {"task list before (stat)", [&] { return stat_task_list.list().size(); }, {}},
        {"bare scan: stat", [&] { return bare_scan(users, "stat", 512); }, {}},
        {"bare scan: stat, 64 bytes", [&] { return bare_scan(users, "stat", 64); }, {}},
        {"bare scan: comm", [&] { return bare_scan(users, "comm", 64); }, {}},
        {"bare scan: status", [&] { return bare_scan(users, "status", 4096); }, {}},
        {"comm kept open, pread", [&] { return held_comm_scan(held); }, {}},
        {"stat of every entry", [] { return read_every_stat(); }, {}},
    };
    std::size_t seen = 0;
    for (int round = 0; round < rounds; ++round) {
        for (Way& way : ways) {
            const double start = cpu_seconds();
            seen += way.run();
            way.cpu.push_back(cpu_seconds() - start);
        }
    }
    for (const int descriptor : held) {
        ::close(descriptor);
    }
    const double listing = median(ways[0].cpu);
    double cheapest = 0;
    const char* cheapest_name = "";
    std::printf("task list, %zu processes in /proc, %zu of them user processes, %d rounds:\n", all,
                users.size(), rounds);
    for (Way& way : ways) {
        const double cpu = median(way.cpu);
        std::printf("  %-27s %.3f ms, %.2f us a user process, %.2f x the task list\n", way.name,
                    cpu * 1e3, cpu * 1e6 / static_cast<double>(users.size()), cpu / listing);
        if (std::string_view(way.name).starts_with("bare scan") &&
            (cheapest == 0 || cpu < cheapest)) {
            cheapest = cpu;
            cheapest_name = way.name;
        }
    }
    std::printf("  task list: %.2f x the cheapest bare scan (%s), %.2f x the task list before\n",
                listing / cheapest, cheapest_name, listing / median(ways[1].cpu));
    if (seen == 0) {
        std::printf("  (nothing read)\n");
    }
}

// Starts bench/poll_pass's process_crowd beside this program; it stays until
// its input is closed.
struct Crowd {
    pid_t pid = -1;
    int input = -1;
};

Crowd start_crowd(int count) {
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "process_crowd";
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const std::string count_text = std::to_string(count);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        ::execl(program.c_str(), program.c_str(), count_text.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    char line[128] = {};
    const ssize_t got = ::read(output[0], line, sizeof line - 1);
    ::close(output[0]);
    if (child < 0 || got <= 0) {
        std::fprintf(stderr, "%s did not start\n", program.c_str());
        std::exit(1);
    }
    std::printf("process_crowd %d: %s", count, line);
    return Crowd{child, input[1]};
}

void stop_crowd(const Crowd& crowd) {
    ::close(crowd.input);
    ::waitpid(crowd.pid, nullptr, 0);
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
    double first_pass_cpu = 0;
    for (const auto& size : sizes) {
        const Figures figures = measure(top, size.saves, size.versions, passes);
        if (first_pass_cpu == 0) {
            first_pass_cpu = figures.cpu_median;
        }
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

    constexpr int rounds = 200;
    measure_task_list(rounds);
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

    // A desktop's process list: 500 more processes, some with long names,
    // some zombies; then the pass and the task list again.
    if (argc != 3) {
        constexpr int crowd_size = 500;
        const Crowd crowd = start_crowd(crowd_size);
        const Figures figures = measure(top, 200, 50, passes);
        std::printf("poll pass beside the crowd, 200 stored saves, 50 installed versions:\n");
        std::printf(
            "  CPU per pass:  median %.3f ms, mean %.3f ms; %.3f ms without the crowd, "
            "%.2f us more for each of its processes\n",
            figures.cpu_median * 1e3, figures.cpu_mean * 1e3, first_pass_cpu * 1e3,
            (figures.cpu_median - first_pass_cpu) * 1e6 / crowd_size);
        std::printf("  wall per pass: median %.3f ms\n", figures.wall_median * 1e3);
        measure_task_list(rounds);
        stop_crowd(crowd);
    }
    fs::remove_all(top);
    return 0;
}
