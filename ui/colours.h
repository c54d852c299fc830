// Colours by the toolkit's colour names or "#rrggbb" texts.
#pragma once

#include <string_view>

class QWidget;

namespace ui {

// The widget's text colour (labels, buttons, fields).
void set_foreground(QWidget* widget, std::string_view colour);
// The widget's own background, painted even where it has no content.
void set_background(QWidget* widget, std::string_view colour);

}  // namespace ui
