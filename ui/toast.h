// The "* Saving..." toast a poll pass shows while it copies a save back.
#pragma once

class QWidget;

// Opens a new toast at the right edge of the screen, four fifths down.
// Every call opens a toast of its own.
QWidget* open_saving_toast();

// Closes and destroys the toast 2500 ms from now.
void close_toast_later(QWidget* toast);
