// The version and save rename dialogs. Each reads its own field and the
// main window's box at the moment of the click, so a box changed while the
// dialog is open renames the newly chosen entry.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLatin1StringView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <string>
#include <string_view>

#include "core/log.h"
#include "core/store_ops.h"
#include "ui/actions.h"
#include "ui/colours.h"
#include "ui/dialog_frame.h"
#include "ui/fonts.h"
#include "ui/launcher.h"
#include "ui/layout.h"

namespace {

struct RenameDialog {
    const char* opening_line;
    const char* title;
    const char* window_name;
    const char* field_name;
    QPointer<QComboBox> Launcher::*box;
    Result<void> (*rename)(const Folders&, std::string_view, std::string_view);
    const char* action;
};

QString box_text(QPointer<QComboBox> Launcher::*box) {
    const QComboBox* widget = launcher().*box;
    return widget != nullptr ? widget->currentText() : QString();
}

void open_rename_dialog(const RenameDialog& kind) {
    log_line(kind.opening_line);
    QWidget* dialog =
        make_dialog(kind.window_name, QLatin1StringView(kind.title) + box_text(kind.box));

    // The dialog's own background shows as a 5-pixel rim round the frame.
    auto* frame = new QFrame(dialog);
    set_background(frame, "black");
    frame->setFixedSize(390, 240);
    place_at(frame, 0.5, 0.5);

    auto* label = new QLabel(QStringLiteral("Rename"), dialog);
    label->setFont(system_font(20));
    // Painted in the toolkit's default colours rather than showing the
    // black frame through.
    label->setAutoFillBackground(true);
    stack(label, 10);

    auto* field = new QLineEdit(dialog);
    field->setObjectName(QLatin1StringView(kind.field_name));
    stack(field);

    auto* button = new QPushButton(QStringLiteral("Rename"), dialog);
    button->setFont(system_font());
    stack_against_bottom(button, 10);

    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, field, kind] {
        const std::string old_name = box_text(kind.box).toStdString();
        const std::string new_name = field->text().toStdString();
        if (auto renamed = kind.rename(launcher().folders, old_name, new_name); !renamed) {
            log_failure(kind.action, renamed.error());
            return;
        }
        close_dialog(dialog);
    });
    dialog->show();
}

}  // namespace

void win_rename_version() {
    open_rename_dialog({"start version rename win ", "Rename version ", "win_rename_version",
                        "Entry_winrename_nameversion", &Launcher::combobox_winmenu_versionslist,
                        rename_version, "rename_version"});
}

void win_rename_save() {
    open_rename_dialog({"start save rename win ", "Rename save ", "win_rename_save",
                        "Entry_winrename_namesave", &Launcher::combobox_winmenu_saveslist,
                        rename_save, "rename_save"});
}
