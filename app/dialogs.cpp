/*
 * Builds the Rename and New dialogs as WindowPlans and hands them to the frontend. A dialog's
 * button needs that dialog's window id, which exists only after open_window returns. So each click
 * handler captures a shared WindowId that starts at 0 and is filled right after opening, and
 * clicks read their fields through it. Rename and new-save work goes through queue_store_action
 * with a closing callback for that dialog, and the install button hands over to
 * start_win_download. Both rename dialogs share one builder, parameterised by a RenameDialog
 * record.
 */
#include "app/dialogs.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/downloads.h"
#include "app/guarded.h"
#include "app/launcher.h"
#include "app/placement.h"
#include "app/poll.h"
#include "app/widget_names.h"
#include "core/log.h"
#include "core/store_ops.h"

namespace app {

namespace {

// Used both to place the dialog and to size the rename frame 10 pixels smaller each way.
constexpr Size dialog_size{400, 250};

// A 400×250 dialog centred on the screen that cannot be resized; its close
// button closes only itself.
WindowPlan dialog(std::string_view name, std::string title) {
    WindowPlan plan;
    plan.kind = WindowPlan::Kind::dialog;
    plan.name = std::string(name);
    plan.title = std::move(title);
    plan.geometry = centred_rect(screen_size(), dialog_size);
    return plan;
}

WidgetPlan widget(WidgetPlan::Kind kind, std::string_view name, std::string text, Placement place) {
    WidgetPlan plan;
    plan.kind = kind;
    plan.name = std::string(name);
    plan.text = std::move(text);
    plan.place = place;
    return plan;
}

// The window a dialog's button acts on is known only once it is open.
using DialogHandle = std::shared_ptr<WindowId>;

// What differs between renaming a version and renaming a save: the console line, the title prefix,
// the window, field and box names, the core rename function, and the action name used for both the
// guard and the queue.
struct RenameDialog {
    const char* opening_line;
    const char* title;
    std::string_view window_name;
    std::string_view field_name;
    std::string_view box_name;
    core::Result<void> (*rename)(const core::Folders&, std::string_view, std::string_view);
    const char* action;
};

void open_rename_dialog(const RenameDialog& kind) {
    core::log_line(kind.opening_line);
    // The title is the prefix plus the box's text at opening; a box holding "mine" gives "Rename
    // version mine".
    WindowPlan plan =
        dialog(kind.window_name, kind.title + frontend().text(menu_widget(kind.box_name)));

    // The dialog's own background shows as a 5-pixel rim round the frame.
    WidgetPlan frame =
        widget(WidgetPlan::Kind::frame, names::frame_winrename, "", Placement::at(0.5, 0.5));
    frame.background = "black";
    // 400×250 less 10 each way gives 390×240; centred, that leaves 5 pixels on every side.
    frame.fixed_size = Size{dialog_size.width - 10, dialog_size.height - 10};
    plan.widgets.push_back(std::move(frame));

    WidgetPlan heading =
        widget(WidgetPlan::Kind::label, names::label_winrename, "Rename", Placement::stack(10));
    heading.font_points = 20;
    // Painted in the toolkit's default colours rather than showing the
    // black frame through.
    heading.opaque = true;
    plan.widgets.push_back(std::move(heading));

    plan.widgets.push_back(
        widget(WidgetPlan::Kind::field, kind.field_name, "", Placement::stack()));

    // Stays 0 until open_window returns below; a click can only arrive after that, when it holds
    // the dialog's id.
    const DialogHandle self = std::make_shared<WindowId>(0);
    WidgetPlan button = widget(WidgetPlan::Kind::button, names::button_winrename, "Rename",
                               Placement::stack_bottom(10));
    button.font_points = 0;
    button.on_click = guarded(kind.action, [self, kind] {
        // The old name is read at the click, so a change in the main window's box since the dialog
        // opened is what gets renamed.
        const std::string old_name = frontend().text(menu_widget(kind.box_name));
        const std::string new_name = frontend().text({*self, kind.field_name});
        queue_store_action(
            kind.action,
            [kind, old_name, new_name](const core::Folders& folders) {
                return kind.rename(folders, old_name, new_name);
            },
            [self] { frontend().close_window(*self); });
    });
    plan.widgets.push_back(std::move(button));
    *self = frontend().open_window(plan);
}

WidgetPlan white_on_black_label(std::string text, int points) {
    WidgetPlan plan = widget(WidgetPlan::Kind::label, "", std::move(text), Placement::stack());
    // The parent is index 0 of this plan's widgets, the black frame that new_version pushes first.
    plan.parent = 0;
    plan.foreground = "white";
    plan.background = "black";
    plan.font_points = points;
    return plan;
}

}  // namespace

// Built once on the first call and shared by reference afterwards.
const std::vector<std::string>& version_tags() {
    static const std::vector<std::string> tags = {
        "v1.08", "v1.06", "v1.001", "v1.0", "201406TEST18", "DEMO20130608", "DEMO20130523",
    };
    return tags;
}

void win_rename_version() {
    open_rename_dialog({"start version rename win ", "Rename version ", names::win_rename_version,
                        names::Entry_winrename_nameversion, names::combobox_winmenu_versionslist,
                        core::rename_version, "rename_version"});
}

void win_rename_save() {
    open_rename_dialog({"start save rename win ", "Rename save ", names::win_rename_save,
                        names::Entry_winrename_namesave, names::combobox_winmenu_saveslist,
                        core::rename_save, "rename_save"});
}

void new_version() {
    WindowPlan plan = dialog(names::win_newversion, "New version");
    WidgetPlan frame = widget(WidgetPlan::Kind::frame, names::frame_winnewversion, "",
                              Placement::sized(0.5, 0.5, 0.96, 0.96));
    frame.background = "black";
    plan.widgets.push_back(std::move(frame));

    plan.widgets.push_back(white_on_black_label("New version", 20));
    plan.widgets.push_back(white_on_black_label("Name of new version", 10));
    // Real text, not a placeholder: left as it is, it becomes the name.
    WidgetPlan name = widget(WidgetPlan::Kind::field, names::Entry_winnewversion_name,
                             "Name of new version", Placement::stack());
    name.parent = 0;
    name.font_points = 0;
    plan.widgets.push_back(std::move(name));
    plan.widgets.push_back(white_on_black_label("Version", 10));
    // The default text matches the first, newest tag in version_tags.
    WidgetPlan tag = widget(WidgetPlan::Kind::box, names::combobox_winnewversion_version, "v1.08",
                            Placement::stack());
    tag.parent = 0;
    tag.font_points = 0;
    tag.choices = version_tags();
    plan.widgets.push_back(std::move(tag));

    const DialogHandle self = std::make_shared<WindowId>(0);
    WidgetPlan install = widget(WidgetPlan::Kind::button, names::button_winnewversion_install,
                                "Install", Placement::stack_bottom(10));
    install.parent = 0;
    install.foreground = "black";
    install.background = "#ffbb00";
    install.font_points = 5;
    // start_win_download reads this dialog's fields through the id and closes the dialog only when
    // its checks pass.
    install.on_click = guarded("start_win_download", [self] { start_win_download(*self); });
    plan.widgets.push_back(std::move(install));

    *self = frontend().open_window(plan);
    // The cue plays after the window is open; play_cue returns at once.
    frontend().play_cue(launcher_file(core::new_sound_name));
}

void new_save() {
    // Unlike the other dialogs, this one has no frame, so its widgets use the toolkit's default
    // colours.
    WindowPlan plan = dialog(names::win_newsave, "Nouvel save");
    WidgetPlan heading = widget(WidgetPlan::Kind::label, names::label_winnewsave,
                                "Creation d'une sauvegarde", Placement::stack());
    heading.font_points = 20;
    plan.widgets.push_back(std::move(heading));
    plan.widgets.push_back(widget(WidgetPlan::Kind::label, names::label_winnewsave_name,
                                  "Nom de la save", Placement::stack()));
    // Real text, not a placeholder: left as it is, it becomes the name.
    plan.widgets.push_back(widget(WidgetPlan::Kind::field, names::Entry_winnewsave_name,
                                  "nom de la save", Placement::stack()));
    plan.widgets.push_back(widget(WidgetPlan::Kind::check_box, names::Checkbutton_winnewsave_import,
                                  "importer la save actuelle", Placement::stack()));

    const DialogHandle self = std::make_shared<WindowId>(0);
    WidgetPlan ok = widget(WidgetPlan::Kind::button, names::button_winnewsave_ok, "Ok",
                           Placement::stack_bottom());
    ok.on_click = guarded("newing_save", [self] {
        const std::string name = frontend().text({*self, names::Entry_winnewsave_name});
        // The tick is read at the click, together with the name, and both are copied into the
        // store action.
        const bool import_live = frontend().checked({*self, names::Checkbutton_winnewsave_import});
        queue_store_action(
            "newing_save",
            [name, import_live](const core::Folders& folders) {
                return core::newing_save(folders, name, import_live);
            },
            [self] {
                // A refresh pass is asked for so that the new save reaches the Saves box without
                // waiting for the periodic pass.
                request_refresh_pass();
                frontend().close_window(*self);
            });
    });
    plan.widgets.push_back(std::move(ok));

    *self = frontend().open_window(plan);
    frontend().play_cue(launcher_file(core::new_sound_name));
}

}  // namespace app
