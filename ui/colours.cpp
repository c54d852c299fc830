#include "ui/colours.h"

#include <QColor>
#include <QLatin1StringView>
#include <QPalette>
#include <QWidget>

namespace {

QColor colour_named(const char* name) {
    QColor colour = QColor::fromString(QLatin1StringView(name));
    Q_ASSERT_X(colour.isValid(), "colour", name);
    return colour;
}

}  // namespace

void set_foreground(QWidget* widget, const char* colour) {
    QPalette palette = widget->palette();
    const QColor value = colour_named(colour);
    palette.setColor(QPalette::WindowText, value);
    palette.setColor(QPalette::ButtonText, value);
    palette.setColor(QPalette::Text, value);
    widget->setPalette(palette);
}

void set_background(QWidget* widget, const char* colour) {
    QPalette palette = widget->palette();
    const QColor value = colour_named(colour);
    palette.setColor(QPalette::Window, value);
    palette.setColor(QPalette::Button, value);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void set_colours(QWidget* widget, const char* foreground, const char* background) {
    set_foreground(widget, foreground);
    set_background(widget, background);
}
