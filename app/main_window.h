// The main window's builder.
#pragma once

#include <string_view>

#include "app/frontend.h"

namespace app {

// The main window's title, which a failed Kill extends with its reason.
inline constexpr std::string_view win_menu_title = "Fennowick BETA 2";

// Destroys the splash, builds win_menu with its widgets and starts the poll.
void start_win_menu();

// The main window's widget table, in the order the widgets are made.
WindowPlan win_menu_plan();

}  // namespace app
