/*
 * Resolves and checks the folders, opens the splash and schedules the main window, recording each
 * result in the shared launcher() state: frontend, GUI thread id, screen size, folders, watch,
 * splash window and timer. run_launcher wraps this with making the frontend, running the event
 * loop, stopping installs and resetting that state. A start_up failure comes back as an error that
 * run_launcher logs before resetting and returning 1. The splash plan is built first but opened
 * only after every check and the image load succeed, so a failure on the way opens no window.
 */
#include "app/startup.h"

#include "app/guarded.h"
#include "app/launcher.h"
#include "app/main_window.h"
#include "app/placement.h"
#include "app/widget_names.h"
#include "core/folders.h"
#include "core/history.h"
#include "core/log.h"
#include "core/save_watch.h"
#include "core/utf8_path.h"
#include "core/verification.h"
#include "core/whole_file.h"

namespace app {

namespace {

constexpr int splash_ms = 5000;
constexpr Size splash_size{400, 200};

// A read failure passes through with its own error unchanged; a file that reads but does not
// decode gets an error of its own naming the path.
core::Result<Pixels> load_splash_image(Frontend& frontend, const std::filesystem::path& path) {
    auto bytes = core::read_whole_file(path);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    auto image = frontend.decode_png(*bytes);
    if (!image) {
        return core::fail("not a readable PNG image: " + core::utf8_from_path(path));
    }
    return image;
}

}  // namespace

// For a 10×6 image the result is 3×2, and result pixel (2,1) takes source pixel (8,4) at index
// 4*4*10 + 2*4 = 168; the last source index used, 4*(ceil(w/4)-1), is always at most w-1, so no
// row is overrun. An empty image gives an empty result.
Pixels shrink_by_four(const Pixels& image) {
    Pixels result;
    result.width = (image.width + 3) / 4;
    result.height = (image.height + 3) / 4;
    result.argb.resize(static_cast<std::size_t>(result.width) *
                       static_cast<std::size_t>(result.height));
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) {
            result.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(result.width) +
                        static_cast<std::size_t>(x)] =
                image.argb[static_cast<std::size_t>(y) * 4 * static_cast<std::size_t>(image.width) +
                           static_cast<std::size_t>(x) * 4];
        }
    }
    return result;
}

core::Result<void> start_up(Frontend& frontend) {
    Launcher& state = launcher();
    state.frontend = &frontend;
    // run_launcher calls start_up and then the event loop on the same thread, so this id is that
    // loop's thread.
    state.gui_thread = std::this_thread::get_id();

    const Size screen = frontend.screen_size();
    state.screen_width = screen.width;
    state.screen_height = screen.height;

    WindowPlan win_loading;
    win_loading.kind = WindowPlan::Kind::loading;
    win_loading.name = std::string(names::win_loading);
    win_loading.title = "load";
    // 400×200 centred on the screen size read above.
    win_loading.geometry = centred_rect(screen, splash_size);
    win_loading.frameless = true;
    win_loading.background = "black";

    auto folders = core::resolve_folders();
    if (!folders) {
        return std::unexpected(folders.error());
    }
    state.folders = *folders;
    if (const auto line = core::live_save_folder_line(state.folders)) {
        core::log_line(*line);
    }
    if (auto checked = core::verification(state.folders); !checked) {
        return std::unexpected(checked.error());
    }
    core::log_line("end of verification");
    // Cut save-backs are finished before the live save's time is recorded, so the recorded time is
    // the one left after that recovery.
    core::finish_cut_save_backs(state.folders);
    core::record_last_time_save(state.watch, state.folders);

    auto image = load_splash_image(frontend, launcher_file(core::splash_file_name));
    if (!image) {
        return std::unexpected(image.error());
    }
    WidgetPlan picture;
    picture.kind = WidgetPlan::Kind::image;
    picture.name = std::string(names::label_winloading_image);
    // Only the quarter-size copy is kept; the decoded image goes when this function returns.
    picture.image = shrink_by_four(*image);
    picture.place = Placement::stack();
    win_loading.widgets.push_back(std::move(picture));
    state.win_loading = frontend.open_window(win_loading);

    // The timer's id stays in state.splash_timer.
    state.splash_timer = frontend.start_timer(splash_ms, guarded("start_win_menu", start_win_menu));
    return {};
}

int run_launcher(const FrontendMaker& make_frontend) {
    core::log_line("Creation du prossesus root");
    const std::unique_ptr<Frontend> frontend = make_frontend();
    // On failure the event loop never runs: the error is logged, the state reset, and 1 returned.
    if (auto started = start_up(*frontend); !started) {
        core::log_failure("start-up", started.error());
        reset_launcher();
        return 1;
    }
    const int code = frontend->run_event_loop();
    // The event loop may also end without quit_app (the system's session
    // ending): no install thread outlives the windows it reports to.
    stop_every_install();
    // Reached on every way out of the loop, after installs are stopped, so no install thread still
    // uses the state being reset.
    reset_launcher();
    return code;
}

}  // namespace app
