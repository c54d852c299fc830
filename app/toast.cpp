/*
 * Builds the saving toast as a window plan, a black frame under a white "* Saving..." label, and
 * opens it through frontend(). The caller keeps the returned id and hands it to close_toast_later,
 * which closes that window 2500 ms later from a timer.
 */
#include "app/toast.h"

#include <cmath>

#include "app/guarded.h"
#include "app/launcher.h"
#include "app/widget_names.h"

namespace app {

namespace {

constexpr int toast_width = 600;
constexpr int toast_height = 150;
constexpr int toast_close_ms = 2500;

}  // namespace

WindowId open_saving_toast() {
    const Launcher& state = launcher();
    WindowPlan plan;
    plan.kind = WindowPlan::Kind::toast;
    plan.name = std::string(names::win_save);
    plan.title = "save";
    // The right edge meets the screen's right edge; on a 1920×1080 screen the toast sits at (1320,
    // 864), its bottom at 1014.
    plan.geometry =
        Rect{state.screen_width - toast_width,
             static_cast<int>(std::lround(state.screen_height * 0.8)), toast_width, toast_height};
    plan.frameless = true;
    plan.stays_on_top = true;
    plan.takes_focus = false;

    // A rim of the toast's own background shows round the black frame.
    WidgetPlan frame;
    frame.kind = WidgetPlan::Kind::frame;
    frame.name = std::string(names::frame_winsave);
    frame.background = "black";
    // 575×125 centred in 600×150 leaves a rim of about 12 px on each side.
    frame.fixed_size = Size{toast_width - 25, toast_height - 25};
    frame.place = Placement::at(0.5, 0.5);
    plan.widgets.push_back(std::move(frame));

    WidgetPlan label;
    label.kind = WidgetPlan::Kind::label;
    label.name = std::string(names::label_winsave);
    label.text = "* Saving...";
    label.foreground = "white";
    label.background = "black";
    label.font_points = 20;
    // The label's left-edge midpoint is pixel (15, 35) of the toast.
    label.place = Placement::left_middle(15, 35);
    plan.widgets.push_back(std::move(label));

    return frontend().open_window(plan);
}

void close_toast_later(WindowId toast) {
    // The id is copied into the callback, so the toast closed is the one passed in, whatever opens
    // later.
    frontend().start_timer(toast_close_ms,
                           guarded("toast", [toast] { frontend().close_window(toast); }));
}

}  // namespace app
