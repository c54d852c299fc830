#include "ui/run.h"

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/history_startup.h"
#include "app/startup.h"
#include "core/log.h"
#include "ui/caret_blink.h"
#include "ui/qt_frontend.h"
#include "ui/qt_platform.h"

namespace ui {

namespace {

// The application as both programs want it, handed to `run` as the
// frontend's maker: `run` is app::run_launcher or app::run_history.
int run_on_qt(int argc, char** argv, int (*run)(const app::FrontendMaker&)) {
    // Qt keeps the argument count and list for the application's lifetime,
    // so they are made before it.
    std::string platform_option = "-platform";
    std::string platform_name;
    std::vector<char*> arguments(argv, argv + argc);
    int argument_count = argc;
    std::unique_ptr<QApplication> application;
    return run([&]() -> std::unique_ptr<app::Frontend> {
        auto platform = platform_to_ask_for(argc, argv, process_environment);
        if (platform && !arguments.empty()) {
            platform_name = std::move(*platform);
            // Right after the program's name, ahead of the user's own
            // arguments, so that none of them can take it for its value.
            arguments.insert(arguments.begin() + 1, {platform_option.data(), platform_name.data()});
        }
        argument_count = static_cast<int>(arguments.size());
        arguments.push_back(nullptr);
        application = std::make_unique<QApplication>(argument_count, arguments.data());
        if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland"))) {
            core::log_line("wayland: window places are up to the compositor");
        }
        // The program ends through its quit action only (quit_app,
        // quit_history), never because some window (a dialog, a toast)
        // happened to be the last one open.
        QApplication::setQuitOnLastWindowClosed(false);
        stop_caret_blink_when_idle(*application);
        return std::make_unique<QtFrontend>();
    });
}

}  // namespace

int run_launcher(int argc, char** argv) { return run_on_qt(argc, argv, app::run_launcher); }

int run_history(int argc, char** argv) { return run_on_qt(argc, argv, app::run_history); }

}  // namespace ui
