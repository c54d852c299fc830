#include "app/launcher.h"

#include <utility>

#include "core/log.h"
#include "core/utf8_path.h"

namespace app {

Launcher& launcher() {
    static Launcher instance;
    return instance;
}

Frontend& frontend() { return *launcher().frontend; }

void reset_launcher() {
    stop_poll();
    stop_every_install();
    launcher() = Launcher{};
}

WidgetRef menu_widget(std::string_view name) { return WidgetRef{launcher().win_menu, name}; }

void stop_poll() {
    Launcher& state = launcher();
    state.polling = false;
    if (state.frontend != nullptr) {
        frontend().cancel_timer(state.poll_timer);
    }
    state.poll_timer = 0;
}

void stop_every_install() {
    // Each job's destruction cancels it and joins its thread; the reports
    // still queued find no install and are dropped.
    std::vector<std::unique_ptr<Download>> stopping;
    stopping.swap(launcher().downloads);
    stopping.clear();
}

void quit_app() {
    core::log_line("Fermeture en cours..");
    stop_poll();
    // Joined before the windows go: no report of the worker can reach a
    // window that is being destroyed.
    stop_every_install();
    frontend().quit();
}

std::filesystem::path launcher_file(std::string_view name) {
    return launcher().folders.var_launcher_path / core::path_from_utf8(name);
}

Size screen_size() { return Size{launcher().screen_width, launcher().screen_height}; }

bool on_gui_thread() { return std::this_thread::get_id() == launcher().gui_thread; }

}  // namespace app
