#include "ui/editable_box.h"

#include <QLatin1StringView>
#include <QLineEdit>
#include <QSignalBlocker>

namespace ui {

QComboBox* make_editable_box(QWidget* parent, const char* object_name, const QString& text) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1StringView(object_name));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    // Wide enough for a name of twenty characters whatever the choices.
    box->setMinimumContentsLength(20);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setEditText(text);
    return box;
}

void refill_choices(QComboBox* box, const QStringList& choices) {
    QStringList current;
    current.reserve(box->count());
    for (int index = 0; index < box->count(); ++index) {
        current.append(box->itemText(index));
    }
    if (current == choices) {
        return;
    }
    // clear() and addItems() replace the edit text with the first choice.
    const QString text = box->currentText();
    // Without the current choice kept, the next Down would go to the first.
    const int kept = box->currentIndex() >= 0
                         ? static_cast<int>(choices.indexOf(box->itemText(box->currentIndex())))
                         : -1;
    QLineEdit* edit = box->lineEdit();
    const int cursor = edit != nullptr ? edit->cursorPosition() : 0;
    const QSignalBlocker blocker(box);
    box->clear();
    box->addItems(choices);
    box->setCurrentIndex(kept);
    box->setEditText(text);
    if (edit != nullptr) {
        edit->setCursorPosition(cursor);
    }
}

void on_user_change(QComboBox* box, std::function<void()> action) {
    // textActivated: a choice picked, with the mouse or by Up and Down;
    // textEdited: a key typed. Neither comes of the program's own changes.
    QObject::connect(box, &QComboBox::textActivated, box, [action](const QString&) { action(); });
    if (QLineEdit* edit = box->lineEdit()) {
        QObject::connect(edit, &QLineEdit::textEdited, box, [action](const QString&) { action(); });
    }
}

}  // namespace ui
