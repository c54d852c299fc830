// The launcher's placement terms on Qt widgets: each widget is laid out in
// its parent widget (which must be set before the call) by the rules of
// app/placement.h. Its natural size is its size hint, widened to its
// minimum size and capped by its maximum, so a widget given a fixed size
// keeps that size. The parent applies the placements again whenever it is
// resized or the natural size of one of its widgets changes, so windows
// stay right when the user resizes them.
#pragma once

#include "app/window_plan.h"

class QWidget;

namespace ui {

void place(QWidget* widget, const app::Placement& placement);

}  // namespace ui
