// Shared pieces of the UI suites: a world of its own for the launcher (a
// temporary launcher folder that is the working directory, and a Wine
// prefix holding the live save folder) and ways to build and drive it.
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
#include "tests/fixtures/test_support.h"
#include "ui/qt_frontend.h"

class QComboBox;

class LauncherWorld {
public:
    // Makes the folders, points the working directory and WINEPREFIX at
    // them and puts a small loading.png into the launcher folder.
    LauncherWorld();
    // Destroys every window of the launcher and restores the working
    // directory.
    ~LauncherWorld();
    LauncherWorld(const LauncherWorld&) = delete;
    LauncherWorld& operator=(const LauncherWorld&) = delete;

    const std::filesystem::path& launcher_dir() const { return launcher_dir_; }
    std::filesystem::path saves_dir() const { return launcher_dir_ / "saves"; }
    std::filesystem::path versions_dir() const { return launcher_dir_ / "versions"; }
    // The live save folder, as the launcher resolves it for this process.
    std::filesystem::path live_dir() const;

    // Runs the start-up sequence (without the event loop); QFAIL-style
    // checks are up to the caller. Returns whether it succeeded.
    bool start_up();
    // start_up, then the main window at once instead of after the splash,
    // with the periodic schedule stopped so that the test runs each pass
    // itself with run_pass().
    bool open_main_window();

    std::vector<std::string> log_lines() const { return log_.lines(); }
    void clear_log() { log_.clear(); }

    ui::QtFrontend& frontend() { return *frontend_; }

private:
    TempDir temp_;
    std::filesystem::path launcher_dir_;
    std::filesystem::path previous_dir_;
    QByteArray previous_prefix_;
    LogCapture log_;
    std::unique_ptr<ui::QtFrontend> frontend_;
};

// The Qt side of the launcher the current LauncherWorld runs: its hidden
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

// One poll pass, with the periodic schedule stopped afterwards.
void run_pass();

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
