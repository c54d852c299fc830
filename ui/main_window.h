// The main window and the way the program ends.
#pragma once

class QWidget;

// Destroys the splash, builds win_menu with its widgets and starts the poll.
void start_win_menu();

// Logs "Fermeture en cours..", destroys the root window (every window
// closes) and leaves the event loop. Bound to the close button of the main
// window and of the download window.
void quit_app();

// Makes closing `window` (its close button) run quit_app.
void quit_on_close(QWidget* window);
