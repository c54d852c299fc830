// The text cursor blinks while the user works, holds still once the launcher
// has been left alone for the timeout, and blinks again at the next input.
#include <QApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>

#include "ui/caret_blink.h"

namespace {

using namespace std::chrono_literals;

// The data rows carry these kinds as int, and the test compares the fetched int against them.
enum Input { key, click, wheel };

// The blink is read back from the style hints. The code under test sets the flash time to 0 to
// hold the caret still and puts back the platform value when input arrives.
int flash_time() { return QGuiApplication::styleHints()->cursorFlashTime(); }

class CaretBlinkTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The platform value must be recorded before the idle watcher can change it. It must also
        // be positive, or the blinking state could not be told apart from the still one.
        platform_flash_time_ = flash_time();
        QVERIFY(platform_flash_time_ > 0);
        ui::stop_caret_blink_when_idle(*qApp, 150ms);
        field_.show();
        field_.setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&field_));
    }

    void blinksUntilTheTimeoutThenHoldsStill() {
        QCOMPARE(flash_time(), platform_flash_time_);
        // This waits up to 2000 ms for a timeout of only 150 ms.
        QTRY_COMPARE_WITH_TIMEOUT(flash_time(), 0, 2000);
    }

    void inputBringsTheBlinkBackForAnotherTimeout_data() {
        QTest::addColumn<int>("input");
        QTest::newRow("key press") << int{key};
        QTest::newRow("click") << int{click};
        QTest::newRow("wheel") << int{wheel};
    }
    void inputBringsTheBlinkBackForAnotherTimeout() {
        QFETCH(int, input);
        // Each row starts from the held-still state, so the input below is what brings the blink
        // back.
        QTRY_COMPARE_WITH_TIMEOUT(flash_time(), 0, 2000);
        if (input == key) {
            QTest::keyClick(&field_, Qt::Key_A);
        } else if (input == click) {
            QTest::mouseClick(&field_, Qt::LeftButton);
        } else {
            // A vertical wheel step of 120 units is delivered straight to the field.
            QWheelEvent wheel(QPointF(5, 5), field_.mapToGlobal(QPointF(5, 5)), QPoint(),
                              QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(&field_, &wheel);
        }
        QCOMPARE(flash_time(), platform_flash_time_);
        // Input keeps pushing the timeout back.
        QTest::qWait(100);
        QTest::keyClick(&field_, Qt::Key_B);
        // 200 ms have now passed since the first input, more than the 150 ms timeout. But the key
        // at 100 ms restarted the timer, so only 100 ms have passed since then and the caret still
        // blinks.
        QTest::qWait(100);
        QCOMPARE(flash_time(), platform_flash_time_);
        QTRY_COMPARE_WITH_TIMEOUT(flash_time(), 0, 2000);
    }

private:
    int platform_flash_time_ = 0;
    QLineEdit field_;
};

}  // namespace

QTEST_MAIN(CaretBlinkTest)
#include "caret_blink_test.moc"
