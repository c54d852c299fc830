// The history program's window on Qt: its place and look, outside texts as
// plain text, and a restore by the keyboard alone.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "app/history_window.h"
#include "core/marker.h"
#include "core/utf8_path.h"
#include "tests/ui/ui_test_support.h"
#include "ui/fonts.h"

namespace fs = std::filesystem;

namespace {

// A kept state of `name`, as a save-back leaves one.
void keep_state(const fs::path& launcher, const std::string& name, const std::string& entry,
                const std::string& file0, const std::string& summary_name) {
    const fs::path folder =
        launcher / "history" / core::path_from_utf8(name) / core::path_from_utf8(entry);
    write_save(folder, name, file0);
    write_summary(folder, summary_name, "3.000000", "77.000000");
}

QString texts(QComboBox* box) {
    QStringList items;
    for (int index = 0; index < box->count(); ++index) {
        items.append(box->itemText(index));
    }
    return items.join(QLatin1Char('|'));
}

}  // namespace

class HistoryWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { world = std::make_unique<QtWorld>(); }
    void cleanup() { world.reset(); }

    void the_window_stands_centred_in_the_launchers_look() {
        fs::create_directories(world->saves_dir() / "alpha");
        keep_state(world->launcher_dir(), "alpha", "2026-12-17 15-24-55", "one", "Ann");
        QVERIFY(world->start_history());
        QWidget* window = window_of(app::history_window().win_history);
        QVERIFY(window != nullptr);
        QCOMPARE(window->objectName(), QStringLiteral("win_history"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Fennowick History"));
        QCOMPARE(window->frameGeometry().topLeft(), QPoint(0, 50));
        QCOMPARE(window->size(), QSize(800, 500));
        QCOMPARE(window->palette().color(QPalette::Window), QColor(0, 0, 0));
        for (const char* name : {"combobox_winhistory_names", "combobox_winhistory_states"}) {
            auto* box = find_widget<QComboBox>(name);
            QVERIFY2(box != nullptr, name);
            QVERIFY(box->isEditable());
            QCOMPARE(box->font().family(), ui::system_font().family());
        }
        QCOMPARE(texts(find_widget<QComboBox>("combobox_winhistory_states")),
                 QStringLiteral("2026-12-17 15-24-55  Name:Ann Lv:3.00 Time: 77.0"));
        QCOMPARE(find_widget<QLabel>("label_winhistory_name_state")->text(),
                 QStringLiteral("in saves"));
        auto* restore = find_widget<QPushButton>("button_winhistory_restore");
        auto* open = find_widget<QPushButton>("button_winhistory_open");
        QVERIFY(restore != nullptr && open != nullptr);
        // Side by side below the boxes, inside the window.
        const QRect restore_place(restore->mapTo(window, QPoint()), restore->size());
        const QRect open_place(open->mapTo(window, QPoint()), open->size());
        QVERIFY(restore_place.right() < open_place.left());
        QVERIFY(window->rect().contains(restore_place) && window->rect().contains(open_place));
        QVERIFY(restore_place.top() >
                find_widget<QComboBox>("combobox_winhistory_states")->mapTo(window, QPoint()).y());

        // A name with no history: the states box is emptied, text and all.
        find_widget<QComboBox>("combobox_winhistory_names")->setEditText(QStringLiteral("alp"));
        world->run_history_pass();
        QCOMPARE(find_widget<QComboBox>("combobox_winhistory_states")->count(), 0);
        QCOMPARE(find_widget<QComboBox>("combobox_winhistory_states")->currentText(), QString());
    }

    // A name and a summary that look like markup or hold '&' show as they
    // are, in the boxes and in the status line of a restore.
    void names_and_summaries_show_as_plain_text() {
        // No '/' in a name: it could be no folder's.
        const std::string name = "B&o <b>b";
        keep_state(world->launcher_dir(), name, "2026-12-16 10-00-00 deleted", "bob's",
                   "<i>x</i>&y");
        QVERIFY(world->start_history());
        auto* names = find_widget<QComboBox>("combobox_winhistory_names");
        auto* states = find_widget<QComboBox>("combobox_winhistory_states");
        QCOMPARE(texts(names), QString::fromStdString(name));
        QCOMPARE(names->currentText(), QString::fromStdString(name));
        QCOMPARE(
            states->currentText(),
            QStringLiteral("2026-12-16 10-00-00  deleted  Name:<i>x</i>&y Lv:3.00 Time: 77.0"));
        auto* name_state = find_widget<QLabel>("label_winhistory_name_state");
        QCOMPARE(name_state->text(), QStringLiteral("deleted"));

        QTest::mouseClick(find_widget<QPushButton>("button_winhistory_restore"), Qt::LeftButton);
        world->settle_work();
        const std::string restored = name + " 2026-12-16 10-00-00";
        QCOMPARE(read_file(world->saves_dir() / core::path_from_utf8(restored) / "file0"),
                 std::string("bob's"));
        auto* status = find_widget<QLabel>("label_winhistory_status");
        QCOMPARE(status->textFormat(), Qt::PlainText);
        QCOMPARE(name_state->textFormat(), Qt::PlainText);
        QCOMPARE(status->text(), QString::fromStdString("Restored as " + restored));
    }

    // As the key-driven runs of the real programs do it: the names box has
    // the focus, Tab leads to the states box, each Down chooses the next
    // state, Tab leads to Restore and Space presses it.
    void the_keyboard_alone_restores_the_third_state() {
        fs::create_directories(world->saves_dir() / "alpha");
        for (int state = 1; state <= 5; ++state) {
            keep_state(world->launcher_dir(), "alpha",
                       "2026-12-17 15-2" + std::to_string(state) + "-00",
                       "progress " + std::to_string(state), "Ann");
        }
        QVERIFY(world->start_history());
        QWidget* window = window_of(app::history_window().win_history);
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto* names = find_widget<QComboBox>("combobox_winhistory_names");
        auto* states = find_widget<QComboBox>("combobox_winhistory_states");
        const auto focused = [] { return QApplication::focusWidget(); };
        // A box's focus may sit in its line edit.
        const auto on = [&](QComboBox* box) {
            return focused() == box || focused() == static_cast<QWidget*>(box->lineEdit());
        };
        const auto key = [&](Qt::Key pressed) {
            QVERIFY(focused() != nullptr);
            QTest::keyClick(focused(), pressed);
        };
        // Newest first.
        QVERIFY(states->itemText(0).startsWith(QStringLiteral("2026-12-17 15-25-00  ")));
        QVERIFY(on(names));
        key(Qt::Key_Tab);
        QVERIFY(on(states));
        // The newest is the current choice: one Down is the second newest,
        // two the third, and Up goes back.
        key(Qt::Key_Down);
        QCOMPARE(states->currentText(), states->itemText(1));
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        key(Qt::Key_Up);
        QCOMPARE(states->currentText(), states->itemText(2));
        QVERIFY(states->currentText().startsWith(QStringLiteral("2026-12-17 15-23-00  ")));
        // Passes in between, which list the states again, keep what was
        // chosen, here beside an older state kept meanwhile.
        keep_state(world->launcher_dir(), "alpha", "2026-12-17 15-20-00", "progress 0", "Ann");
        world->run_history_pass(app::history_states_every);
        QCOMPARE(states->count(), 6);
        QCOMPARE(states->currentText(), states->itemText(2));
        QVERIFY(states->currentText().startsWith(QStringLiteral("2026-12-17 15-23-00  ")));
        key(Qt::Key_Tab);
        QCOMPARE(focused(),
                 static_cast<QWidget*>(find_widget<QPushButton>("button_winhistory_restore")));
        key(Qt::Key_Space);
        world->settle_work();
        const fs::path restored = world->saves_dir() / "alpha 2026-12-17 15-23-00";
        QCOMPARE(read_file(restored / "file0"), std::string("progress 3"));
        QCOMPARE(core::read_marker_name(restored).value_or("none"),
                 std::string("alpha 2026-12-17 15-23-00"));
    }

private:
    std::unique_ptr<QtWorld> world;
};

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
