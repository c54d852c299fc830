#include "tests/ui/ui_test_support.h"

#include <QApplication>
#include <QBuffer>

#include <QComboBox>
#include "core/folders.h"
#include "platform/platform.h"

#include "app/downloads.h"
#include "app/launcher.h"
#include "app/main_window.h"
#include "app/poll.h"
#include "app/startup.h"

namespace {

LauncherWorld* current_world = nullptr;

}  // namespace

LauncherWorld::LauncherWorld()
    : launcher_dir_(temp_.path() / "launcher"),
      previous_dir_(std::filesystem::current_path()),
      previous_prefix_(qgetenv("WINEPREFIX")) {
    std::filesystem::create_directories(launcher_dir_);
    qputenv("WINEPREFIX", (temp_.path() / "wine").string().c_str());
    std::filesystem::current_path(launcher_dir_);
    frontend_ = std::make_unique<ui::QtFrontend>();
    current_world = this;

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    position_image(40, 20).save(&buffer, "PNG");
    write_file(launcher_dir_ / "loading.png", std::string_view(png.constData(), png.size()));
}

LauncherWorld::~LauncherWorld() {
    app::stop_every_install();
    app::reset_launcher();
    frontend_.reset();
    current_world = nullptr;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::filesystem::current_path(previous_dir_);
    qputenv("WINEPREFIX", previous_prefix_);
}

std::filesystem::path LauncherWorld::live_dir() const {
    const auto account = platform::account_name();
    return platform::live_save_folder(account ? *account : std::string("root"));
}

bool LauncherWorld::start_up() { return app::start_up(*frontend_).has_value(); }

bool LauncherWorld::open_main_window() {
    if (!start_up()) {
        return false;
    }
    app::start_win_menu();
    stop_poll_timer();
    return win_menu() != nullptr;
}

void stop_poll_timer() {
    app::Launcher& state = app::launcher();
    if (state.frontend != nullptr) {
        state.frontend->cancel_timer(state.poll_timer);
    }
    state.poll_timer = 0;
}

void run_pass() {
    app::main_update();
    stop_poll_timer();
}

QWidget* ui_root() { return current_world != nullptr ? current_world->frontend().root() : nullptr; }

QWidget* window_of(app::WindowId window) {
    return current_world != nullptr ? current_world->frontend().window(window) : nullptr;
}

QWidget* win_loading() { return window_of(app::launcher().win_loading); }
QWidget* win_menu() { return window_of(app::launcher().win_menu); }

QComboBox* saves_box() {
    return current_world == nullptr ? nullptr
                                    : qobject_cast<QComboBox*>(current_world->frontend().widget(
                                          app::menu_widget("combobox_winmenu_saveslist")));
}

QComboBox* versions_box() {
    return current_world == nullptr ? nullptr
                                    : qobject_cast<QComboBox*>(current_world->frontend().widget(
                                          app::menu_widget("combobox_winmenu_versionslist")));
}

QWidget* find_any_widget(const QString& object_name) {
    QWidget* root = ui_root();
    if (root == nullptr) {
        return nullptr;
    }
    if (root->objectName() == object_name) {
        return root;
    }
    return root->findChild<QWidget*>(object_name);
}

std::vector<QWidget*> open_windows(const QString& object_name) {
    std::vector<QWidget*> windows;
    QWidget* root = ui_root();
    if (root == nullptr) {
        return windows;
    }
    for (QWidget* widget : root->findChildren<QWidget*>(object_name)) {
        if (widget->isWindow() && widget->isVisible()) {
            windows.push_back(widget);
        }
    }
    return windows;
}

QImage position_image(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y, qRgb(x, y, 0));
        }
    }
    return image;
}
