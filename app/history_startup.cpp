/*
 * Starts the history program. start_history fills the shared HistoryWindow with the frontend, the
 * screen size and the resolved folders, then opens the window. run_history owns the frontend for
 * the program's whole life. It resets the window state on both exit paths before the frontend is
 * destroyed, so the reset's cancel_timer still reaches a live frontend.
 */
#include "app/history_startup.h"

#include <memory>

#include "app/history_window.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/log.h"
#include "core/utf8_path.h"

namespace app {

core::Result<void> start_history(Frontend& frontend) {
    HistoryWindow& window = history_window();
    // Set first, because the failure path below resets the window, and the reset uses this
    // pointer.
    window.frontend = &frontend;
    const Size screen = frontend.screen_size();
    window.screen_width = screen.width;
    window.screen_height = screen.height;
    auto folders = core::resolve_folders();
    if (!folders) {
        return std::unexpected(folders.error());
    }
    window.folders = *folders;
    core::log_line("historique de " + core::utf8_from_path(core::history_folder(window.folders)));
    open_win_history();
    return {};
}

int run_history(const FrontendMaker& make_frontend) {
    const std::unique_ptr<Frontend> frontend = make_frontend();
    if (auto started = start_history(*frontend); !started) {
        core::log_failure("start-up", started.error());
        reset_history_window();
        return 1;
    }
    // This returns only after quit; the reset follows while the frontend is still alive.
    const int code = frontend->run_event_loop();
    reset_history_window();
    return code;
}

}  // namespace app
