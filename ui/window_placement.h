// Where windows go on the screen, by the launcher's integer rule: a window
// W×H centred on the screen has its top-left corner at
// (screen_width div 2 − W/2, screen_height div 2 − H/2), div rounding down,
// so on an 801-pixel-wide screen an 800-wide window sits at x = 0.
// Reads screen_width / screen_height from launcher().
#pragma once

#include <QPoint>

class QWidget;

QPoint centred_on_screen(int width, int height);

// Sizes the window and moves its top-left corner (frame included) there.
void place_centred(QWidget* window, int width, int height);
