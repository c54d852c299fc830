#include "ui/run.h"

#include <QApplication>
#include <memory>

#include "app/startup.h"
#include "ui/caret_blink.h"
#include "ui/qt_frontend.h"

namespace ui {

int run_launcher(int argc, char** argv) {
    std::unique_ptr<QApplication> application;
    return app::run_launcher([&]() -> std::unique_ptr<app::Frontend> {
        application = std::make_unique<QApplication>(argc, argv);
        // The program ends through quit_app only, never because some window
        // (a dialog, a toast) happened to be the last one open.
        QApplication::setQuitOnLastWindowClosed(false);
        stop_caret_blink_when_idle(*application);
        return std::make_unique<QtFrontend>();
    });
}

}  // namespace ui
