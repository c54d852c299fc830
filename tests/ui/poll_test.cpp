// The poll pass on real widgets: boxes refilled under the user's typing,
// the start button's colours following the game, and the toast as drawn.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/launcher.h"
#include "app/poll.h"
#include "core/marker.h"
#include "tests/ui/ui_test_support.h"

namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

// Keeps the order of the literals, so comparing against a box's list checks order as well as
// contents.
QStringList names(std::initializer_list<const char*> list) {
    QStringList result;
    for (const char* name : list) {
        result.append(s(name));
    }
    return result;
}

// Reads the items in index order, so a comparison also proves how the refill sorted them.
QStringList choices_of(QComboBox* box) {
    QStringList choices;
    for (int index = 0; index < box->count(); ++index) {
        choices.append(box->itemText(index));
    }
    return choices;
}

// Counts whole-line matches only: a line that merely begins with the wanted text is not counted.
long count_lines(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::count(lines.begin(), lines.end(), wanted);
}

}  // namespace

class PollTest : public QObject {
    Q_OBJECT

private slots:
    // Each test gets a fresh world with the main window already open, so no list or log carries
    // over from another test.
    void init() {
        world_ = std::make_unique<QtWorld>();
        QVERIFY(world_->open_main_window());
    }
    // Destroying the world ends the launcher and flushes Qt's deferred deletes before the next
    // init.
    void cleanup() { world_.reset(); }

    void theBoxesListTheStoresAndKeepWhatTheUserTyped() {
        QComboBox* saves = saves_box();
        QComboBox* versions = versions_box();
        // Two folders and one plain file: only the folders become choices, listed as "Alpha" then
        // "beta", and the file is left out.
        std::filesystem::create_directories(world_->saves_dir() / "beta");
        std::filesystem::create_directories(world_->saves_dir() / "Alpha");
        write_file(world_->saves_dir() / "a plain file", "");
        std::filesystem::create_directories(world_->versions_dir() / "v1.08");
        // Typed text with the cursor inside it shows that refilling the list leaves the edit text
        // and the cursor position alone.
        saves->lineEdit()->setText(QStringLiteral("typ"));
        saves->lineEdit()->setCursorPosition(1);

        run_pass();
        QCOMPARE(choices_of(saves), names({"Alpha", "beta"}));
        QCOMPARE(choices_of(versions), names({"v1.08"}));
        QCOMPARE(saves->currentText(), QStringLiteral("typ"));
        QCOMPARE(saves->lineEdit()->cursorPosition(), 1);
        // The versions box gains its item but still shows "Version", so a refill never selects an
        // entry by itself.
        QCOMPARE(versions->currentText(), QStringLiteral("Version"));

        // Index 1 is "beta"; adding "Aardvark" moves it to index 2, so the later check shows that
        // the text is kept, not the index.
        saves->setCurrentIndex(1);
        QCOMPARE(saves->currentText(), QStringLiteral("beta"));
        std::filesystem::create_directories(world_->saves_dir() / "Aardvark");
        run_pass();
        QCOMPARE(choices_of(saves), names({"Aardvark", "Alpha", "beta"}));
        QCOMPARE(saves->currentText(), QStringLiteral("beta"));

        // Removing the chosen store drops it from the list, yet its name stays as the box's text.
        std::filesystem::remove_all(world_->saves_dir() / "beta");
        run_pass();
        QCOMPARE(choices_of(saves), names({"Aardvark", "Alpha"}));
        QCOMPARE(saves->currentText(), QStringLiteral("beta"));
    }

