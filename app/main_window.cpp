/*
 * Builds the main menu window as a WindowPlan, a table of widget records that the frontend turns
 * into real widgets, and then opens it. Small factories fill one WidgetPlan per widget kind, and
 * add_panel appends the seven widgets of one panel. A widget's parent is its index in the widgets
 * vector, with -1 used for widgets set straight in the window, so each parent has to be pushed
 * before its children. start_win_menu removes the splash, opens the window and only then starts
 * the poll, whose first pass reads the Saves box.
 */
#include "app/main_window.h"

#include <string>
#include <utility>

#include "app/actions.h"
#include "app/dialogs.h"
#include "app/guarded.h"
#include "app/launcher.h"
#include "app/placement.h"
#include "app/poll.h"
#include "app/widget_names.h"
#include "core/log.h"

namespace app {

namespace {

// The menu's size in pixels when it opens, centred on the screen by win_menu_plan; the window
// stays resizable after that.
constexpr Size menu_size{800, 500};

// Any WidgetPlan field not set here keeps the value WidgetPlan gives it by default.
WidgetPlan label(std::string name, int parent, std::string text, std::string foreground,
                 std::string background, int points, Placement place) {
    WidgetPlan plan;
    plan.kind = WidgetPlan::Kind::label;
    plan.name = std::move(name);
    plan.parent = parent;
    plan.text = std::move(text);
    plan.foreground = std::move(foreground);
    plan.background = std::move(background);
    plan.font_points = points;
    plan.place = place;
    return plan;
}

WidgetPlan frame(std::string name, int parent, std::string background, Placement place) {
    WidgetPlan plan;
    plan.kind = WidgetPlan::Kind::frame;
    plan.name = std::move(name);
    plan.parent = parent;
    plan.background = std::move(background);
    plan.place = place;
    return plan;
}

// The panel buttons sit a quarter of the panel apart, so they take their
// text's width: a toolkit's minimum button width would make neighbours
// touch and push the outer ones over the panel's edge.
WidgetPlan panel_button(std::string name, int parent, std::string text, std::string foreground,
                        double x, std::string what, void (*action)()) {
    WidgetPlan plan;
    plan.kind = WidgetPlan::Kind::button;
    plan.name = std::move(name);
    plan.parent = parent;
    plan.text = std::move(text);
    plan.foreground = std::move(foreground);
    plan.background = "black";
    // All panel buttons share the row at 90% of the panel's height and differ only in x: 0.12,
    // 0.37 and 0.62 for Delete, Rename and New, and 0.88 for the Saves panel's Save.
    plan.place = Placement::at(x, 0.9);
    plan.width_of_text = true;
    // The name given to guarded is the text that a failure of this button's action is reported
    // under, such as "delete versions".
    plan.on_click = guarded(std::move(what), action);
    return plan;
}

WidgetPlan editable_box(std::string name, int parent, std::string text) {
    WidgetPlan plan;
    plan.kind = WidgetPlan::Kind::box;
    plan.name = std::move(name);
    plan.parent = parent;
    plan.text = std::move(text);
    // Stacked with 10 pixels above and below, so it comes just under the heading, which is stacked
    // first.
    plan.place = Placement::stack(10);
    return plan;
}

// One of the two white-rimmed panels: its widgets' names and the actions of
// its buttons.
struct Panel {
    std::string_view role;  // of the console lines of its buttons' failures
    std::string_view frame_name;
    std::string_view inner_frame_name;
    std::string_view heading_name;
    std::string_view box_name;
    std::string_view delete_name;
    std::string_view rename_name;
    std::string_view new_name;
    // Plain function pointers that panel_button wraps with guarded, so each panel only has to name
    // its three actions.
    void (*delete_action)();
    void (*rename_action)();
    void (*new_action)();
};

// Its heading, box and buttons are children of the white frame and stack
// over the black inner frame. Returns the panel frame's index.
int add_panel(std::vector<WidgetPlan>& widgets, const Panel& names, double x,
              const std::string& heading, const std::string& box_text) {
    // The frame's index is read before it is pushed, because that value becomes the parent of
    // every widget pushed after it.
    const int panel = static_cast<int>(widgets.size());
    const std::string role(names.role);
    // Centred at x (0.25 or 0.75) and at mid-height, at 40% by 65% of the window: 320 by 325
    // pixels in the 800 by 500 menu.
    widgets.push_back(
        frame(std::string(names.frame_name), -1, "#FFFFFF", Placement::sized(x, 0.5, 0.4, 0.65)));
    // At 96% of the white frame, 307 by 312 pixels in a 320 by 325 frame, which leaves a white rim
    // of about six pixels on each side.
    widgets.push_back(frame(std::string(names.inner_frame_name), panel, "#000000",
                            Placement::sized(0.5, 0.5, 0.96, 0.96)));
    // The heading and the box are stacked, while the inner frame is placed and so takes up no
    // stacking room; because they come later, they are drawn over the black frame.
    widgets.push_back(label(std::string(names.heading_name), panel, heading, "white", "black", 18,
                            Placement::stack(10)));
    widgets.push_back(editable_box(std::string(names.box_name), panel, box_text));
    widgets.push_back(panel_button(std::string(names.delete_name), panel, "Delete", "#ff0000", 0.12,
                                   "delete " + role, names.delete_action));
    widgets.push_back(panel_button(std::string(names.rename_name), panel, "Rename", "blue", 0.37,
                                   "rename " + role, names.rename_action));
    widgets.push_back(panel_button(std::string(names.new_name), panel, "New", "#05c61b", 0.62,
                                   "new " + role, names.new_action));
    return panel;
}

}  // namespace

WindowPlan win_menu_plan() {
    WindowPlan plan;
    plan.kind = WindowPlan::Kind::menu;
    plan.name = std::string(names::win_menu);
    plan.title = std::string(win_menu_title);
    plan.geometry = centred_rect(screen_size(), menu_size);
    plan.resizable = true;
    plan.background = "#000000";
    plan.on_close = guarded("quit_app", quit_app);

    std::vector<WidgetPlan>& widgets = plan.widgets;
    widgets.push_back(label(std::string(names::label_winmenu_title), -1, "Fennowick", "#FFFFFF",
                            "#000000", 50, Placement::stack()));
    // The index is not needed, since no later widget goes into the versions panel.
    add_panel(widgets,
              {"versions", names::frame_winmenu_versions, names::frame_winmenu_versions_inner,
               names::label_winmenu_versions, names::combobox_winmenu_versionslist,
               names::button_winmenu_versions_delete, names::button_winmenu_versions_rename,
               names::button_winmenu_versions_new, delete_chosen_version, win_rename_version,
               new_version},
              0.25, "Versions", "Version");
    // Kept because the Save button and the three summary labels below are children of this panel.
    const int saves =
        add_panel(widgets,
                  {"saves", names::frame_winmenu_saves, names::frame_winmenu_saves_inner,
                   names::label_winmenu_saves, names::combobox_winmenu_saveslist,
                   names::button_winmenu_saves_delete, names::button_winmenu_saves_rename,
                   names::button_winmenu_saves_new, delete_chosen_save, win_rename_save, new_save},
                  0.75, "Saves", "Save");
    widgets.push_back(panel_button(std::string(names::button_winmenu_save), saves, "Save",
                                   "#fbff00", 0.88, "save", save_from_button));
    // Stacked under the Saves box in this order and showing "none" at first; the poll's summary
    // step later sets their text.
    for (const std::string_view name :
         {names::label_winmenu_save_name, names::label_winmenu_save_lv,
          names::label_winmenu_save_time}) {
        widgets.push_back(
            label(std::string(name), saves, "none", "#ffffff", "black", 15, Placement::stack()));
    }

    // Unlike panel_button, this sets a font size and leaves width_of_text unset; the poll's
    // game-state step later switches its text and colour between Run/green and Kill/red.
    WidgetPlan start;
    start.kind = WidgetPlan::Kind::button;
    start.name = std::string(names::button_winmenu_start);
    start.text = "Run";
    start.foreground = "green";
    start.background = "black";
    start.font_points = 10;
    start.place = Placement::at(0.5, 0.9);
    start.on_click = guarded("start button", press_start);
    widgets.push_back(std::move(start));
    return plan;
}

void start_win_menu() {
    Launcher& state = launcher();
    // Run early (tests), the splash's own timer must not build a second one.
    frontend().cancel_timer(state.splash_timer);
    // Zero stands for no timer or window, just as the poll uses zero for no toast.
    state.splash_timer = 0;
    frontend().close_window(state.win_loading);
    state.win_loading = 0;
    // This matches the button's initial "Run", so update_game_state only relabels the button when
    // a reading differs from it.
    state.start_action = StartAction::run;
    state.win_menu = frontend().open_window(win_menu_plan());
    // This comes after open_window, because the first pass reads the Saves box through
    // menu_widget.
    start_poll();
}

}  // namespace app
