// The new-version dialog and the download window, driven through their
// widgets on top of a real main window, against a local HTTPS server.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/dialogs.h"
#include "app/downloads.h"
#include "app/launcher.h"
#include "core/install/install_settings.h"
#include "tests/fixtures/release_server.h"
#include "tests/ui/ui_test_support.h"

namespace fs = std::filesystem;

namespace {

QWidget* newest_window(const char* object_name) {
    const auto found = ui_root()->findChildren<QWidget*>(QLatin1StringView(object_name),
                                                         Qt::FindDirectChildrenOnly);
    return found.isEmpty() ? nullptr : found.last();
}

// Opens the new-version dialog, types the name and the tag, and clicks
// Install. Returns the dialog, which is gone when the install started.
QPointer<QWidget> install_from_dialog(const char* name, const char* tag) {
    app::new_version();
    QWidget* dialog = newest_window("win_newversion");
    if (dialog == nullptr) {
        return nullptr;
    }
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("Entry_winnewversion_name"));
    auto* box = dialog->findChild<QComboBox*>(QStringLiteral("combobox_winnewversion_version"));
    auto* install = dialog->findChild<QPushButton*>(QStringLiteral("button_winnewversion_install"));
    if (field == nullptr || box == nullptr || install == nullptr) {
        return nullptr;
    }
    field->clear();
    QTest::keyClicks(field, QString::fromUtf8(name));
    box->setCurrentText(QString::fromUtf8(tag));
    QPointer<QWidget> guarded = dialog;
    QTest::mouseClick(install, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return guarded;
}

bool logged(const std::vector<std::string>& lines, const std::string& start) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(start); });
}

}  // namespace

class InstallUiTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { server = std::make_unique<ReleaseServer>(); }

    void cleanupTestCase() { server.reset(); }

    // The launcher forgets its install settings with every other value
    // between tests: each test gives it the local server's again.
    void init() {
        world = std::make_unique<QtWorld>();
        app::use_install_settings(server->settings());
        QVERIFY(world->open_main_window());
        world->clear_log();
    }

    void cleanup() { world.reset(); }

    void theDialogOffersTheSevenTagsAndAPrefilledName() {
        app::new_version();
        QWidget* dialog = newest_window("win_newversion");
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("New version"));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("Entry_winnewversion_name"));
        QVERIFY(field != nullptr);
        QCOMPARE(field->text(), QStringLiteral("Name of new version"));
        auto* box = dialog->findChild<QComboBox*>(QStringLiteral("combobox_winnewversion_version"));
        QVERIFY(box != nullptr);
        QVERIFY(box->isEditable());
        QCOMPARE(box->currentText(), QStringLiteral("v1.08"));
        QStringList choices;
        for (int i = 0; i < box->count(); ++i) {
            choices << box->itemText(i);
        }
        QCOMPARE(choices, QStringLiteral("v1.08 v1.06 v1.001 v1.0 201406TEST18 DEMO20130608 "
                                         "DEMO20130523")
                              .split(QLatin1Char(' ')));
        auto* install =
            dialog->findChild<QPushButton*>(QStringLiteral("button_winnewversion_install"));
        QVERIFY(install != nullptr);
        QCOMPARE(install->text(), QStringLiteral("Install"));
    }

    void oneInstallShowsTheNewVersionInTheBoxAtOnce() {
        const long long passes_before = app::launcher().passes;
        const QPointer<QWidget> dialog = install_from_dialog("Mine", "v1.08");
        QVERIFY(dialog.isNull());

        // The window as it opens, before the worker has reported anything.
        QPointer<QWidget> window = newest_window("win_download");
        QVERIFY(window != nullptr);
        QCOMPARE(window->windowTitle(), QStringLiteral("Chargement 0%"));
        QCOMPARE(window->frameGeometry().topLeft(), QPoint(150, 250));
        QCOMPARE(window->size(), QSize(500, 100));
        QCOMPARE(window->minimumSize(), window->maximumSize());
        auto* bar = window->findChild<QProgressBar*>();
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(bar->width(), 300);
        QCOMPARE(window->height() - (bar->geometry().bottom() + 1), 20);

        // The periodic schedule is stopped: only the install's own
        // refresh pass can put the new version into the box.
        QComboBox* versions = versions_box();
        QTRY_VERIFY_WITH_TIMEOUT(versions->findText(QStringLiteral("Mine")) != -1, 30000);
        QVERIFY(window.isNull());
        QCOMPARE(versions->findText(QStringLiteral("v1.08")), -1);
        // The box is filled by the pass's first reply; the pass is counted
        // at its end, a moment later.
        QTRY_COMPARE_WITH_TIMEOUT(app::launcher().passes, passes_before + 1, 10000);
        QCOMPARE(read_file(world->versions_dir() / "Mine" / "UNDERTALE.exe"),
                 std::string("the game"));
        const auto lines = world->log_lines();
        QVERIFY(logged(lines, "Server disponible et fichier trouvé"));
        QVERIFY(logged(lines, "fichier télécharger"));
        QVERIFY(logged(lines, "Fini"));
        QVERIFY(!app::install_in_progress());
    }

    void aRefusedNameKeepsTheDialogOpenAndSendsNothing() {
        const auto requests_before = server->requests().size();
        const QPointer<QWidget> dialog = install_from_dialog("a/b", "v1.08");
        QVERIFY(!dialog.isNull());
        QVERIFY(dialog->isVisible());
        QVERIFY(newest_window("win_download") == nullptr);
        QVERIFY(logged(world->log_lines(), "install failed: "));
        QTest::qWait(50);
        QCOMPARE(server->requests().size(), requests_before);
    }

    void aSecondInstallWhileOneRunsIsRefusedAndItsDialogStays() {
        QVERIFY(install_from_dialog("First", "stall").isNull());
        QVERIFY(app::install_in_progress());
        const QPointer<QWidget> second = install_from_dialog("Second", "v1.08");
        QVERIFY(!second.isNull());
        QVERIFY(logged(world->log_lines(), "install refused: "));
        // cleanup() destroys the windows, which cancels the stalled install.
    }

    // The keyboard alone, as in the Windows build's key-driven test: three
    // Tabs from the Versions box reach the Versions panel's New; closing
    // New, and a failed install's window, hand the focus back, so that
    // Space opens New again; Ctrl+A and typing replace the prefilled name.
    void keysAloneOpenNewAgainAfterAWindowClosesAndReplaceThePrefilledName() {
        QWidget* menu = win_menu();
        QVERIFY(menu != nullptr);
        QVERIFY(QTest::qWaitForWindowActive(menu));
        const auto focused_name = [] {
            const QWidget* focus = QApplication::focusWidget();
            return focus != nullptr ? focus->objectName() : QString();
        };
        const auto key = [](Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus != nullptr);
            QTest::keyClick(focus, pressed, modifiers);
        };
        // Space on the focused widget of the main window opens one new-version
        // dialog, which takes the activation and focuses its name field.
        QWidget* dialog = nullptr;
        const auto space_opens_new = [&] {
            QVERIFY(open_windows(QStringLiteral("win_newversion")).empty());
            key(Qt::Key_Space);
            QCOMPARE(open_windows(QStringLiteral("win_newversion")).size(), 1u);
            dialog = newest_window("win_newversion");
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            QTRY_COMPARE(focused_name(), QStringLiteral("Entry_winnewversion_name"));
        };
        QVERIFY(QApplication::focusWidget() == versions_box() ||
                QApplication::focusWidget() == versions_box()->lineEdit());
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        QCOMPARE(focused_name(), QStringLiteral("button_winmenu_versions_new"));
        space_opens_new();
        QVERIFY(!QTest::currentTestFailed());

        // Its close button.
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(QApplication::activeWindow() == menu);
        space_opens_new();
        QVERIFY(!QTest::currentTestFailed());

        // A tag the server lacks: "serveur down", and the window closes itself.
        key(Qt::Key_Tab);
        key(Qt::Key_End);
        key(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("v9.99"));
        key(Qt::Key_Tab);
        key(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(logged(world->log_lines(), "serveur down"), 30000);
        QTRY_VERIFY(open_windows(QStringLiteral("win_download")).empty());
        QTRY_VERIFY(QApplication::activeWindow() == menu);
        space_opens_new();
        QVERIFY(!QTest::currentTestFailed());

        // End leaves nothing selected: only Ctrl+A makes the typing replace
        // the prefilled name.
        key(Qt::Key_End);
        key(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Typed"));
        key(Qt::Key_Tab);
        key(Qt::Key_Tab);
        key(Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(world->versions_dir() / "Typed" / "UNDERTALE.exe"),
                                 30000);
    }

    void aMissingTagClosesTheWindowWithServeurDown() {
        QVERIFY(install_from_dialog("Mine", "v9.99").isNull());
        QPointer<QWidget> window = newest_window("win_download");
        QVERIFY(window != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 30000);
        QVERIFY(logged(world->log_lines(), "serveur down"));
        QVERIFY(fs::is_empty(world->versions_dir()));
    }

    void aFailureShowsInTheWindowWhichThenClosesAlone() {
        QVERIFY(install_from_dialog("Mine", "broken").isNull());
        QPointer<QWidget> window = newest_window("win_download");
        QVERIFY(window != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Chargement échoué"),
                                  30000);
        auto* why = window->findChild<QLabel*>(QStringLiteral("label_windownload_failure"));
        QVERIFY(why != nullptr);
        QVERIFY(!why->toolTip().isEmpty());

        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window.isNull());
        QVERIFY(win_menu() != nullptr);
        QVERIFY(win_menu()->isVisible());
        QVERIFY(!logged(world->log_lines(), "Fermeture en cours.."));
    }

    // Last: quit_app ends the application's event loop.
    void closingTheWindowDuringAnInstallQuitsAndStopsTheWorker() {
        QVERIFY(install_from_dialog("Mine", "stall").isNull());
        QPointer<QWidget> window = newest_window("win_download");
        QVERIFY(window != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Chargement 0.2%"), 30000);

        window->close();
        QVERIFY(logged(world->log_lines(), "Fermeture en cours.."));
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 30000);
        QVERIFY(!app::install_in_progress());
        QVERIFY(logged(world->log_lines(), "install cancelled"));
        QVERIFY(fs::is_empty(world->versions_dir()));
    }

private:
    std::unique_ptr<ReleaseServer> server;
    std::unique_ptr<QtWorld> world;
};

QTEST_MAIN(InstallUiTest)
#include "install_test.moc"
