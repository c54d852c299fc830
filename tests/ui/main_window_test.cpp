// The main window as built: its widget table, its place on an 800×600
// screen, resizing, its buttons and the way it ends the program.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/launcher.h"
#include "core/marker.h"
#include "tests/ui/ui_test_support.h"
#include "ui/fonts.h"

namespace {

// One expected widget: its object name, its parent's object name, and the text, colours and point
// size the test checks. The colours are strings that QColor::fromString accepts, both names and
// #RRGGBB.
struct Row {
    const char* name;
    const char* parent;
    const char* text;  // nullptr: no text
    const char* foreground;
    const char* background;
    int point_size;  // 0: the toolkit's default font
};

// The table in the order the widgets are made.
const Row widget_table[] = {
    {"label_winmenu_title", "win_menu", "Fennowick", "#FFFFFF", "#000000", 50},
    {"frame_winmenu_versions", "win_menu", nullptr, nullptr, "#FFFFFF", 0},
    {"frame_winmenu_versions_inner", "frame_winmenu_versions", nullptr, nullptr, "#000000", 0},
    {"label_winmenu_versions", "frame_winmenu_versions", "Versions", "white", "black", 18},
    {"combobox_winmenu_versionslist", "frame_winmenu_versions", "Version", nullptr, nullptr, 0},
    {"button_winmenu_versions_delete", "frame_winmenu_versions", "Delete", "#ff0000", "black", 0},
    {"button_winmenu_versions_rename", "frame_winmenu_versions", "Rename", "blue", "black", 0},
    {"button_winmenu_versions_new", "frame_winmenu_versions", "New", "#05c61b", "black", 0},
    {"frame_winmenu_saves", "win_menu", nullptr, nullptr, "#FFFFFF", 0},
    {"frame_winmenu_saves_inner", "frame_winmenu_saves", nullptr, nullptr, "#000000", 0},
    {"label_winmenu_saves", "frame_winmenu_saves", "Saves", "white", "black", 18},
    {"combobox_winmenu_saveslist", "frame_winmenu_saves", "Save", nullptr, nullptr, 0},
    {"button_winmenu_saves_delete", "frame_winmenu_saves", "Delete", "#ff0000", "black", 0},
    {"button_winmenu_saves_rename", "frame_winmenu_saves", "Rename", "blue", "black", 0},
    {"button_winmenu_saves_new", "frame_winmenu_saves", "New", "#05c61b", "black", 0},
    {"button_winmenu_save", "frame_winmenu_saves", "Save", "#fbff00", "black", 0},
    // The first pass, run at once by the builder, has already replaced "none".
    {"label_winmenu_save_name", "frame_winmenu_saves", "WTF", "#ffffff", "black", 15},
    {"label_winmenu_save_lv", "frame_winmenu_saves", "none", "#ffffff", "black", 15},
    {"label_winmenu_save_time", "frame_winmenu_saves", "none", "#ffffff", "black", 15},
    {"button_winmenu_start", "win_menu", "Run", "green", "black", 10},
};

// Reads the visible text of the three kinds in the table; the combo box gives its current,
// possibly edited, text. Any other widget, such as a frame, gives an empty string.
QString text_of(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        return button->text();
    }
    if (auto* box = qobject_cast<QComboBox*>(widget)) {
        return box->currentText();
    }
    return {};
}

QColor colour(const char* name) { return QColor::fromString(QLatin1StringView(name)); }

// Every named widget below `parent`, depth first in the order made.
void collect_named(QObject* parent, QStringList& names) {
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Top-level windows parented under a widget, such as dialogs, are skipped, so only the
        // main window's own content is compared.
        if (widget == nullptr || widget->isWindow()) {
            continue;
        }
        // Recursion goes only into widgets named in the table, so unnamed helpers, like a combo
        // box's own line edit, and their children never enter the list.
        for (const Row& row : widget_table) {
            if (widget->objectName() == QLatin1StringView(row.name)) {
                names.append(widget->objectName());
                collect_named(widget, names);
            }
        }
    }
}

// Centres a size on a fraction of the parent, rounding the centre and halving with integer
// division. For 800×500 at (0.25, 0.5) with 320×325, the centre is (200, 250) and the top left is
// (40, 88).
QRect expected_placement(QSize parent, double x, double y, QSize size) {
    const int centre_x = static_cast<int>(std::lround(x * parent.width()));
    const int centre_y = static_cast<int>(std::lround(y * parent.height()));
    return QRect(centre_x - size.width() / 2, centre_y - size.height() / 2, size.width(),
                 size.height());
}

