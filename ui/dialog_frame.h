// The frame every small dialog of the launcher shares: a 400×250 window of
// the hidden root, centred on the screen, not resizable and not modal, so
// several can be open at once. Closing it (its close button, or its action
// once it succeeded) destroys it.
#pragma once

#include <QString>

class QWidget;

// An empty dialog with `title`, not shown yet: the caller adds its widgets
// and then shows it.
QWidget* make_dialog(const char* object_name, const QString& title);

// Closes and destroys the dialog once the event being handled (the click
// of one of its buttons) has returned.
void close_dialog(QWidget* dialog);
