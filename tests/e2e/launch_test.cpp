// One session as a user has it: the splash gives way to the main window, a
// stored save and a version are typed into the boxes, Run starts the game,
// the game saves, the launcher copies the save back with its toast, and
// Kill ends the game.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/launcher.h"
#include "core/marker.h"
#include "platform/platform.h"
#include "tests/ui/ui_test_support.h"

namespace {

// Selecting first means the typed keys replace what the editable box holds instead of being added
// to it.
void type_into(QComboBox* box, const char* text) {
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), QString::fromLatin1(text));
}

// Returns the index of the first line equal to line at or after from, or -1 if there is none; from
// must lie between 0 and lines.size().
std::ptrdiff_t index_of(const std::vector<std::string>& lines, const std::string& line,
                        std::ptrdiff_t from = 0) {
    const auto found = std::find(lines.begin() + from, lines.end(), line);
    return found == lines.end() ? -1 : found - lines.begin();
}

}  // namespace

class LaunchTest : public QObject {
    Q_OBJECT

private slots:
    void aWholeSessionRunsTheGameCopiesItsSaveBackAndKillsIt() {
        QtWorld world;
        // If the variable is unset this gives an empty path, and the assets are then looked for
        // relative to the working folder.
        const std::filesystem::path assets = qEnvironmentVariable("FENNOWICK_ASSETS").toStdString();
        // The splash image and the sounds are copied into the launcher folder, replacing any
        // copies already there.
        for (const char* asset : {"loading.png", "start.wav", "save.wav", "new.wav"}) {
            std::filesystem::copy_file(assets / asset, world.launcher_dir() / asset,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        const auto ann = world.saves_dir() / "Ann";
        std::filesystem::create_directories(ann);
        // Ann is set up as a stored save with a marker, its file0 and a summary whose time
        // 543.000000 later shows as 543.0 in the label.
        QVERIFY(core::write_marker(ann, core::make_marker("Ann")).has_value());
        write_file(ann / "file0", "stored progress");
        write_summary(ann, "Ann", "1.000000", "543.000000");
        install_fake_game(world.versions_dir() / "v1");
        // Waits up to 15 s until no game process is listed, so that a game left over from another
        // run cannot be mistaken for this one.
        QTRY_VERIFY_WITH_TIMEOUT(!game_listed(), 15000);

        QVERIFY(world.start_up());
        // The splash must exist right after start-up; the main window then replaces it within 10
        // s.
        QVERIFY(win_loading() != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(win_menu() != nullptr, 10000);
        QVERIFY(QTest::qWaitForWindowExposed(win_menu()));
        auto* start = find_widget<QPushButton>("button_winmenu_start");
        QCOMPARE(start->text(), QStringLiteral("Run"));

        type_into(saves_box(), "Ann");
        type_into(versions_box(), "v1");
        QTRY_COMPARE(find_widget<QLabel>("label_winmenu_save_name")->text(),
                     QStringLiteral("Name:Ann"));
        QCOMPARE(find_widget<QLabel>("label_winmenu_save_time")->text(),
                 QStringLiteral("Time: 543.0"));

        // The fake game marks its start by creating fake_game.started; the button then becomes
        // Kill, and the save's file0 must already be in the live folder.
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::filesystem::exists(world.launcher_dir() / "fake_game.started"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("Kill"), 5000);
        QCOMPARE(read_file(world.live_dir() / "file0"), std::string("stored progress"));
        // The first pass after the launch copies the launched save back once.
        QTRY_VERIFY_WITH_TIMEOUT(!open_windows(QStringLiteral("win_save")).empty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(open_windows(QStringLiteral("win_save")).empty(), 6000);

        // The command file makes the fake game write new progress, which the launcher copies back
        // into Ann's store with a second toast, and the label then shows the name Fake read from
        // the live save.
        write_file(world.launcher_dir() / "fake_game.command", "progress made in the game");
        QTRY_VERIFY_WITH_TIMEOUT(read_file(ann / "file0") == "progress made in the game", 10000);
        QVERIFY(!open_windows(QStringLiteral("win_save")).empty());
        QTRY_COMPARE_WITH_TIMEOUT(find_widget<QLabel>("label_winmenu_save_name")->text(),
                                  QStringLiteral("Name:Fake"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(open_windows(QStringLiteral("win_save")).empty(), 6000);

        // The launch's lines, then a save-back's lines for each of the two saves.
        const auto lines = world.log_lines();
        // The line just before the launch line must name the saves folder.
        const auto launch = index_of(lines, "jeux lancer sur la save (Ann)");
        QVERIFY(launch > 0);
        QCOMPARE(lines[launch - 1],
                 "les Save du Launcher se trouve a " + world.saves_dir().string());
        std::ptrdiff_t from = launch;
        // from moves past each save-back's last line, so the second save-back must be found after
        // the first one, with its three lines in the same order.
        for (int save_back = 0; save_back < 2; ++save_back) {
            const auto saving = index_of(lines, "saving..", from);
            QVERIFY(saving > from);
            const auto named = index_of(
                lines, "recherche du nom de la save dans le fichier Fennowick.ini", saving);
            QVERIFY(named > saving);
            from = index_of(lines, "sauvegarde dans LOCAL UNDERTALE (Ann)", named);
            QVERIFY(from > named);
        }

        // The same button now kills the game: the process disappears and the button text goes back
        // to Run.
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!game_listed(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("Run"), 5000);

        // The quit waits for the work asked for before it, which runs on
        // the worker: the windows go once its reply has come.
        win_menu()->close();
        QTRY_VERIFY_WITH_TIMEOUT(ui_root() == nullptr, 10000);
    }

    void theLaunchLogsItsLinesInOrder() {
        QtWorld world;
        const auto ann = world.saves_dir() / "Ann";
        std::filesystem::create_directories(ann);
        QVERIFY(core::write_marker(ann, core::make_marker("Ann")).has_value());
        write_file(ann / "file0", "x");
        install_fake_game(world.versions_dir() / "v1");
        QVERIFY(world.open_main_window());
        type_into(saves_box(), "Ann");
        type_into(versions_box(), "v1");
        // Clearing the log before the click leaves only the launch's own lines to check.
        world.clear_log();
        QTest::mouseClick(find_widget<QPushButton>("button_winmenu_start"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::filesystem::exists(world.launcher_dir() / "fake_game.started"), 10000);
        const auto lines = world.log_lines();
        // The live folder, the saves folder and the launch line must appear on three lines in a
        // row, and a line saying no save was found to delete must come after them.
        const auto first = index_of(lines, "Dossier LOCAL UNDERTALE: " + world.live_dir().string());
        QVERIFY(first >= 0);
        QCOMPARE(lines[first + 1],
                 "les Save du Launcher se trouve a " + world.saves_dir().string());
        QCOMPARE(lines[first + 2], std::string("jeux lancer sur la save (Ann)"));
        QVERIFY(index_of(lines, "no save found to be deleted", first) > first);
        // The game is killed directly through the platform, and the wait stops it from outliving
        // the test.
        platform::force_kill_undertale();
        QTRY_VERIFY_WITH_TIMEOUT(!game_listed(), 10000);
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test; the moc include
// is needed because Q_OBJECT is declared in this source file.
QTEST_MAIN(LaunchTest)
#include "launch_test.moc"
