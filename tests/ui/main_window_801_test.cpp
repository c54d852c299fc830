// Window placement on a screen of odd width: the half pixel is dropped.
#include <QTest>

#include "app/launcher.h"
#include "app/placement.h"
#include "app/toast.h"
#include "tests/ui/ui_test_support.h"

class OddScreenTest : public QObject {
    Q_OBJECT

private slots:
    void windowsDropTheHalfPixel() {
        QtWorld world;
        QVERIFY(world.start_up());
        QCOMPARE(app::launcher().screen_width, 801);
        QVERIFY(QTest::qWaitForWindowExposed(win_loading()));
        QCOMPARE(win_loading()->frameGeometry().topLeft(), QPoint(200, 200));
        const app::Size screen = app::screen_size();
        // Integer halving drops the half pixel: (801−800)/2 = 0 and (801−400)/2 = 200, not 200.5.
        // The y values 50, 175 and 250 follow from a 600-high screen.
        QVERIFY((app::centred_on_screen(screen, {800, 500}) == app::Point{0, 50}));
        QVERIFY((app::centred_on_screen(screen, {400, 250}) == app::Point{200, 175}));
        QVERIFY((app::centred_on_screen(screen, {500, 100}) == app::Point{150, 250}));

        // The saving toast is placed by its own rule and is expected at (201, 480) on this screen.
        QWidget* toast = window_of(app::open_saving_toast());
        QVERIFY(QTest::qWaitForWindowExposed(toast));
        QCOMPARE(toast->frameGeometry().topLeft(), QPoint(201, 480));
    }
};

QTEST_MAIN(OddScreenTest)
#include "main_window_801_test.moc"
