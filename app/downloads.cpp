/*
 * Keeps the installs in launcher().downloads, each with a serial, its window id (0 once closed),
 * its failed mark and its job. The install worker never touches windows. report_to_gui builds
 * callbacks that post each report to the GUI thread, tagged with the serial. There a report runs
 * only while that serial is still in the list. forget_finished drops an entry whose window is
 * closed and whose job no longer runs; it runs at the start of each new install. Serials come from
 * a counter that only grows, so a report from a forgotten install is not matched to a later one.
 */
#include "app/downloads.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/guarded.h"
#include "app/launcher.h"
#include "app/placement.h"
#include "app/poll.h"
#include "app/widget_names.h"
#include "core/install/built_in_settings.h"
#include "core/install/install_job.h"
#include "core/log.h"

namespace app {

namespace {

constexpr Size window_size{500, 100};
constexpr int bar_length = 300;

// A linear search; nullptr means the install was forgotten, and its report is then dropped.
Download* find_download(int serial) {
    for (const auto& download : launcher().downloads) {
        if (download->serial == serial) {
            return download.get();
        }
    }
    return nullptr;
}

bool running(const Download& download) {
    // An entry with no job, as after a failed start, counts as not running.
    return download.job && core::install_running(*download.job);
}

// Forgets the installs whose window has gone and whose thread has ended.
void forget_finished() {
    std::erase_if(launcher().downloads, [](const std::unique_ptr<Download>& download) {
        return download->window == 0 && !running(*download);
    });
}

void close_download_window(int serial) {
    Download* download = find_download(serial);
    // A second close, or a report arriving after the window went, does nothing.
    if (download == nullptr || download->window == 0) {
        return;
    }
    frontend().close_window(download->window);
    // Setting 0 makes later progress reports skip this entry and lets forget_finished drop it once
    // its job ends.
    download->window = 0;
}

// The close button of one download window.
void close_button(int serial) {
    const Download* download = find_download(serial);
    // An unknown serial falls through to quit_app, the same as an install still running.
    if (download != nullptr && download->failed) {
        close_download_window(serial);
        return;
    }
    quit_app();
}

void show_progress(int serial, const core::DownloadProgress& progress) {
    const Download* download = find_download(serial);
    if (download == nullptr || download->window == 0) {
        return;
    }
    frontend().set_title(download->window, progress.title);
    frontend().set_progress({download->window, names::progressbar_windownload}, progress.bar);
}

void show_failure(int serial, const std::string& why) {
    Download* download = find_download(serial);
    if (download == nullptr) {
        return;
    }
    // The mark is set even when the window is already closed, so the entry's state stays true for
    // install_in_progress and forget_finished.
    download->failed = true;
    if (download->window == 0) {
        return;
    }
    frontend().set_title(download->window, "Chargement échoué");
    WidgetPlan label;
    label.kind = WidgetPlan::Kind::label;
    label.name = std::string(names::label_windownload_failure);
    label.text = why;
    // 500 - 20 = 480 pixels, so a long reason is cut short inside the window rather than widening
    // it.
    label.elide_to_width = window_size.width - 20;
    label.place = Placement::stack(5);
    frontend().add_widget(download->window, label);
}

WindowId open_win_download(int serial) {
    WindowPlan plan;
    plan.kind = WindowPlan::Kind::download;
    plan.name = std::string(names::win_download);
    plan.title = core::first_download_title;
    plan.geometry = centred_rect(screen_size(), window_size);
    // Close goes through close_button, so its effect depends on whether this install failed.
    plan.on_close = guarded("download window", [serial] { close_button(serial); });

    WidgetPlan bar;
    bar.kind = WidgetPlan::Kind::progress_bar;
    bar.name = std::string(names::progressbar_windownload);
    bar.fixed_width = bar_length;
    bar.place = Placement::stack_bottom(20);
    plan.widgets.push_back(std::move(bar));
    return frontend().open_window(plan);
}

// A report of install `serial`, run on the GUI thread if that install is
// still known; those of a stopped install are dropped.
template <typename Action>
void hand_to_gui(Frontend* screen, int serial, Action action) {
    // Whether the install is still known is checked when the posted action runs, not when it is
    // posted.
    screen->post([serial, action = std::move(action)] {
        if (find_download(serial) != nullptr) {
            run_guarded("install report", action);
        }
    });
}

core::InstallReport report_to_gui(int serial) {
    // The frontend is captured as a pointer, so worker threads call post on it without reaching
    // launcher state.
    Frontend* screen = &frontend();
    core::InstallReport report;
    report.progress = [screen, serial](const core::DownloadProgress& progress) {
        hand_to_gui(screen, serial, [serial, progress] { show_progress(serial, progress); });
    };
    report.close_window = [screen, serial] {
        hand_to_gui(screen, serial, [serial] { close_download_window(serial); });
    };
    report.failed = [screen, serial](const std::string& why) {
        hand_to_gui(screen, serial, [serial, why] { show_failure(serial, why); });
    };
    report.refresh = [screen, serial] {
        hand_to_gui(screen, serial, [] { request_refresh_pass(); });
    };
    return report;
}

}  // namespace

void use_install_settings(const core::InstallSettings& settings) {
    launcher().install_settings = settings;
}

bool install_in_progress() {
    return std::ranges::any_of(launcher().downloads,
                               [](const auto& download) { return running(*download); });
}

void start_win_download(WindowId dialog) {
    const core::InstallRequest request{
        frontend().text({dialog, names::combobox_winnewversion_version}),
        frontend().text({dialog, names::Entry_winnewversion_name})};
    // Only one install runs at a time; the dialog stays open so the user can try again.
    if (install_in_progress()) {
        core::log_line("install refused: another install is still running");
        return;
    }
    if (auto checked = core::check_install_request(request); !checked) {
        core::log_failure("install", checked.error());
        return;
    }
    // The dialog closes only after both checks pass.
    frontend().close_window(dialog);

    Launcher& state = launcher();
    // Built-in settings are filled in lazily, unless use_install_settings gave others earlier.
    if (!state.install_settings) {
        state.install_settings = core::built_in_install_settings();
    }
    forget_finished();
    auto download = std::make_unique<Download>();
    // Pre-increment, so the first install gets serial 1.
    download->serial = ++state.last_download_serial;
    download->window = open_win_download(download->serial);
    // The reference stays valid after the move because the Download lives behind its unique_ptr.
    Download& started = *download;
    state.downloads.push_back(std::move(download));
    auto job = core::start_install(state.folders, request, *state.install_settings,
                                   report_to_gui(started.serial));
    if (!job) {
        core::log_failure("install", job.error());
        // The failure appears in the new window; its close button then closes only that window.
        show_failure(started.serial, job.error().message);
        return;
    }
    started.job = std::move(*job);
}

}  // namespace app
