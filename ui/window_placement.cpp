/*
 * Sizes a Qt window and moves it by the launcher's centring rule, which halves the screen and the
 * window separately.
 */
#include "ui/window_placement.h"

#include <QWidget>

#include "ui/launcher.h"

namespace {

// Integer division rounding down, also for negative numbers.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

}  // namespace

// A 1001-wide window on an 800-wide screen gives 400 − 500 = −100.
QPoint centred_on_screen(int width, int height) {
    const Launcher& state = launcher();
    return QPoint(floor_half(state.screen_width) - floor_half(width),
                  floor_half(state.screen_height) - floor_half(height));
}

void place_centred(QWidget* window, int width, int height) {
    window->resize(width, height);
    window->move(centred_on_screen(width, height));
}
