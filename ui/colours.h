// Colours by the toolkit's colour names or "#rrggbb" texts.
#pragma once

class QWidget;

// The widget's text colour (labels, buttons, fields).
void set_foreground(QWidget* widget, const char* colour);
// The widget's own background, painted even where it has no content.
void set_background(QWidget* widget, const char* colour);
void set_colours(QWidget* widget, const char* foreground, const char* background);
