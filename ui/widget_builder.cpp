/*
 * Turns an app::WidgetPlan into a Qt widget. make_widget picks the widget class and sets the parts
 * that depend on the kind. build_widget then applies the shared properties in order: object name,
 * colours, font, sizes, text width, elision, and placement last. Sizes and elision measure text,
 * so they follow the font; placement comes after every size is set.
 */
#include "ui/widget_builder.h"

#include <QCheckBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>

#include "ui/colours.h"
#include "ui/editable_box.h"
#include "ui/fonts.h"
#include "ui/placement_layout.h"
#include "ui/qt_text.h"

namespace ui {

namespace {

QStringList qt_texts(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::string& text : texts) {
        list.append(qt_text(text));
    }
    return list;
}

// pixels.argb is row-major: in a 3-pixel-wide image, pixel (1, 2) is at index 2 × 3 + 1 = 7.
// Values are copied unchanged into ARGB32.
QImage qt_image(const app::Pixels& pixels) {
    QImage image(pixels.width, pixels.height, QImage::Format_ARGB32);
    for (int y = 0; y < pixels.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixels.width; ++x) {
            row[x] =
                pixels.argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(pixels.width) +
                            static_cast<std::size_t>(x)];
        }
    }
    return image;
}

QWidget* make_widget(QWidget* parent, const app::WidgetPlan& plan) {
    using Kind = app::WidgetPlan::Kind;
    switch (plan.kind) {
        case Kind::label: {
            auto* label = new QLabel(parent);
            // Plain text makes a text that looks like markup show literally.
            label->setTextFormat(Qt::PlainText);
            label->setText(qt_text(plan.text));
            return label;
        }
        case Kind::image: {
            auto* label = new QLabel(parent);
            label->setPixmap(QPixmap::fromImage(qt_image(plan.image)));
            return label;
        }
        case Kind::frame:
            return new QFrame(parent);
        case Kind::button: {
            auto* button = new QPushButton(qt_text(plan.text), parent);
            if (plan.on_click) {
                // Using the button as the context disconnects the action when the button is
                // destroyed. The action is copied into the lambda.
                QObject::connect(button, &QPushButton::clicked, button,
                                 [action = plan.on_click] { action(); });
            }
            return button;
        }
        case Kind::box: {
            QComboBox* box = make_editable_box(parent, plan.name.c_str(), qt_text(plan.text));
            // With no choices, the box keeps whatever list make_editable_box gave it.
            if (!plan.choices.empty()) {
                refill_choices(box, qt_texts(plan.choices));
            }
            if (plan.on_change) {
                on_user_change(box, plan.on_change);
            }
            return box;
        }
        case Kind::field:
            return new QLineEdit(qt_text(plan.text), parent);
        case Kind::check_box:
            return new QCheckBox(qt_text(plan.text), parent);
        case Kind::progress_bar: {
            auto* bar = new QProgressBar(parent);
            bar->setOrientation(Qt::Horizontal);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            return bar;
        }
    }
    // Only reached for a kind value outside the switch; it yields a plain QWidget.
    return new QWidget(parent);
}

}  // namespace

QWidget* build_widget(QWidget* parent, const app::WidgetPlan& plan) {
    QWidget* widget = make_widget(parent, plan);
    widget->setObjectName(qt_text(plan.name));
    if (!plan.foreground.empty()) {
        set_foreground(widget, plan.foreground);
    }
    if (!plan.background.empty()) {
        set_background(widget, plan.background);
    }
    if (plan.opaque) {
        widget->setAutoFillBackground(true);
    }
    if (plan.font_points) {
        // A font size of 0 selects the default system font.
        widget->setFont(*plan.font_points == 0 ? system_font() : system_font(*plan.font_points));
    }
    if (plan.fixed_size) {
        widget->setFixedSize(plan.fixed_size->width, plan.fixed_size->height);
    }
    if (plan.fixed_width) {
        // Applied after fixed_size, so when both are set the width comes from fixed_width.
        widget->setFixedWidth(*plan.fixed_width);
    }
    if (auto* button = qobject_cast<QPushButton*>(widget);
        button != nullptr && plan.width_of_text) {
        // Text advance plus 16 px: 84 px of text gives 100. This comes after fixed_width, so for
        // buttons it wins over it.
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + 16);
    }
    // Measured with the font set above; the full text stays available as the tooltip.
    if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && plan.elide_to_width) {
        const QString text = qt_text(plan.text);
        label->setText(
            label->fontMetrics().elidedText(text, Qt::ElideMiddle, *plan.elide_to_width));
        label->setToolTip(text);
    }
    place(widget, plan.place);
    return widget;
}

}  // namespace ui
