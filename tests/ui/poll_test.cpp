// The poll pass driven through the real main window: the boxes, the start
// button following the game, the summary labels, save detection with its
// toast, and the schedule.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/marker.h"
#include "platform/platform.h"
#include "tests/ui/ui_test_support.h"
#include "ui/launcher.h"
#include "ui/poll.h"

namespace {

QString s(const char* text) { return QString::fromUtf8(text); }

QStringList names(std::initializer_list<const char*> list) {
    QStringList result;
    for (const char* name : list) {
        result.append(s(name));
    }
    return result;
}

QStringList choices_of(QComboBox* box) {
    QStringList choices;
    for (int index = 0; index < box->count(); ++index) {
        choices.append(box->itemText(index));
    }
    return choices;
}

QString label_text(const char* name) { return find_widget<QLabel>(name)->text(); }

bool game_running() { return platform::task_list().find("UNDERTALE.exe") != std::string::npos; }

int active_poll_timers() {
    int active = 0;
    for (QTimer* timer : launcher().root->findChildren<QTimer*>()) {
        if (timer->isActive() && timer->interval() == 700) {
            ++active;
        }
    }
    return active;
}

long count_lines(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::count(lines.begin(), lines.end(), wanted);
}

}  // namespace

class PollTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        world_ = std::make_unique<LauncherWorld>();
        QVERIFY(world_->open_main_window());
    }
    void cleanup() { world_.reset(); }

    void theBoxesListTheStoresAndKeepWhatTheUserTyped() {
        QComboBox* saves = launcher().combobox_winmenu_saveslist;
        QComboBox* versions = launcher().combobox_winmenu_versionslist;
        std::filesystem::create_directories(world_->saves_dir() / "beta");
        std::filesystem::create_directories(world_->saves_dir() / "Alpha");
        write_file(world_->saves_dir() / "a plain file", "");
        std::filesystem::create_directories(world_->versions_dir() / "v1.08");
        saves->lineEdit()->setText(QStringLiteral("typ"));
        saves->lineEdit()->setCursorPosition(1);

        run_pass();
        QCOMPARE(choices_of(saves), names({"Alpha", "beta"}));
        QCOMPARE(choices_of(versions), names({"v1.08"}));
        QCOMPARE(saves->currentText(), QStringLiteral("typ"));
        QCOMPARE(saves->lineEdit()->cursorPosition(), 1);
        QCOMPARE(versions->currentText(), QStringLiteral("Version"));

        saves->setCurrentIndex(1);
        QCOMPARE(saves->currentText(), QStringLiteral("beta"));
        std::filesystem::create_directories(world_->saves_dir() / "Aardvark");
        run_pass();
        QCOMPARE(choices_of(saves), names({"Aardvark", "Alpha", "beta"}));
        QCOMPARE(saves->currentText(), QStringLiteral("beta"));

        std::filesystem::remove_all(world_->saves_dir() / "beta");
        run_pass();
        QCOMPARE(choices_of(saves), names({"Aardvark", "Alpha"}));
        QCOMPARE(saves->currentText(), QStringLiteral("beta"));
    }

    void theSummaryLabelsShowTheChosenStoredSave_data() {
        QTest::addColumn<QString>("ini");  // empty: the stored save has no undertale.ini
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("logs_failure");
        const QString none = QStringLiteral("none");
        QTest::newRow("quoted values")
            << s("[General]\nName=\"Ann\"\nLove=\"1.000000\"\nTime=\"543.000000\"\n")
            << s("Name:Ann") << s("Lv:1.00") << s("Time: 543.0") << false;
        QTest::newRow("level twenty, a fractional time")
            << s("[General]\nName=\"Bo\"\nLove=\"20.000000\"\nTime=\"456.789000\"\n")
            << s("Name:Bo") << s("Lv:20.0") << s("Time: 456.789") << false;
        QTest::newRow("an infinite time") << s("[General]\nName=\"Cy\"\nLove=\"3\"\nTime=\"inf\"\n")
                                          << s("Name:Cy") << s("Lv:3") << s("Time: inf") << false;
        QTest::newRow("no Love") << s("[General]\nName=\"Di\"\nTime=\"5\"\n") << s("Name:Di")
                                 << none << none << true;
        QTest::newRow("a Time that is no number")
            << s("[General]\nName=\"Ed\"\nLove=\"4\"\nTime=\"later\"\n") << s("Name:Ed")
            << s("Lv:4") << none << true;
        // Nothing read: the name label keeps what the first pass gave it.
        QTest::newRow("a broken summary") << s("Name=\"Fi\"\n") << s("WTF") << none << none << true;
        QTest::newRow("no summary") << QString() << s("WTF") << none << none << false;
    }
    void theSummaryLabelsShowTheChosenStoredSave() {
        QFETCH(QString, ini);
        QFETCH(QString, name);
        QFETCH(QString, level);
        QFETCH(QString, time);
        QFETCH(bool, logs_failure);
        const auto folder = world_->saves_dir() / "chosen";
        std::filesystem::create_directories(folder);
        if (!ini.isEmpty()) {
            write_file(folder / "undertale.ini", ini.toStdString());
        }
        launcher().combobox_winmenu_saveslist->setEditText(QStringLiteral("chosen"));
        world_->clear_log();
        run_pass();
        QCOMPARE(label_text("label_winmenu_save_name"), name);
        QCOMPARE(label_text("label_winmenu_save_lv"), level);
        QCOMPARE(label_text("label_winmenu_save_time"), time);
        const auto lines = world_->log_lines();
        const bool failed = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("failed") != std::string::npos;
        });
        QCOMPARE(failed, logs_failure);
        // The steps after the summary ran all the same.
        QCOMPARE(choices_of(launcher().combobox_winmenu_saveslist), names({"chosen"}));
    }

    void atStartTheNameLabelSaysWTFAndTheOthersKeepNone() {
        run_pass();
        QCOMPARE(label_text("label_winmenu_save_name"), QStringLiteral("WTF"));
        QCOMPARE(label_text("label_winmenu_save_lv"), QStringLiteral("none"));
        QCOMPARE(label_text("label_winmenu_save_time"), QStringLiteral("none"));
    }

    void switchingToAStoredSaveWithoutSummaryChangesOnlyTheNameLabel() {
        write_summary(world_->saves_dir() / "Ann", "Ann", "1.000000", "543.000000");
        std::filesystem::create_directories(world_->saves_dir() / "Empty");
        launcher().combobox_winmenu_saveslist->setEditText(QStringLiteral("Ann"));
        run_pass();
        QCOMPARE(label_text("label_winmenu_save_name"), QStringLiteral("Name:Ann"));
        launcher().combobox_winmenu_saveslist->setEditText(QStringLiteral("Empty"));
        run_pass();
        QCOMPARE(label_text("label_winmenu_save_name"), QStringLiteral("WTF"));
        QCOMPARE(label_text("label_winmenu_save_lv"), QStringLiteral("Lv:1.00"));
        QCOMPARE(label_text("label_winmenu_save_time"), QStringLiteral("Time: 543.0"));
    }

    void aStoreThatDisappearedFailsOnlyItsStep() {
        write_summary(world_->saves_dir() / "Ann", "Ann", "2", "1");
        launcher().combobox_winmenu_saveslist->setEditText(QStringLiteral("Ann"));
        std::filesystem::remove_all(world_->versions_dir());
        write_file(world_->versions_dir(), "a file where the store was");
        world_->clear_log();
        run_pass();
        const auto lines = world_->log_lines();
        QVERIFY(!lines.empty());
        QVERIFY(lines.front().starts_with("versions list failed"));
        QCOMPARE(label_text("label_winmenu_save_lv"), QStringLiteral("Lv:2"));
        QCOMPARE(choices_of(launcher().combobox_winmenu_saveslist), names({"Ann"}));
        QVERIFY(launcher().poll_timer != nullptr);
    }

    void theStartButtonFollowsAGameStartedOutsideTheLauncher() {
        QTRY_VERIFY_WITH_TIMEOUT(!game_running(), 10000);
        run_pass();
        auto* start = find_widget<QPushButton>("button_winmenu_start");
        QCOMPARE(start->text(), QStringLiteral("Run"));

        const auto game_folder = world_->launcher_dir() / "elsewhere";
        install_fake_game(game_folder);
        QProcess game;
        game.setWorkingDirectory(QString::fromStdString(world_->launcher_dir().string()));
        game.start(QString::fromStdString((game_folder / "UNDERTALE.exe").string()), {});
        QVERIFY(game.waitForStarted());
        QTRY_VERIFY(std::filesystem::exists(world_->launcher_dir() / "fake_game.started"));

        run_pass();
        QCOMPARE(start->text(), QStringLiteral("Kill"));
        QCOMPARE(start->palette().color(QPalette::ButtonText), QColor::fromString(s("red")));
        QCOMPARE(launcher().start_action, StartAction::kill);

        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(game.waitForFinished(5000));
        QTRY_VERIFY_WITH_TIMEOUT(!game_running(), 10000);
        run_pass();
        QCOMPARE(start->text(), QStringLiteral("Run"));
        QCOMPARE(start->palette().color(QPalette::ButtonText), QColor::fromString(s("green")));
        QCOMPARE(launcher().start_action, StartAction::run);
    }

    void twoSavesInOnePeriodGiveOneToastAndOneSaveBack() {
        const auto live = world_->live_dir();
        QVERIFY(write_marker(live, make_marker("Ann")).has_value());
        std::filesystem::create_directories(world_->saves_dir() / "Ann");
        write_file(live / "file0", "first");
        write_file(live / "file0", "second");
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
        QCOMPARE(frame->x() + frame->width() / 2, 300);
        QCOMPARE(frame->y() + frame->height() / 2, 75);
        QCOMPARE(frame->palette().color(QPalette::Window), QColor(Qt::black));
        auto* label = toast->findChild<QLabel*>(QStringLiteral("label_winsave"));
        QCOMPARE(label->text(), QStringLiteral("* Saving..."));
        QCOMPARE(label->font().pointSize(), 20);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        QCOMPARE(label->x(), 15);
        QVERIFY(std::abs(label->y() + label->height() / 2.0 - 35) <= 0.5);

        world_->clear_log();
        run_pass();
        QCOMPARE(count_lines(world_->log_lines(), "saving.."), 0L);
        QTRY_VERIFY_WITH_TIMEOUT(open_windows(QStringLiteral("win_save")).empty(), 5000);
    }

    void aSecondSaveWhileAToastShowsOpensASecondToast() {
        const auto live = world_->live_dir();
        QVERIFY(write_marker(live, make_marker("Ann")).has_value());
        write_file(live / "file0", "one");
        run_pass();
        std::filesystem::last_write_time(
            live / "file0",
            std::filesystem::last_write_time(live / "file0") + std::chrono::seconds(1));
        run_pass();
        QCOMPARE(open_windows(QStringLiteral("win_save")).size(), std::size_t{2});
        QTRY_VERIFY_WITH_TIMEOUT(open_windows(QStringLiteral("win_save")).empty(), 5000);
    }

    void aFailedSaveBackStillClosesItsToastAndThePassGoesOn() {
        const auto live = world_->live_dir();
        write_file(live / "Fennowick.ini", "[Info]\nname = a/b\n");
        write_file(live / "file0", "x");
        world_->clear_log();
        run_pass();
        const auto lines = world_->log_lines();
        QVERIFY(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("save failed");
        }));
        QCOMPARE(open_windows(QStringLiteral("win_save")).size(), std::size_t{1});
        QVERIFY(!std::filesystem::exists(world_->saves_dir() / "a"));
        QVERIFY(launcher().poll_timer != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(open_windows(QStringLiteral("win_save")).empty(), 5000);
    }

    void aRefreshPassRunsAtOnceAndKeepsASingleRhythm() {
        // open_main_window ran the first pass at once.
        QCOMPARE(launcher().passes, 1LL);
        main_update();  // the schedule runs again
        QCOMPARE(active_poll_timers(), 1);

        std::filesystem::create_directories(world_->saves_dir() / "New");
        const long long before = launcher().passes;
        request_refresh_pass();
        QCOMPARE(launcher().passes, before + 1);
        QCOMPARE(choices_of(launcher().combobox_winmenu_saveslist), names({"New"}));
        request_refresh_pass();
        request_refresh_pass();
        QCOMPARE(launcher().passes, before + 3);
        QCOMPARE(active_poll_timers(), 1);

        QTRY_VERIFY_WITH_TIMEOUT(launcher().passes >= before + 4, 5000);
        const long long settled = launcher().passes;
        QTest::qWait(1000);
        // One rhythm gives at most two passes in a second; a second
        // schedule would give more.
        QVERIFY(launcher().passes - settled <= 2);
        QCOMPARE(active_poll_timers(), 1);
    }

    void aRefreshRequestFromAnotherThreadRunsOnTheGuiThread() {
        main_update();
        const long long before = launcher().passes;
        std::thread([] { request_refresh_pass(); }).join();
        QCOMPARE(launcher().passes, before);
        QTRY_COMPARE(launcher().passes, before + 1);
    }

private:
    std::unique_ptr<LauncherWorld> world_;
};

QTEST_MAIN(PollTest)
#include "poll_test.moc"
