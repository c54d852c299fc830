// One poll pass of Fennowick.exe under Wine, passes run back to back on the
// main window (the Win32 frontend, on the Xvfb screen idle_wine.py gives it),
// in the launcher folder it is started in: CPU time per pass, and of the
// task list alone, whose difference is the pass's own work, against the
// goal of 1 ms. Like bench/poll_pass for the Linux build, once with the
// Saves box on a stored save with a summary ("save 123") and once on the
// box's first text ("Save", which names no stored save), as the idle
// program shows it. CPU times are the calling thread's, from the kernel
// under Wine (platform/step_probe_clock.h).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/launcher.h"
#include "app/main_window.h"
#include "app/poll.h"
#include "app/startup.h"
#include "app/widget_names.h"
#include "platform/platform.h"
#include "platform/step_probe_clock.h"
#include "ui/win32/win32_frontend.h"

namespace {

double median_us(std::vector<long long> nanoseconds) {
    std::sort(nanoseconds.begin(), nanoseconds.end());
    return static_cast<double>(nanoseconds[nanoseconds.size() / 2]) / 1e3;
}

}  // namespace

// "pass_bench N" runs N passes per case instead of 200 (for a profiler).
int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    ui::win32::Win32Frontend frontend;
    if (auto started = app::start_up(frontend); !started) {
        std::fprintf(stderr, "start-up failed: %s\n", started.error().message.c_str());
        return 1;
    }
    app::start_win_menu();
    const auto stop_timer = [&] {
        frontend.cancel_timer(app::launcher().poll_timer);
        app::launcher().poll_timer = 0;
        frontend.process_pending_messages();
    };
    stop_timer();
    HWND saves_box = frontend.widget(app::menu_widget(app::names::combobox_winmenu_saveslist));

    std::vector<long long> task_list;
    for (int i = 0; i < passes; ++i) {
        const long long start = platform::probe::thread_cpu_ns();
        (void)platform::task_list();
        task_list.push_back(platform::probe::thread_cpu_ns() - start);
    }
    const double task_list_us = median_us(task_list);
    std::printf("task list alone (tasklist through the shell): median %.0f us of CPU\n",
                task_list_us);
    for (const wchar_t* chosen : {L"save 123", L"Save"}) {
        ::SetWindowTextW(saves_box, chosen);
        std::vector<long long> cpu;
        for (int i = 0; i < passes + 5; ++i) {
            const long long start = platform::probe::thread_cpu_ns();
            app::main_update();
            const long long used = platform::probe::thread_cpu_ns() - start;
            stop_timer();
            if (i >= 5) {
                cpu.push_back(used);
            }
        }
        const double pass_us = median_us(cpu);
        std::printf(
            "pass, Saves box on \"%ls\": median %.0f us of CPU; its own work apart from "
            "the task list %.0f us (goal: 1000 us or less)\n",
            chosen, pass_us, pass_us - task_list_us);
    }
    app::stop_poll();
    app::reset_launcher();
    return 0;
}
