#include "app/launcher.h"

#include <memory>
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

void queue_work(std::string what, TaskBegin begin) {
    queue_task(launcher().work, frontend(), std::move(what), std::move(begin));
}

void continue_work(WorkStep step) { continue_task(launcher().work, std::move(step)); }

void queue_store_action(std::string what,
                        std::function<core::Result<void>(const core::Folders&)> act,
                        std::function<void()> succeeded) {
    queue_work(what,
               [what, act = std::move(act),
                succeeded = std::move(succeeded)]() -> std::optional<WorkStep> {
                   auto done = std::make_shared<bool>(false);
                   return WorkStep{[what, folders = launcher().folders, act, done] {
                                       auto result = act(folders);
                                       if (!result) {
                                           core::log_failure(what, result.error());
                                       }
                                       *done = result.has_value();
                                   },
                                   [done, succeeded] {
                                       if (*done && succeeded) {
                                           succeeded();
                                       }
                                   }};
               });
}

void quit_app() {
    Launcher& state = launcher();
    if (state.work.closed) {
        return;  // already closing: the first close ends the program
    }
    stop_poll();
    // Last in the queue: what was asked for before it (a save-back under
    // way) runs first, and its lines come before this one, as they would
    // if the window had waited for it.
    queue_work("quit_app", []() -> std::optional<WorkStep> {
        core::log_line("Fermeture en cours..");
        launcher().work.closed = true;
        // Joined before the windows go: no report of the worker can reach a
        // window that is being destroyed.
        stop_every_install();
        frontend().quit();
        return std::nullopt;
    });
    launcher().work.closed = true;
}

std::filesystem::path launcher_file(std::string_view name) {
    return launcher().folders.var_launcher_path / core::path_from_utf8(name);
}

Size screen_size() { return Size{launcher().screen_width, launcher().screen_height}; }

bool on_gui_thread() { return std::this_thread::get_id() == launcher().gui_thread; }

}  // namespace app
