/*
 * Holds a pointer to the most recently built QtWorld, so free functions can reach its Qt frontend;
 * each one returns null or empty, or does nothing, when there is no world. QtWorld gives
 * LauncherWorld the Qt frontend and a 40x20 position image encoded as PNG for loading.png. Its
 * pump_events handles Qt events for at most 20 ms per call. Its destructor ends the world, clears
 * the pointer and flushes deferred deletes.
 */
#include "tests/ui/ui_test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <memory>
#include <string>

#include "app/launcher.h"
#include "app/widget_names.h"

namespace {

// Set by each constructor and cleared by any destructor; the helpers below read only this.
QtWorld* current_world = nullptr;

std::string png_of(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::string(png.constData(), static_cast<std::size_t>(png.size()));
}

}  // namespace

QtWorld::QtWorld()
    : LauncherWorld(std::make_unique<ui::QtFrontend>(), png_of(position_image(40, 20))) {
    current_world = this;
    pump_events = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
}

QtWorld::~QtWorld() {
    end();
    current_world = nullptr;
    // Deletes the windows queued with deleteLater, so ui_root() finds none afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void stop_poll_timer() {
    if (current_world != nullptr) {
        current_world->stop_poll_timer();
    }
}

void settle_work() {
    if (current_world != nullptr) {
        current_world->settle_work();
    }
}

void run_pass() {
    if (current_world != nullptr) {
        current_world->run_pass();
    }
}

QWidget* ui_root() { return current_world != nullptr ? current_world->frontend().root() : nullptr; }

QWidget* window_of(app::WindowId window) {
    return current_world != nullptr ? current_world->frontend().window(window) : nullptr;
}

QWidget* win_loading() { return window_of(app::launcher().win_loading); }
QWidget* win_menu() { return window_of(app::launcher().win_menu); }

QComboBox* saves_box() {
    return current_world == nullptr
               ? nullptr
               : qobject_cast<QComboBox*>(current_world->frontend().widget(
                     app::menu_widget(app::names::combobox_winmenu_saveslist)));
}

QComboBox* versions_box() {
    return current_world == nullptr
               ? nullptr
               : qobject_cast<QComboBox*>(current_world->frontend().widget(
                     app::menu_widget(app::names::combobox_winmenu_versionslist)));
}

QWidget* find_any_widget(const QString& object_name) {
    QWidget* root = ui_root();
    if (root == nullptr) {
        return nullptr;
    }
    // findChild searches only descendants, so the root is matched on its own here.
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
    // findChildren searches the whole tree; only visible top-level widgets are kept.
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
            // Red is x and green is y; qRgb keeps only the low 8 bits, so coordinates above 255
            // wrap.
            image.setPixel(x, y, qRgb(x, y, 0));
        }
    }
    return image;
}
