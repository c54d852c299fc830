// Shared pieces of the UI suites: the launcher's world on the Qt frontend,
// and ways to find and drive its widgets.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/frontend.h"
#include "tests/fixtures/launcher_world.h"
#include "tests/fixtures/test_support.h"
#include "ui/qt_frontend.h"

class QComboBox;

// The launcher's world (tests/fixtures/launcher_world.h) on the Qt
// frontend, with a loading.png of position_image(40, 20).
class QtWorld : public LauncherWorld {
public:
    QtWorld();
    // Ends the world, then lets Qt delete what its windows left for later.
    ~QtWorld();
    QtWorld(const QtWorld&) = delete;
    QtWorld& operator=(const QtWorld&) = delete;

    // The world's frontend, as the Qt one it is.
    ui::QtFrontend& frontend() { return static_cast<ui::QtFrontend&>(LauncherWorld::frontend()); }
};

// The Qt side of the launcher the current QtWorld runs: its hidden
// root, a window by its handle, and the main window's widgets. Null where
// there is none (before start-up, after quit).
QWidget* ui_root();
QWidget* window_of(app::WindowId window);
QWidget* win_loading();
QWidget* win_menu();
QComboBox* saves_box();
QComboBox* versions_box();
// Stops the poll's periodic schedule, so that a test runs each pass itself.
void stop_poll_timer();

// One poll pass of the current world, with the periodic schedule stopped
// afterwards.
void run_pass();
// The launcher's work asked for so far run and heard back.
void settle_work();

// The widget of the launcher with this objectName (QFAIL when absent is the
// caller's affair: returns nullptr).
template <typename T = QWidget>
T* find_widget(const char* object_name);

QWidget* find_any_widget(const QString& object_name);

template <typename T>
T* find_widget(const char* object_name) {
    return qobject_cast<T*>(find_any_widget(QString::fromLatin1(object_name)));
}

// The windows of the launcher currently open (children of the root that
// are windows and not hidden), by objectName.
std::vector<QWidget*> open_windows(const QString& object_name);

// A PNG whose every pixel tells its own position: red = x, green = y.
QImage position_image(int width, int height);
