/*
 * Builds each dialog as a top-level window owned by the launcher's root, so it also goes when the
 * root is destroyed.
 */
#include "ui/dialog_frame.h"

#include <QLatin1StringView>
#include <QWidget>

#include "ui/launcher.h"
#include "ui/window_placement.h"

namespace {

constexpr int dialog_width = 400;
constexpr int dialog_height = 250;

}  // namespace

QWidget* make_dialog(const char* object_name, const QString& title) {
    auto* dialog = new QWidget(launcher().root, Qt::Window);
    dialog->setObjectName(QLatin1StringView(object_name));
    // With this attribute, the close in close_dialog also deletes the dialog and every widget
    // added to it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    place_centred(dialog, dialog_width, dialog_height);
    dialog->setFixedSize(dialog_width, dialog_height);
    return dialog;
}

void close_dialog(QWidget* dialog) { dialog->close(); }
