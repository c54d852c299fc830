// The install as the user sees it: the download windows and the worker
// thread that fills them. Everything here runs on the GUI thread; the
// worker's reports are handed over to it.
//
// Each download window knows its own install and whether that install
// failed. While its install runs, its close button runs quit_app; after a
// failure, which the window then shows, it closes only that window.
#pragma once

#include "app/frontend.h"
#include "core/install/install_settings.h"

namespace app {

// Reads the new-version dialog's name field and tag box. When both pass
// the name rule and no install is running, closes the dialog, opens a
// download window and hands the install to a worker thread; otherwise logs
// why and leaves the dialog open.
void start_win_download(WindowId dialog);

// The settings later installs use; the launcher keeps the built-in ones.
void use_install_settings(const core::InstallSettings& settings);

// Whether an install's worker is still at work.
bool install_in_progress();

}  // namespace app
