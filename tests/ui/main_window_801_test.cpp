// Window placement on a screen of odd width: the half pixel is dropped.
#include <QTest>

#include "tests/ui/ui_test_support.h"
#include "ui/launcher.h"
#include "ui/toast.h"
#include "ui/window_placement.h"

class OddScreenTest : public QObject {
    Q_OBJECT

private slots:
    void windowsDropTheHalfPixel() {
        LauncherWorld world;
        QVERIFY(world.start_up());
        QCOMPARE(launcher().screen_width, 801);
        QVERIFY(QTest::qWaitForWindowExposed(launcher().win_loading));
        QCOMPARE(launcher().win_loading->frameGeometry().topLeft(), QPoint(200, 200));
        QCOMPARE(centred_on_screen(800, 500), QPoint(0, 50));
        QCOMPARE(centred_on_screen(400, 250), QPoint(200, 175));
        QCOMPARE(centred_on_screen(500, 100), QPoint(150, 250));

        QWidget* toast = open_saving_toast();
        QVERIFY(QTest::qWaitForWindowExposed(toast));
        QCOMPARE(toast->frameGeometry().topLeft(), QPoint(201, 480));
    }
};

QTEST_MAIN(OddScreenTest)
#include "main_window_801_test.moc"
