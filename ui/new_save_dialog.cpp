// The new-save dialog: a name and whether to import the live save folder.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "core/folders.h"
#include "core/log.h"
#include "core/store_ops.h"
#include "ui/actions.h"
#include "ui/dialog_frame.h"
#include "ui/fonts.h"
#include "ui/launcher.h"
#include "ui/layout.h"
#include "ui/poll.h"
#include "ui/sound.h"

// Builds the new-save dialog and plays the "new" sound once it is shown. Ok passes the field's
// text and the checkbox state to newing_save. A failure is logged and the dialog stays open so the
// name can be changed; a success requests a refresh pass and then closes the dialog.
void new_save() {
    QWidget* dialog = make_dialog("win_newsave", QStringLiteral("Nouvel save"));

    auto* heading = new QLabel(QStringLiteral("Creation d'une sauvegarde"), dialog);
    heading->setFont(system_font(20));
    stack(heading);
    stack(new QLabel(QStringLiteral("Nom de la save"), dialog));

    // Real text, not a placeholder: left as it is, it becomes the name.
    auto* field = new QLineEdit(QStringLiteral("nom de la save"), dialog);
    field->setObjectName(QStringLiteral("Entry_winnewsave_name"));
    stack(field);

    auto* import_live = new QCheckBox(QStringLiteral("importer la save actuelle"), dialog);
    import_live->setObjectName(QStringLiteral("Checkbutton_winnewsave_import"));
    stack(import_live);

    auto* button = new QPushButton(QStringLiteral("Ok"), dialog);
    // Taking the bottom strip keeps Ok at the bottom of the dialog, apart from the stacked widgets
    // above it.
    stack_against_bottom(button);

    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, field, import_live] {
        // toStdString encodes the text as UTF-8.
        const std::string name = field->text().toStdString();
        if (auto created = newing_save(launcher().folders, name, import_live->isChecked());
            !created) {
            log_failure("newing_save", created.error());
            return;
        }
        // A refresh pass is requested only after newing_save has succeeded.
        request_refresh_pass();
        close_dialog(dialog);
    });
    dialog->show();
    sound_play(launcher_file(new_sound_name));
}
