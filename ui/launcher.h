// The program-wide values of the launcher: computed once at start, and the
// widgets that functions other than their builder read. One instance, GUI
// thread only (Folders may be read from any thread once start-up is done).
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <string_view>

#include "core/folders.h"
#include "core/save_watch.h"

// What the start button does when pressed; the poll pass switches it.
enum class StartAction { run, kill };

struct Launcher {
    Folders folders;
    SaveWatch watch;
    int screen_width = 0;
    int screen_height = 0;

    // Hidden and never shown; owns every window, so deleting it closes them all.
    QPointer<QWidget> root;
    QPointer<QWidget> win_loading;
    QPointer<QWidget> win_menu;
    QPointer<QComboBox> combobox_winmenu_versionslist;
    QPointer<QComboBox> combobox_winmenu_saveslist;

    // Built by start_win_menu and handed to the poll pass.
    QPointer<QPushButton> button_winmenu_start;
    QPointer<QLabel> label_winmenu_save_name;
    QPointer<QLabel> label_winmenu_save_lv;
    QPointer<QLabel> label_winmenu_save_time;
    StartAction start_action = StartAction::run;

    // The poll's one schedule: a single-shot timer restarted at the end of
    // every pass, so there is never a second rhythm.
    QPointer<QTimer> poll_timer;
    bool pass_running = false;
    bool refresh_requested = false;
    long long passes = 0;  // passes run so far (tests, bench)
};

Launcher& launcher();

// Destroys the root window (and with it every window) and forgets every
// value, so a test can build the launcher again.
void reset_launcher();

// A data file of the launcher folder (the splash, the sounds).
std::filesystem::path launcher_file(std::string_view name);
