// The new-version dialog: the new version's name and the tag to install.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

#include "core/folders.h"
#include "ui/actions.h"
#include "ui/colours.h"
#include "ui/dialog_frame.h"
#include "ui/download_window.h"
#include "ui/editable_box.h"
#include "ui/fonts.h"
#include "ui/launcher.h"
#include "ui/layout.h"
#include "ui/sound.h"

namespace {

// The tags the release server is known to carry, the newest first; any
// other can be typed.
const QStringList version_tags = {
    QStringLiteral("v1.08"),        QStringLiteral("v1.06"),        QStringLiteral("v1.001"),
    QStringLiteral("v1.0"),         QStringLiteral("201406TEST18"), QStringLiteral("DEMO20130608"),
    QStringLiteral("DEMO20130523"),
};

// Each label is stacked as it is made, so the order of the calls sets the dialog's top-to-bottom
// order.
QLabel* white_on_black_label(QWidget* parent, const QString& text, int point_size) {
    auto* label = new QLabel(text, parent);
    label->setFont(system_font(point_size));
    set_colours(label, "white", "black");
    stack(label);
    return label;
}

}  // namespace

// Builds the new-version dialog: a black frame covering 96% of it, holding a heading, the name
// field, the tag box with the known tags and an Install button at the bottom. Install hands the
// dialog, the field and the box to start_win_download, which decides whether the dialog closes.
// The "new" sound plays after the dialog is shown.
void new_version() {
    QWidget* dialog = make_dialog("win_newversion", QStringLiteral("New version"));

    auto* frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("frame_winnewversion"));
    set_background(frame, "black");
    // At 96% centred, the frame leaves a 2% rim of the dialog's own background on each side.
    place_at(frame, 0.5, 0.5, 0.96, 0.96);

    white_on_black_label(frame, QStringLiteral("New version"), 20);
    white_on_black_label(frame, QStringLiteral("Name of new version"), 10);
    // Real text, not a placeholder: left as it is, it becomes the name.
    auto* name_field = new QLineEdit(QStringLiteral("Name of new version"), frame);
    name_field->setObjectName(QStringLiteral("Entry_winnewversion_name"));
    name_field->setFont(system_font());
    stack(name_field);
    white_on_black_label(frame, QStringLiteral("Version"), 10);
    QComboBox* tag_box =
        make_editable_box(frame, "combobox_winnewversion_version", QStringLiteral("v1.08"));
    // The box has no current choice before the refill, so refill_choices keeps the text v1.08 with
    // no choice selected.
    refill_choices(tag_box, version_tags);
    tag_box->setFont(system_font());
    stack(tag_box);

    auto* install = new QPushButton(QStringLiteral("Install"), frame);
    install->setObjectName(QStringLiteral("button_winnewversion_install"));
    set_colours(install, "black", "#ffbb00");
    // The Install button's text is set at 5 points.
    install->setFont(system_font(5));
    // Stacked against the bottom with 10 pixels of padding, Install stays at the frame's bottom
    // however tall the stacked labels and boxes are.
    stack_against_bottom(install, 10);

    // The dialog is the connection's context, so the handler is dropped when the dialog is
    // destroyed.
    QObject::connect(install, &QPushButton::clicked, dialog, [dialog, name_field, tag_box] {
        start_win_download(dialog, name_field, tag_box);
    });
    dialog->show();
    sound_play(launcher_file(new_sound_name));
}
