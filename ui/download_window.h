// The install as the user sees it: the download window (win_download) and
// the worker thread that fills it. Everything here runs on the GUI thread;
// the worker's reports are handed over to it.
#pragma once

struct InstallSettings;
class QComboBox;
class QLineEdit;
class QWidget;

// Reads the new-version dialog's name field and tag box. When both pass
// the name rule and no install is running, closes the dialog, opens
// win_download and hands the install to a worker thread; otherwise logs why
// and leaves the dialog open. win_download's close button runs quit_app
// while the install runs; after a failure, which the window then shows, it
// closes only the window.
void start_win_download(QWidget* dialog, const QLineEdit* name_field, const QComboBox* tag_box);

// The settings later installs use; the launcher keeps the built-in ones.
void use_install_settings(const InstallSettings& settings);

// Whether an install's worker is still at work.
bool install_in_progress();

// Cancels a running install and waits for its thread; nothing it reported
// reaches a window afterwards. Runs when the application quits and when
// win_download is destroyed with the install still running.
void stop_install();