// Rounds each fraction to whole pixels: 0.96 of a 320×325 panel is 307.2×312, which becomes
// 307×312.
QSize fraction_of(QSize parent, double width, double height) {
    return QSize(static_cast<int>(std::lround(width * parent.width())),
                 static_cast<int>(std::lround(height * parent.height())));
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Each test starts from a fresh world with the main window shown, since the geometry checks
    // need it exposed.
    void init() {
        world_ = std::make_unique<QtWorld>();
        QVERIFY(world_->open_main_window());
        QVERIFY(QTest::qWaitForWindowExposed(win_menu()));
    }
    void cleanup() { world_.reset(); }

    void theWindowIsCentredBlackResizableAndTitled() {
        QWidget* window = win_menu();
        QCOMPARE(window->objectName(), QStringLiteral("win_menu"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Fennowick BETA 2"));
        QCOMPARE(window->parentWidget(), ui_root());
        // On the 800×600 test screen, the 800×500 window is centred at ((800−800)/2, (600−500)/2)
        // = (0, 50).
        QCOMPARE(window->frameGeometry().topLeft(), QPoint(0, 50));
        QCOMPARE(window->size(), QSize(800, 500));
        QCOMPARE(window->palette().color(QPalette::Window), colour("#000000"));
        // Limits on both sides of the opening size show that the window can be resized either way.
        QVERIFY(window->minimumWidth() < 800 && window->maximumWidth() > 800);
        QVERIFY(window->minimumHeight() < 500 && window->maximumHeight() > 500);
        // Opening the main window directly leaves no loading window behind.
        QVERIFY(win_loading() == nullptr);
    }

    void everyWidgetOfTheTableIsMadeInOrder() {
        QStringList expected;
        for (const Row& row : widget_table) {
            expected.append(QLatin1StringView(row.name));
        }
        QStringList made;
        collect_named(win_menu(), made);
        QCOMPARE(made, expected);
    }

    // Makes one data row per table entry, named after its widget, so a failure names the widget at
    // fault.
    void eachWidgetHasItsParentTextColoursAndFont_data() {
        QTest::addColumn<int>("index");
        for (int index = 0; index < static_cast<int>(std::size(widget_table)); ++index) {
            QTest::newRow(widget_table[index].name) << index;
        }
    }
    void eachWidgetHasItsParentTextColoursAndFont() {
        QFETCH(int, index);
        const Row& row = widget_table[index];
        QWidget* widget = find_any_widget(QLatin1StringView(row.name));
        QVERIFY(widget != nullptr);
        QCOMPARE(widget->parentWidget()->objectName(), QLatin1StringView(row.parent));
        if (row.text != nullptr) {
            QCOMPARE(text_of(widget), QLatin1StringView(row.text));
        }
        // Buttons paint their text and face from the Button roles and other widgets from the
        // Window roles, so the role checked depends on the kind.
        const bool is_button = qobject_cast<QPushButton*>(widget) != nullptr;
        if (row.foreground != nullptr) {
            QCOMPARE(
                widget->palette().color(is_button ? QPalette::ButtonText : QPalette::WindowText),
                colour(row.foreground));
        }
        if (row.background != nullptr) {
            QCOMPARE(widget->palette().color(is_button ? QPalette::Button : QPalette::Window),
                     colour(row.background));
            // A child widget paints its palette's Window colour only when autoFillBackground is
            // set, so the colour alone would not show.
            QVERIFY(widget->autoFillBackground());
        }
        if (row.point_size != 0) {
            QCOMPARE(widget->font().family(), ui::system_family());
            QCOMPARE(widget->font().pointSize(), row.point_size);
        }
        // Texts come from files (a summary's Name): never read as markup.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }

    // Both boxes are empty in the test world; the font is checked only after run_pass.
    void theBoxesAreEditableAndTakeTheSystemFontFromTheFirstPass() {
        for (QComboBox* box : {versions_box(), saves_box()}) {
            QVERIFY(box->isEditable());
            QCOMPARE(box->count(), 0);
        }
        run_pass();
        for (QComboBox* box : {versions_box(), saves_box()}) {
            QCOMPARE(box->font().family(), ui::system_family());
        }
    }

    void thePanelsKeepTheirRelativePlacesWhenTheWindowIsResized_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("as opened") << QSize(800, 500);
        QTest::newRow("larger") << QSize(1000, 700);
        QTest::newRow("smaller") << QSize(500, 300);
    }
    void thePanelsKeepTheirRelativePlacesWhenTheWindowIsResized() {
        QFETCH(QSize, size);
        QWidget* window = win_menu();
        window->resize(size);
        auto* start = find_widget<QPushButton>("button_winmenu_start");
        auto* title = find_widget<QLabel>("label_winmenu_title");
        auto* versions = find_widget("frame_winmenu_versions");
        auto* saves = find_widget("frame_winmenu_saves");
        auto* inner = find_widget("frame_winmenu_saves_inner");
        // For the smaller 500×300 row the panels are 200×195: versions at (125−100, 150−97) = (25,
        // 53), and saves centred at x 375, so at (275, 53).
        const QSize panel = fraction_of(size, 0.4, 0.65);
        // The first comparison retries because the layout runs after the resize event; the rest
        // read the same settled layout.
        QTRY_COMPARE(versions->geometry(), expected_placement(size, 0.25, 0.5, panel));
        QCOMPARE(saves->geometry(), expected_placement(size, 0.75, 0.5, panel));
        // The inner frame is placed within its panel, not the window. For a 320×325 panel it is
        // 307×312 around (160, 163), so it sits at (7, 7).
        QCOMPARE(inner->geometry(),
                 expected_placement(panel, 0.5, 0.5, fraction_of(panel, 0.96, 0.96)));
        // The Run button keeps its natural size, so its expected rectangle uses sizeHint.
        QCOMPARE(start->geometry(), expected_placement(size, 0.5, 0.9, start->sizeHint()));
        QCOMPARE(title->y(), 0);
        QCOMPARE(title->x(), (size.width() - title->width()) / 2);
    }

    void thePanelsStackHeadingBoxAndLabelsOverTheInnerFrame() {
        QWidget* saves = find_widget("frame_winmenu_saves");
        // Each stacked widget must start at or below the previous one's bottom edge; bottom is one
        // past the last row that edge covers.
        int bottom = 0;
        for (const char* name :
             {"label_winmenu_saves", "combobox_winmenu_saveslist", "label_winmenu_save_name",
              "label_winmenu_save_lv", "label_winmenu_save_time"}) {
            QWidget* widget = find_widget(name);
            QVERIFY2(widget->y() >= bottom, name);
            QCOMPARE(widget->x(), (saves->width() - widget->width()) / 2);
            bottom = widget->geometry().bottom() + 1;
            // Drawn over the inner frame, which was made before them.
            QWidget* seen = saves->childAt(widget->geometry().center());
            QVERIFY2(seen == widget || widget->isAncestorOf(seen), name);
        }
        QCOMPARE(find_widget("label_winmenu_saves")->y(), 10);
        auto* save_button = find_widget("button_winmenu_save");
        // The Save button's centre sits at 0.88 of the panel width, rounded: 281.6 becomes 282 for
        // a 320-wide panel.
        QCOMPARE(save_button->x() + save_button->width() / 2,
                 static_cast<int>(std::lround(0.88 * saves->width())));
    }

    void runAndSaveActOnTheBoxesTextsAtTheMomentOfTheClick() {
        world_->clear_log();
        // The edited text is not an item of the box; the run must still use it as typed.
        saves_box()->setEditText(QStringLiteral("Nobody"));
        QTest::mouseClick(find_widget<QPushButton>("button_winmenu_start"), Qt::LeftButton);
        settle_work();
        const auto lines = world_->log_lines();
        QVERIFY(std::find(lines.begin(), lines.end(), "jeux lancer sur la save (Nobody)") !=
                lines.end());
        // The run itself is expected to fail in the test world, and its failure is the last log
        // line.
        QVERIFY(lines.back().starts_with("run_undertale failed"));

        world_->clear_log();
        QTest::mouseClick(find_widget<QPushButton>("button_winmenu_save"), Qt::LeftButton);
        settle_work();
        QVERIFY(!world_->log_lines().empty());
        QCOMPARE(world_->log_lines().front(), std::string("saving.."));
    }

    void theSaveButtonKeepsTheEarlierStateOfTheStoredSaveItChanges() {
        const auto ann = world_->saves_dir() / "Ann";
        std::filesystem::create_directories(ann);
        QVERIFY(core::write_marker(ann, core::make_marker("Ann")).has_value());
        write_file(ann / "file0", "before");
        std::filesystem::create_directories(world_->live_dir());
        QVERIFY(core::write_marker(world_->live_dir(), core::make_marker("Ann")).has_value());
        write_file(world_->live_dir() / "file0", "after");
        // The stored save Ann holds "before", and the live folder, also marked as Ann, holds
        // "after".
        world_->clear_log();

        QTest::mouseClick(find_widget<QPushButton>("button_winmenu_save"), Qt::LeftButton);
        settle_work();

        // Saving copies the live files over the stored ones. The earlier content survives only in
        // the single snapshot under history/Ann.
        QCOMPARE(read_file(ann / "file0"), std::string("after"));
        const auto history = world_->launcher_dir() / "history" / "Ann";
        QVERIFY(std::filesystem::is_directory(history));
        const std::vector<std::filesystem::path> entries = history_entries(history);
        QCOMPARE(entries.size(), std::size_t{1});
        const std::filesystem::path& snapshot = entries.front();
        QCOMPARE(read_file(snapshot / "file0"), std::string("before"));
        // The last log line names the snapshot folder by its full path.
        QCOMPARE(world_->log_lines().back(), "historique: " + snapshot.string());
    }

    void closingTheMainWindowEndsTheProgramWithEveryOtherWindow() {
        // An extra top-level window under the same root shows that ending the program hides every
        // window, not only the main one.
        auto* other = new QWidget(ui_root(), Qt::Window);
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(other));
        world_->clear_log();
        // close() returns false because the close event is not accepted, yet the program still
        // ends: one log line, and every window hidden.
        QVERIFY(!win_menu()->close());
        QCOMPARE(world_->log_lines(), std::vector<std::string>{"Fermeture en cours.."});
        QVERIFY(!other->isVisible());
        QVERIFY(!win_menu()->isVisible());
        // Running deferred deletions now removes the root, and with it the main window, before the
        // checks. The poll timer id is back to zero.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(ui_root() == nullptr);
        QVERIFY(win_menu() == nullptr);
        QVERIFY(app::launcher().poll_timer == 0);
    }

private:
    std::unique_ptr<QtWorld> world_;
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
