// Qt widgets made from the app's widget plans: kind, object name, texts,
// colours, font, size and placement.
#pragma once

#include <QWidget>

#include "app/window_plan.h"

namespace ui {

// Makes the widget as a child of `parent` and places it there. Labels show
// their text as plain text, whatever it holds.
QWidget* build_widget(QWidget* parent, const app::WidgetPlan& plan);

}  // namespace ui
