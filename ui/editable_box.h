// Editable drop-down boxes: the user picks a choice or types any text, and
// actions read the current text when they run.
#pragma once

#include <functional>

#include <QComboBox>
#include <QString>
#include <QStringList>

namespace ui {

// An editable box with `text` as its current text and no choices. Typed
// text is never added to the choices and never completed automatically, so
// the text is exactly what the user typed or picked.
QComboBox* make_editable_box(QWidget* parent, const char* object_name, const QString& text);

// Makes `choices` the box's choices, in order, leaving its current text
// (and the cursor in it) as it was, and its current choice where the new
// choices hold it. Nothing changes when the choices are already these, so
// an open drop-down list is not disturbed by the poll.
void refill_choices(QComboBox* box, const QStringList& choices);

// Calls `action` whenever the user changes the box's text: a key typed
// into it, or a choice picked from its list or by Up and Down. Changes
// made by the program call nothing.
void on_user_change(QComboBox* box, std::function<void()> action);

}  // namespace ui
