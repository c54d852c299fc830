// The placement terms on real widgets: a parent resized by the user, a
// natural size that changes, and which widget is drawn over which.
#include <QLabel>
#include <QTest>
#include <QWidget>

#include "ui/placement_layout.h"

namespace {

// Wrappers over ui::place that pick the placement term: stack takes a padding, place_at with two
// fractions keeps the widget's own size, and place_at with four also sets width and height as
// fractions of the parent.
void stack(QWidget* widget, int padding = 0) { ui::place(widget, app::Placement::stack(padding)); }
void place_at(QWidget* widget, double x, double y) { ui::place(widget, app::Placement::at(x, y)); }
void place_at(QWidget* widget, double x, double y, double width, double height) {
    ui::place(widget, app::Placement::sized(x, y, width, height));
}

// Gives a child a fixed natural size, so that the expected rectangles below can be worked out by
// hand.
QWidget* sized_child(QWidget* parent, int width, int height) {
    auto* child = new QWidget(parent);
    child->setFixedSize(width, height);
    return child;
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void placedWidgetsFollowTheirParentWhenItIsResized() {
        QWidget parent;
        parent.resize(800, 500);
        QWidget* panel = new QWidget(&parent);
        place_at(panel, 0.25, 0.5, 0.4, 0.65);
        QWidget* button = sized_child(&parent, 30, 10);
        place_at(button, 0.5, 0.9);
        QWidget* heading = sized_child(&parent, 100, 20);
        stack(heading);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // The centre is (0.25×800, 0.5×500) = (200, 250) and the size is 0.4×800 by 0.65×500 =
        // 320×325, so the top left is (200−160, 250−162) = (40, 88). The stacked heading is
        // centred at (800−100)/2 = 350, y 0.
        QCOMPARE(panel->geometry(), QRect(40, 88, 320, 325));
        QCOMPARE(button->geometry(), QRect(385, 445, 30, 10));
        QCOMPARE(heading->geometry(), QRect(350, 0, 100, 20));

        parent.resize(1000, 600);
        // The layout follows the resize event, hence the retry: 0.4×1000 by 0.65×600 = 400×390
        // around (250, 300) gives (50, 105).
        QTRY_COMPARE(panel->geometry(), QRect(50, 105, 400, 390));
        QCOMPARE(button->geometry(), QRect(485, 535, 30, 10));
        QCOMPARE(heading->geometry(), QRect(450, 0, 100, 20));
    }

    void theWidgetMadeLaterIsDrawnOverTheEarlierOne() {
        QWidget parent;
        parent.resize(100, 100);
        QWidget* under = new QWidget(&parent);
        place_at(under, 0.5, 0.5, 1.0, 1.0);
        QWidget* over = sized_child(&parent, 20, 20);
        stack(over);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // The stacked 20×20 child sits at (40, 0) and was made after the full-size one, so it is
        // hit above it. Below y 20 only the earlier widget is there.
        QCOMPARE(parent.childAt(50, 10), over);
        QCOMPARE(parent.childAt(50, 60), under);
    }

    void aChangeOfNaturalSizeIsLaidOutAgain() {
        QWidget parent;
        parent.resize(400, 100);
        auto* label = new QLabel(QStringLiteral("a"), &parent);
        stack(label);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        const int narrow = label->width();
        label->setText(QStringLiteral("a much longer text than before"));
        QTRY_VERIFY(label->width() > narrow);
        QCOMPARE(label->x(), (400 - label->width()) / 2);
    }
};

QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