    void theStartButtonFollowsAGameStartedOutsideTheLauncher() {
        // Waits until no game is listed, so the button starts from the Run state.
        QTRY_VERIFY_WITH_TIMEOUT(!game_listed(), 10000);
        run_pass();
        auto* start = find_widget<QPushButton>("button_winmenu_start");
        QCOMPARE(start->text(), QStringLiteral("Run"));

        const auto game_folder = world_->launcher_dir() / "elsewhere";
        // The game is started by this test, not by the launcher; the ".started" file shows it is
        // running before the pass looks.
        install_fake_game(game_folder);
        QProcess game;
        game.setWorkingDirectory(QString::fromStdString(world_->launcher_dir().string()));
        game.start(QString::fromStdString((game_folder / "UNDERTALE.exe").string()), {});
        QVERIFY(game.waitForStarted());
        QTRY_VERIFY(std::filesystem::exists(world_->launcher_dir() / "fake_game.started"));

        // The pass must notice a game it did not start: the label, red text and start_action all
        // switch to kill.
        run_pass();
        QCOMPARE(start->text(), QStringLiteral("Kill"));
        QCOMPARE(start->palette().color(QPalette::ButtonText), QColor::fromString(s("red")));
        QCOMPARE(app::launcher().start_action, app::StartAction::kill);

        // In the kill state a click ends the game; the next pass must see it gone and show Run in
        // green.
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(game.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!game_listed(), 10000);
        run_pass();
        QCOMPARE(start->text(), QStringLiteral("Run"));
        QCOMPARE(start->palette().color(QPalette::ButtonText), QColor::fromString(s("green")));
        QCOMPARE(app::launcher().start_action, app::StartAction::run);
    }

    void theToastIsDrawnInItsPlaceWithItsFrameAndLabel() {
        const auto live = world_->live_dir();
        QVERIFY(core::write_marker(live, core::make_marker("Ann")).has_value());
        std::filesystem::create_directories(world_->saves_dir() / "Ann");
        // file0 is written twice before any pass, and the pass must copy only the final contents
        // and log "saving.." once.
        write_file(live / "file0", "first");
        write_file(live / "file0", "second");
        // Clearing first means the count covers this pass only.
        world_->clear_log();
        run_pass();

        QCOMPARE(count_lines(world_->log_lines(), "saving.."), 1L);
        QCOMPARE(read_file(world_->saves_dir() / "Ann" / "file0"), std::string("second"));
        const auto toasts = open_windows(QStringLiteral("win_save"));
        QCOMPARE(toasts.size(), std::size_t{1});
        QWidget* toast = toasts.front();
        QCOMPARE(toast->windowTitle(), QStringLiteral("save"));
        QVERIFY(toast->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(toast->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(QTest::qWaitForWindowExposed(toast));
        QCOMPARE(toast->frameGeometry(), QRect(200, 480, 600, 150));
        auto* frame = toast->findChild<QFrame*>(QStringLiteral("frame_winsave"));
        QCOMPARE(frame->size(), QSize(575, 125));
        // The frame is centred by its middle: 575 / 2 = 287 and 300 - 287 = 13, 125 / 2 = 62 and
        // 75 - 62 = 13, so it sits 13 pixels in on both axes.
        QCOMPARE(frame->x() + frame->width() / 2, 300);
        QCOMPARE(frame->y() + frame->height() / 2, 75);
        QCOMPARE(frame->palette().color(QPalette::Window), QColor(Qt::black));
        auto* label = toast->findChild<QLabel*>(QStringLiteral("label_winsave"));
        QCOMPARE(label->text(), QStringLiteral("* Saving..."));
        QCOMPARE(label->font().pointSize(), 20);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(label->x(), 15);
        // Uses floating division so a label of odd height is still held to its vertical centre
        // within half a pixel of 35.
        QVERIFY(std::abs(label->y() + label->height() / 2.0 - 35) <= 0.5);

        world_->clear_log();
        // With nothing new to copy the second pass logs no "saving..", and the toast must close by
        // itself within five seconds.
        run_pass();
        QCOMPARE(count_lines(world_->log_lines(), "saving.."), 0L);
        QTRY_VERIFY_WITH_TIMEOUT(open_windows(QStringLiteral("win_save")).empty(), 5000);
    }

private:
    std::unique_ptr<QtWorld> world_;
};

QTEST_MAIN(PollTest)
#include "poll_test.moc"
