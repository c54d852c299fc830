// CPU time of the history window's passes over a history of N names with M
// states each (default 20 and 180, the most the rule keeps of a year of
// states), on a frontend that draws nothing: the passes as they run now
// (the chosen name's states every second pass, the names every twentieth)
// against the peer, every pass listing every name and the chosen name's
// states, measured in the same run. Portable: built for Linux and, with the
// Windows build, for Wine.
//   history_pass_bench [names] [states]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/frontend.h"
#include "app/history_startup.h"
#include "app/history_window.h"
#include "core/folders.h"
#include "core/history_states.h"
#include "core/log.h"
#include "platform/step_probe_clock.h"

namespace {

namespace fs = std::filesystem;

// Keeps the boxes' texts, which the passes read, and nothing else.
class NullFrontend final : public app::Frontend {
public:
    app::Size screen_size() override { return {800, 600}; }
    core::Result<app::Pixels> decode_png(std::string_view) override { return app::Pixels{}; }
    app::WindowId open_window(const app::WindowPlan& plan) override {
        for (const app::WidgetPlan& widget : plan.widgets) {
            texts_[widget.name] = widget.text;
        }
        return 1;
    }
    void close_window(app::WindowId) override {}
    void add_widget(app::WindowId, const app::WidgetPlan&) override {}
    void set_title(app::WindowId, std::string_view) override {}
    void set_text(app::WidgetRef widget, std::string_view text) override {
        texts_[std::string(widget.name)] = text;
    }
    void set_foreground(app::WidgetRef, std::string_view) override {}
    std::string text(app::WidgetRef widget) override { return texts_[std::string(widget.name)]; }
    bool checked(app::WidgetRef) override { return false; }
    void set_choices(app::WidgetRef, const std::vector<std::string>&) override {}
    void set_current_choice(app::WidgetRef, int) override {}
    void set_progress(app::WidgetRef, int) override {}
    app::TimerId start_timer(int, std::function<void()>) override { return 0; }
    void cancel_timer(app::TimerId) override {}
    void post(std::function<void()>) override {}
    // At once: the bench counts the pass's whole cost, wherever it runs.
    void run_work(std::function<void()> work, std::function<void()> reply) override {
        work();
        reply();
    }
    void play_cue(const std::filesystem::path&) override {}
    int run_event_loop() override { return 0; }
    void quit() override {}

private:
    std::map<std::string, std::string> texts_;
};

void make_history(const fs::path& launcher, int names, int states) {
    for (int name = 0; name < names; ++name) {
        const std::string save = "save " + std::to_string(name);
        fs::create_directories(launcher / "saves" / save);
        for (int state = 0; state < states; ++state) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "2026-%02d-%02d %02d-%02d-00", 1 + state / 28 % 12,
                          1 + state % 28, state % 24, state / 336);
            const fs::path entry = launcher / "history" / save / stamp;
            fs::create_directories(entry);
            std::ofstream(entry / "file0") << "progress";
            std::ofstream(entry / "undertale.ini")
                << "[General]\nName=\"Ann\"\nLove=\"1.000000\"\nTime=\"" << state << ".000000\"\n";
        }
    }
}

double milliseconds(long long nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    const int names = argc > 1 ? std::atoi(argv[1]) : 20;
    const int states = argc > 2 ? std::atoi(argv[2]) : 180;
    // A folder of its own, never one that was there before.
    const fs::path launcher = fs::temp_directory_path() / "fennowick-history-bench";
    if (!fs::create_directory(launcher)) {
        std::fprintf(stderr, "%s is there already: remove it first\n", launcher.string().c_str());
        return 1;
    }
    make_history(launcher, names, states);
    fs::current_path(launcher);
    core::set_log_sink([](std::string_view) {});
    NullFrontend frontend;
    if (!app::start_history(frontend)) {
        std::fprintf(stderr, "the history window did not start\n");
        return 1;
    }
    constexpr int passes = 200;
    long long start = platform::probe::process_cpu_ns();
    for (int pass = 0; pass < passes; ++pass) {
        app::history_pass();
    }
    const double now = milliseconds(platform::probe::process_cpu_ns() - start) / passes;

    const core::Folders& folders = app::history_window().folders;
    const std::string chosen = "save 0";
    start = platform::probe::process_cpu_ns();
    for (int pass = 0; pass < passes / 10; ++pass) {
        [[maybe_unused]] auto listed = core::list_history_names(folders);
        [[maybe_unused]] auto kept = core::list_history_states(folders, chosen);
    }
    const double peer = milliseconds(platform::probe::process_cpu_ns() - start) / (passes / 10);
    app::reset_history_window();
    std::printf("%d names of %d states, CPU (%s) a pass:\n", names, states,
                platform::probe::cpu_clock_name());
    std::printf("  the history window's pass          %8.3f ms, %5.2f %% of a core at 700 ms\n",
                now, now / 7.0);
    std::printf("  peer: every name listed each pass  %8.3f ms, %5.2f %% of a core at 700 ms\n",
                peer, peer / 7.0);
    std::printf("  ratio peer / pass                  %8.1f\n", peer / now);
    fs::current_path(launcher.parent_path());
    fs::remove_all(launcher);
    return 0;
}
