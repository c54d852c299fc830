/*
 * Builds the main window win_menu: a title, a versions panel and a saves panel, each with an
 * editable box and Delete, Rename and New buttons, the saves summary labels and the start button.
 * The widgets other functions read are stored in the Launcher; then the window is shown and the
 * poll started. quit_app ends the program by hiding every window under the root, scheduling the
 * root's deletion and leaving the event loop, and quit_on_close routes a window's close button to
 * it through an event filter.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "core/log.h"
#include "ui/actions.h"
#include "ui/colours.h"
#include "ui/editable_box.h"
#include "ui/fonts.h"
#include "ui/launcher.h"
#include "ui/layout.h"
#include "ui/poll.h"
#include "ui/window_placement.h"

namespace {

// Turns the close button of a window into quit_app. The close event is
// refused so that the window does not close on its own first: quit_app
// destroys it with everything else.
class QuitOnClose final : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true stops the close event from reaching the window; all other events pass on
    // unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            quit_app();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

QLabel* make_label(QWidget* parent, const char* object_name, const QString& text,
                   const char* foreground, const char* background, const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1StringView(object_name));
    set_colours(label, foreground, background);
    label->setFont(font);
    return label;
}

QPushButton* make_button(QWidget* parent, const char* object_name, const QString& text,
                         const char* foreground, void (*action)()) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1StringView(object_name));
    // Every button has a black background; only the text colour differs between them.
    set_colours(button, foreground, "black");
    // The button is the connection's context, so the connection ends when the button is destroyed.
    QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
    return button;
}

QFrame* make_frame(QWidget* parent, const char* object_name, const char* background) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1StringView(object_name));
    set_background(frame, background);
    return frame;
}

// The panel buttons sit a quarter of the panel apart; the style's minimum
// button width (80 pixels) would make neighbours touch and push the outer
// ones over the panel's edge, so they take their text's width instead.
QPushButton* fit_to_text(QPushButton* button) {
    const int text_width = button->fontMetrics().horizontalAdvance(button->text());
    // setFixedWidth sets both minimum and maximum, so the placement layout's natural size takes
    // exactly this width: a 50-pixel text gives a 66-pixel button.
    button->setFixedWidth(text_width + 16);
    return button;
}

struct PanelButtons {
    void (*delete_action)();
    void (*rename_action)();
    void (*new_action)();
};

// One of the two white-rimmed panels; its heading, box and labels are
// children of the white frame and stack over the black inner frame.
QFrame* build_panel(QWidget* window, const char* role, double x, const QString& heading) {
    // The role builds the object names, for example frame_winmenu_versions,
    // frame_winmenu_versions_inner and label_winmenu_versions.
    const QString name = QLatin1StringView(role);
    auto* panel = make_frame(window, ("frame_winmenu_" + name.toStdString()).c_str(), "#FFFFFF");
    // In the 800x500 window a panel is 320x325, centred at x 200 for 0.25 or 600 for 0.75.
    place_at(panel, x, 0.5, 0.4, 0.65);
    auto* inner =
        make_frame(panel, ("frame_winmenu_" + name.toStdString() + "_inner").c_str(), "#000000");
    // At 96% of a 320-pixel panel the inner frame is 307 pixels wide, leaving a white rim of about
    // 6 pixels on each side.
    place_at(inner, 0.5, 0.5, 0.96, 0.96);
    auto* title = make_label(panel, ("label_winmenu_" + name.toStdString()).c_str(), heading,
                             "white", "black", system_font(18));
    // The heading is the panel's first stacked widget, so it sits at the top; the box and summary
    // labels stacked later go below it.
    stack(title, 10);
    return panel;
}

void add_panel_buttons(QFrame* panel, const char* role, const PanelButtons& actions) {
    const std::string prefix = std::string("button_winmenu_") + role + "_";
    // Button centres sit at 12%, 37% and 62% across the panel and 90% down; the saves panel adds
    // its Save button at 88%.
    place_at(fit_to_text(make_button(panel, (prefix + "delete").c_str(), QStringLiteral("Delete"),
                                     "#ff0000", actions.delete_action)),
             0.12, 0.9);
    place_at(fit_to_text(make_button(panel, (prefix + "rename").c_str(), QStringLiteral("Rename"),
                                     "blue", actions.rename_action)),
             0.37, 0.9);
    place_at(fit_to_text(make_button(panel, (prefix + "new").c_str(), QStringLiteral("New"),
                                     "#05c61b", actions.new_action)),
             0.62, 0.9);
}

}  // namespace

void quit_on_close(QWidget* window) { window->installEventFilter(new QuitOnClose(window)); }

void start_win_menu() {
    Launcher& state = launcher();
    // The QPointer is null if the splash is already gone, and deleting a null pointer does
    // nothing.
    delete state.win_loading.data();

    // A child of the root with the Window flag is a separate top-level window that is still
    // deleted with the root.
    auto* win_menu = new QWidget(state.root, Qt::Window);
    win_menu->setObjectName(QStringLiteral("win_menu"));
    state.win_menu = win_menu;
    quit_on_close(win_menu);
    win_menu->setWindowTitle(QStringLiteral("Fennowick BETA 2"));
    place_centred(win_menu, 800, 500);
    set_background(win_menu, "#000000");

    stack(make_label(win_menu, "label_winmenu_title", QStringLiteral("Fennowick"), "#FFFFFF",
                     "#000000", system_font(50)));

    QFrame* versions = build_panel(win_menu, "versions", 0.25, QStringLiteral("Versions"));
    // Kept in the Launcher so that functions other than this builder can read the box's current
    // text.
    state.combobox_winmenu_versionslist =
        make_editable_box(versions, "combobox_winmenu_versionslist", QStringLiteral("Version"));
    stack(state.combobox_winmenu_versionslist, 10);
    add_panel_buttons(versions, "versions", {delete_version, win_rename_version, new_version});

    QFrame* saves = build_panel(win_menu, "saves", 0.75, QStringLiteral("Saves"));
    state.combobox_winmenu_saveslist =
        make_editable_box(saves, "combobox_winmenu_saveslist", QStringLiteral("Save"));
    stack(state.combobox_winmenu_saveslist, 10);
    add_panel_buttons(saves, "saves", {delete_save, win_rename_save, new_save});
    place_at(fit_to_text(make_button(saves, "button_winmenu_save", QStringLiteral("Save"),
                                     "#fbff00", save_from_button)),
             0.88, 0.9);

    const QFont summary_font = system_font(15);
    // The three summary labels start as "none" and stack under the saves box in this order.
    state.label_winmenu_save_name = make_label(
        saves, "label_winmenu_save_name", QStringLiteral("none"), "#ffffff", "black", summary_font);
    stack(state.label_winmenu_save_name);
    state.label_winmenu_save_lv = make_label(saves, "label_winmenu_save_lv", QStringLiteral("none"),
                                             "#ffffff", "black", summary_font);
    stack(state.label_winmenu_save_lv);
    state.label_winmenu_save_time = make_label(
        saves, "label_winmenu_save_time", QStringLiteral("none"), "#ffffff", "black", summary_font);
    stack(state.label_winmenu_save_time);

    auto* start =
        make_button(win_menu, "button_winmenu_start", QStringLiteral("Run"), "green", press_start);
    start->setFont(system_font(10));
    state.button_winmenu_start = start;
    // Reset to run so the action matches the button's "Run" text.
    state.start_action = StartAction::run;
    place_at(start, 0.5, 0.9);

    win_menu->show();
    start_poll();
}

void quit_app() {
    log_line("Fermeture en cours..");
    Launcher& state = launcher();
    // The root is a QPointer, so after it has been destroyed only the timer stop and the
    // event-loop exit remain.
    if (state.root) {
        // Every window disappears now; the deletion waits until the event
        // handler that called us (a close button's) has returned.
        for (QWidget* widget : state.root->findChildren<QWidget*>()) {
            if (widget->isWindow()) {
                widget->hide();
            }
        }
        state.root->deleteLater();
    }
    if (state.poll_timer) {
        // Stopping the single-shot timer keeps any further poll pass from being scheduled.
        state.poll_timer->stop();
    }
    QCoreApplication::quit();
}
