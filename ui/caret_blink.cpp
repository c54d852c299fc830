#include "ui/caret_blink.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QStyleHints>
#include <QTimer>

namespace ui {

namespace {

// Watches every event for the user's input; the flash time the platform
// chose is put back whenever the user acts, and set to 0 (a steady cursor)
// once the timeout passes without input.
class CaretBlinkWatch : public QObject {
public:
    CaretBlinkWatch(QApplication& application, std::chrono::milliseconds timeout)
        : QObject(&application), flash_time_(QGuiApplication::styleHints()->cursorFlashTime()) {
        idle_.setSingleShot(true);
        idle_.setInterval(timeout);
        connect(&idle_, &QTimer::timeout, this,
                [] { QGuiApplication::styleHints()->setCursorFlashTime(0); });
        idle_.start();
        application.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
            case QEvent::MouseButtonPress:
            case QEvent::Wheel:
            case QEvent::InputMethod:
            case QEvent::TouchBegin:
                if (QGuiApplication::styleHints()->cursorFlashTime() != flash_time_) {
                    QGuiApplication::styleHints()->setCursorFlashTime(flash_time_);
                }
                idle_.start();
                break;
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int flash_time_;
    QTimer idle_;
};

}  // namespace

void stop_caret_blink_when_idle(QApplication& application, std::chrono::milliseconds timeout) {
    new CaretBlinkWatch(application, timeout);
}

}  // namespace ui
