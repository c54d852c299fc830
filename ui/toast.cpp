/*
 * Builds the "* Saving..." toast: a frameless, always-on-top window under the launcher root that
 * never takes focus. It is placed from the screen size stored at start-up. close_toast_later hides
 * and deletes it after 2500 ms.
 */
#include "ui/toast.h"

#include <QFrame>
#include <QLabel>
#include <QTimer>
#include <cmath>

#include "ui/colours.h"
#include "ui/fonts.h"
#include "ui/launcher.h"
#include "ui/layout.h"

namespace {

constexpr int toast_width = 600;
constexpr int toast_height = 150;
constexpr int toast_close_ms = 2500;

}  // namespace

QWidget* open_saving_toast() {
    const Launcher& state = launcher();
    auto* toast =
        new QWidget(state.root, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                    Qt::WindowDoesNotAcceptFocus);
    toast->setObjectName(QStringLiteral("win_save"));
    toast->setWindowTitle(QStringLiteral("save"));
    toast->setAttribute(Qt::WA_ShowWithoutActivating);
    toast->resize(toast_width, toast_height);
    // Flush with the right edge, with its top at 80% of the height: a 1080-pixel screen gives y =
    // 864.
    toast->move(state.screen_width - toast_width,
                static_cast<int>(std::lround(state.screen_height * 0.8)));

    auto* frame = new QFrame(toast);
    frame->setObjectName(QStringLiteral("frame_winsave"));
    set_background(frame, "black");
    // At 575 × 125 and centred, the frame leaves a border of about 12 pixels around it.
    frame->setFixedSize(toast_width - 25, toast_height - 25);
    place_at(frame, 0.5, 0.5);

    auto* label = new QLabel(QStringLiteral("* Saving..."), toast);
    label->setObjectName(QStringLiteral("label_winsave"));
    set_colours(label, "white", "black");
    label->setFont(system_font(20));
    label->adjustSize();
    // Its left edge's midpoint at (15, 35).
    label->move(15, 35 - label->height() / 2);

    toast->show();
    return toast;
}

void close_toast_later(QWidget* toast) {
    // With the toast as context, the timer is dropped if the toast is destroyed first.
    QTimer::singleShot(toast_close_ms, toast, [toast] {
        toast->hide();
        toast->deleteLater();
    });
}
