// The order of the work that leaves the window's thread, on real widgets
// and the Qt frontend's worker: a save-back made long by a stored file0
// held through nine tries (about a second of pauses, on the worker) while
// the window keeps answering, and what is pressed meanwhile waits for it.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "app/launcher.h"
#include "app/poll.h"
#include "core/history.h"
#include "core/marker.h"
#include "tests/ui/ui_test_support.h"

namespace {

namespace fs = std::filesystem;

long line_of(const std::vector<std::string>& lines, const std::string& start) {
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with(start);
    });
    return found == lines.end() ? -1 : static_cast<long>(found - lines.begin());
}

// The slowest the event loop took to answer a 10 ms timer while `until`
// did not hold.
std::chrono::milliseconds slowest_answer_until(const std::function<bool()>& until) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 slowest = 0;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        slowest = std::max(slowest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    ticks.start();
    while (!until() && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(1);
    }
    return std::chrono::milliseconds(slowest);
}

}  // namespace

class WorkOrderTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        world_ = std::make_unique<QtWorld>();
        QVERIFY(world_->open_main_window());
        // Ann played: stored, tied to the live folder, copied back once.
        fs::create_directories(ann());
        fs::create_directories(world_->live_dir());
        QVERIFY(core::write_marker(ann(), core::make_marker("Ann")).has_value());
        write_file(ann() / "file0", "stored before");
        QVERIFY(core::write_marker(world_->live_dir(), core::make_marker("Ann")).has_value());
        write_file(world_->live_dir() / "file0", "played");
        run_pass();
        QCOMPARE(read_file(ann() / "file0"), std::string("played"));
        saves_box()->setEditText(QStringLiteral("Ann"));
        versions_box()->setEditText(QStringLiteral("none installed"));
    }
    void cleanup() {
        held_.reset();
        world_.reset();
    }

    void runPressedDuringASaveBackSwapsOnlyOnceItHasLanded() {
        start_long_save_back();
        QTest::mouseClick(find_widget<QPushButton>("button_winmenu_start"), Qt::LeftButton);
        QCOMPARE(line_of(world_->log_lines(), "jeux lancer sur la save"), -1L);
        QVERIFY(slowest_answer_until(work_done) < std::chrono::milliseconds(500));

        const auto lines = world_->log_lines();
        QCOMPARE(read_file(ann() / "file0"), std::string("progress made since"));
        QVERIFY(line_of(lines, "sauvegarde dans LOCAL UNDERTALE (Ann)") >= 0);
        QVERIFY(line_of(lines, "sauvegarde dans LOCAL UNDERTALE (Ann)") <
                line_of(lines, "jeux lancer sur la save (Ann)"));
        QCOMPARE(std::count(lines.begin(), lines.end(), "jeux lancer sur la save (Ann)"), 1L);
    }

    void aPassDueDuringALongSaveBackIsNotStackedAndTheNextComes700MsAfterIt() {
        const long long passes = app::launcher().passes;
        start_long_save_back();
        // Due again meanwhile (a refresh): not stacked; no timer runs.
        app::main_update();
        app::main_update();
        QCOMPARE(app::launcher().poll_timer, 0);
        QVERIFY(slowest_answer_until(work_done) < std::chrono::milliseconds(500));

        QCOMPARE(app::launcher().passes, passes + 2);  // the pass and its one refresh
        QList<QTimer*> active;
        for (QTimer* timer : ui_root()->findChildren<QTimer*>()) {
            if (timer->isActive() && timer->interval() == 700) {
                active.append(timer);
            }
        }
        QCOMPARE(active.size(), 1);
        QVERIFY(active.front()->remainingTime() > 600);
    }

    void theCloseButtonDuringASaveBackWaitsForIt() {
        start_long_save_back();
        world_->clear_log();
        QVERIFY(!win_menu()->close());
        QVERIFY(ui_root() != nullptr);
        const auto closed = [] { return win_menu() == nullptr || !win_menu()->isVisible(); };
        QVERIFY(!closed());
        QVERIFY(slowest_answer_until(closed) < std::chrono::milliseconds(500));
        QCOMPARE(read_file(ann() / "file0"), std::string("progress made since"));
        const auto lines = world_->log_lines();
        QCOMPARE(std::count(lines.begin(), lines.end(), "Fermeture en cours.."), 1L);
        QVERIFY(line_of(lines, "sauvegarde dans LOCAL UNDERTALE (Ann)") >= 0);
        QVERIFY(line_of(lines, "sauvegarde dans LOCAL UNDERTALE (Ann)") <
                line_of(lines, "Fermeture en cours.."));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(ui_root() == nullptr);
        QCOMPARE(app::launcher().poll_timer, 0);
    }

    void aStoreActionDuringASaveBackRunsOnceItHasLanded() {
        start_long_save_back();
        QTest::mouseClick(find_widget<QPushButton>("button_winmenu_saves_delete"), Qt::LeftButton);
        QVERIFY(fs::exists(ann()));
        QVERIFY(slowest_answer_until(work_done) < std::chrono::milliseconds(500));
        QVERIFY(!fs::exists(ann()));
        bool kept = false;
        for (const auto& entry :
             fs::recursive_directory_iterator(world_->launcher_dir() / "history" / "Ann")) {
            kept = kept || (entry.path().filename() == "file0" &&
                            read_file(entry.path()) == "progress made since");
        }
        QVERIFY(kept);
    }

private:
    fs::path ann() const { return world_->saves_dir() / "Ann"; }

    static bool work_done() { return app::work_idle(app::launcher().work); }

    template <typename T = QWidget>
    T* find_widget(const char* name) {
        return win_menu()->findChild<T*>(QString::fromUtf8(name));
    }

    // The game saves, and the pass that sees it starts a save-back that the
    // stored file0, held through nine tries, keeps on the worker for about
    // a second; the pass's call returns at once.
    void start_long_save_back() {
        held_ = std::make_unique<HeldFiles>(true);
        held_->hold(
            world_->launcher_dir() / "history" / "Ann" / core::staging_building_name / "file0", 9,
            platform::faults::HeldFile::sharing_violation, platform::faults::replace);
        write_file(world_->live_dir() / "file0", "progress made since");
        fs::last_write_time(world_->live_dir() / "file0",
                            fs::file_time_type::clock::now() + std::chrono::hours(1));
        QElapsedTimer call;
        call.start();
        app::main_update();
        QVERIFY(call.elapsed() < 100);
        QVERIFY(QTest::qWaitFor([] { return !open_windows(QStringLiteral("win_save")).empty(); }));
        QVERIFY(!work_done());
    }

    std::unique_ptr<QtWorld> world_;
    std::unique_ptr<HeldFiles> held_;
};

QTEST_MAIN(WorkOrderTest)
#include "work_order_test.moc"
