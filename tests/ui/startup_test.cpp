// The start-up sequence: its log, its failures, the splash and the hand-over
// to the main window.
#include <QLabel>
#include <QProcess>
#include <QTest>

#include "app/launcher.h"
#include "app/startup.h"
#include "tests/ui/ui_test_support.h"

namespace {

// Stdout of a first start in an empty launcher folder, in order and with its repeated lines.
const std::vector<std::string> first_start_lines = {
    "Creation du prossesus root",
    "verification...",
    "dossier version not found",
    "verification...",
    "Dosssier version found",
    "dossier save not found",
    "verification...",
    "Dosssier version found",
    "Dosssier save found",
    "Local not found never played undertale yet?",
    "verification...",
    "Dosssier version found",
    "Dosssier save found",
    "local UNDERTALE found",
    "local UNDERTALE found",
    "Dosssier save found",
    "local UNDERTALE found",
    "end of verification",
};

// Splits on '\n' and drops empty lines, so a trailing newline adds no entry.
std::vector<std::string> split_lines(const QByteArray& output) {
    std::vector<std::string> lines;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.isEmpty()) {
            lines.push_back(line.toStdString());
        }
    }
    return lines;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void withoutTheSplashImageTheProgramFailsAfterTheCheckAndKeepsTheFolders() {
        TempDir temp;
        const auto launcher_dir = temp.path() / "launcher";
        std::filesystem::create_directories(launcher_dir);
        QProcess program;
        // WINEPREFIX points into the temp folder, so the Wine folders it checks are created there.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WINEPREFIX"),
                           QString::fromStdString((temp.path() / "wine").string()));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(QString::fromStdString(launcher_dir.string()));
        program.start(qEnvironmentVariable("FENNOWICK_BINARY"), {});
        // Allows 30 s for the real binary to run through the whole check.
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        // A normal exit with a nonzero code: a reported failure, not a crash.
        QVERIFY(program.exitCode() != 0);

        std::vector<std::string> lines = split_lines(program.readAllStandardOutput());
        // Exactly one line more than the check: the error naming loading.png.
        QCOMPARE(lines.size(), first_start_lines.size() + 1);
        const std::string error = lines.back();
        lines.pop_back();
        QCOMPARE(lines, first_start_lines);
        QVERIFY2(error.find("loading.png") != std::string::npos, error.c_str());
        // The folders made during the check stay after the failure.
        QVERIFY(std::filesystem::is_directory(launcher_dir / "saves"));
        QVERIFY(std::filesystem::is_directory(launcher_dir / "versions"));
        QVERIFY(std::filesystem::is_directory(temp.path() / "wine" / "drive_c" / "users"));
    }

    void aSplashImageThatCannotBeReadEndsTheStartUp_data() {
        QTest::addColumn<bool>("as_folder");
        QTest::newRow("bytes that are no PNG") << false;
        QTest::newRow("a folder in its place") << true;
    }
    void aSplashImageThatCannotBeReadEndsTheStartUp() {
        QFETCH(bool, as_folder);
        QtWorld world;
        // The world has already written a valid loading.png, so it is removed before being
        // replaced.
        std::filesystem::remove(world.launcher_dir() / "loading.png");
        if (as_folder) {
            std::filesystem::create_directory(world.launcher_dir() / "loading.png");
        } else {
            write_file(world.launcher_dir() / "loading.png", "GIF89a not a png");
        }
        QVERIFY(!world.start_up());
        // The check finished before the unreadable image stopped start-up.
        QCOMPARE(world.log_lines().back(), std::string("end of verification"));
        QVERIFY(std::filesystem::is_directory(world.saves_dir()));
    }

    void aLaterStartReportsEveryFolderFound() {
        QtWorld world;
        // With all three folders present, only one round of verification is logged.
        std::filesystem::create_directories(world.saves_dir());
        std::filesystem::create_directories(world.versions_dir());
        std::filesystem::create_directories(world.live_dir());
        QVERIFY(world.start_up());
        const std::vector<std::string> expected = {"verification...", "Dosssier version found",
                                                   "Dosssier save found", "local UNDERTALE found",
                                                   "end of verification"};
        QCOMPARE(world.log_lines(), expected);
    }

    void theSplashIsABlackBorderlessWindowCentredWithTheImageAtAQuarter() {
        QtWorld world;
        QVERIFY(world.start_up());
        QWidget* splash = win_loading();
        QVERIFY(splash != nullptr);
        QCOMPARE(splash->objectName(), QStringLiteral("win_loading"));
        QCOMPARE(splash->windowTitle(), QStringLiteral("load"));
        QVERIFY(splash->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(splash->isWindow());
        // A top-level window that is still a child of the hidden root, which stays hidden.
        QCOMPARE(splash->parentWidget(), ui_root());
        QVERIFY(!ui_root()->isVisible());
        QCOMPARE(app::launcher().screen_width, 800);
        QCOMPARE(app::launcher().screen_height, 600);
        QVERIFY(QTest::qWaitForWindowExposed(splash));
        // Centred on 800x600: (800 - 400) / 2 = 200 and (600 - 200) / 2 = 200.
        QCOMPARE(splash->frameGeometry(), QRect(200, 200, 400, 200));
        QCOMPARE(splash->palette().color(QPalette::Window), QColor(Qt::black));

        auto* picture = find_widget<QLabel>("label_winloading_image");
        QVERIFY(picture != nullptr);
        const QImage shown = picture->pixmap().toImage();
        // A quarter of the 40x20 image is 10x5; (9, 4) holding red 36 and green 16 shows it comes
        // from source pixel (36, 16) = (9 * 4, 4 * 4). The picture sits at x 195 = (400 - 10) / 2.
        QCOMPARE(shown.size(), QSize(10, 5));
        QCOMPARE(shown.pixel(9, 4), qRgb(36, 16, 0));
        // Stacked without padding: at the top, centred.
        QCOMPARE(picture->geometry(), QRect(195, 0, 10, 5));
    }

    void theMainWindowReplacesTheSplashAfterFiveSeconds() {
        QtWorld world;
        QVERIFY(world.start_up());
        // At 4 s the splash is still up; the menu must appear within 4 s more, and the splash must
        // be gone by then.
        QTest::qWait(4000);
        QVERIFY(win_menu() == nullptr);
        QVERIFY(win_loading() != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(win_menu() != nullptr, 4000);
        QVERIFY(win_loading() == nullptr);
        QVERIFY(win_menu()->isVisible());
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
