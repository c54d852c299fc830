/*
 * Turns a colour name or "#rrggbb" text into a QColor and writes it into a copy of the widget's
 * palette, so only the roles set here change and every other role keeps what the widget had.
 */
#include "ui/colours.h"

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace ui {

namespace {

QColor colour_named(std::string_view name) {
    const QColor colour =
        QColor::fromString(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    // An unknown name stops debug builds with that name as the message; release builds carry on
    // with the invalid colour.
    Q_ASSERT_X(colour.isValid(), "colour", std::string(name).c_str());
    return colour;
}

}  // namespace

void set_foreground(QWidget* widget, std::string_view colour) {
    QPalette palette = widget->palette();
    const QColor value = colour_named(colour);
    // One colour for all three text roles, so labels, buttons and fields follow it alike.
    palette.setColor(QPalette::WindowText, value);
    palette.setColor(QPalette::ButtonText, value);
    palette.setColor(QPalette::Text, value);
    widget->setPalette(palette);
}

void set_background(QWidget* widget, std::string_view colour) {
    QPalette palette = widget->palette();
    const QColor value = colour_named(colour);
    palette.setColor(QPalette::Window, value);
    palette.setColor(QPalette::Button, value);
    widget->setPalette(palette);
    // Without autofill the Window colour is not painted behind the widget's content.
    widget->setAutoFillBackground(true);
}

}  // namespace ui
