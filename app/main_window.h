// The main window and the way the program ends.
#pragma once

#include <string_view>

#include "app/frontend.h"

namespace app {

// Destroys the splash, builds win_menu with its widgets and starts the poll.
void start_win_menu();

// Logs "Fermeture en cours..", stops any install, destroys every window and
// leaves the event loop. Bound to the close button of the main window and
// of a download window whose install is still running.
void quit_app();

// A widget of the main window, by its object name.
WidgetRef menu_widget(std::string_view name);

// The main window's widget table, in the order the widgets are made.
WindowPlan win_menu_plan();

}  // namespace app
