// The placement terms on plain widgets of known sizes.
#include <QLabel>
#include <QTest>
#include <QWidget>

#include "ui/layout.h"

namespace {

QWidget* sized_child(QWidget* parent, int width, int height) {
    auto* child = new QWidget(parent);
    child->setFixedSize(width, height);
    return child;
}

}  // namespace

class LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void stackedWidgetsShareTheFreeAreaFromTopAndBottomInTheOrderMade() {
        QWidget parent;
        parent.resize(200, 300);
        QWidget* first = sized_child(&parent, 50, 20);
        stack(first, 10);
        QWidget* second = sized_child(&parent, 80, 30);
        stack(second);
        QWidget* bottom = sized_child(&parent, 60, 10);
        stack_against_bottom(bottom, 5);
        QWidget* third = sized_child(&parent, 40, 10);
        stack(third);
        auto* wide = new QLabel(
            QStringLiteral("a text far wider than the two hundred pixels of its parent"), &parent);
        stack_against_bottom(wide);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));

        QCOMPARE(first->geometry(), QRect(75, 10, 50, 20));
        QCOMPARE(second->geometry(), QRect(60, 40, 80, 30));
        QCOMPARE(bottom->geometry(), QRect(70, 285, 60, 10));
        QCOMPARE(third->geometry(), QRect(80, 70, 40, 10));
        // Wider than the parent: narrowed to it, above the earlier bottom strip.
        const int wide_height = wide->sizeHint().height();
        QCOMPARE(wide->geometry(), QRect(0, 280 - wide_height, 200, wide_height));
    }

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
        QCOMPARE(panel->geometry(), QRect(40, 88, 320, 325));
        QCOMPARE(button->geometry(), QRect(385, 445, 30, 10));
        QCOMPARE(heading->geometry(), QRect(350, 0, 100, 20));

        parent.resize(1000, 600);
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
