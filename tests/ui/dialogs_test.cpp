// The rename and new-save dialogs and the Delete buttons, driven through
// their widgets on top of a real main window and poll.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/actions.h"
#include "app/dialogs.h"
#include "app/launcher.h"
#include "core/marker.h"
#include "core/utf8_path.h"
#include "tests/ui/ui_test_support.h"
#include "ui/sound.h"

namespace fs = std::filesystem;

namespace {

// Links a dialog's object name, the action that opens it and the object name of its line edit. The
// "kind" data column indexes dialog_kinds in this order: 0 is version rename, 1 is save rename, 2
// is new save.
struct DialogKind {
    const char* window_name;
    void (*open)();
    const char* field_name;
};

const DialogKind dialog_kinds[] = {
    {"win_rename_version", app::win_rename_version, "Entry_winrename_nameversion"},
    {"win_rename_save", app::win_rename_save, "Entry_winrename_namesave"},
    {"win_newsave", app::new_save, "Entry_winnewsave_name"},
};

// Only direct children of the root with this object name are searched. The last match is taken as
// the most recently opened dialog, and nullptr is returned when none exists.
QWidget* newest_dialog(const char* window_name) {
    const auto found = ui_root()->findChildren<QWidget*>(QLatin1StringView(window_name),
                                                         Qt::FindDirectChildrenOnly);
    return found.isEmpty() ? nullptr : found.last();
}

// Returns the first button whose text equals the given text exactly, or nullptr if none does.
QPushButton* button_of(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

void type_into(QWidget* dialog, const char* field_name, const QString& text) {
    auto* field = dialog->findChild<QLineEdit*>(QLatin1StringView(field_name));
    QVERIFY(field != nullptr);
    // The field is cleared first, so the typed text replaces any pre-filled name rather than
    // adding to it.
    field->clear();
    QTest::keyClicks(field, text);
}

// Clicks and lets a dialog that closed itself be destroyed.
void click(QWidget* dialog, const QString& button_text) {
    QPushButton* button = button_of(dialog, button_text);
    QVERIFY(button != nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    // Work started by the click is settled first. Then pending deleteLater calls are flushed, so a
    // dialog that closed itself is really destroyed and any QPointer to it becomes null.
    settle_work();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// True if any line starts with `start` and contains `inside`. The default empty `inside` matches
// every line, so only the prefix is checked then.
bool logged(const std::vector<std::string>& lines, const std::string& start,
            const std::string& inside = {}) {
    for (const std::string& line : lines) {
        if (line.starts_with(start) && line.find(inside) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dialogs_open_as_small_fixed_windows_of_the_root_data();
    void dialogs_open_as_small_fixed_windows_of_the_root();
    void a_rename_acts_on_the_entry_chosen_at_the_click();
    void a_failed_rename_leaves_the_dialog_open_with_its_text();
    void open_dialogs_each_act_on_their_own_fields();
    void a_new_save_shows_in_the_saves_box_at_once_without_a_second_rhythm();
    void delete_buttons_delete_the_entry_the_box_names();
    void a_dialog_closed_by_its_own_close_button_is_forgotten();

private:
    fs::path version(const char* name) const {
        return world->versions_dir() / core::path_from_utf8(name);
    }
    fs::path stored(const char* name) const {
        return world->saves_dir() / core::path_from_utf8(name);
    }

    std::unique_ptr<QtWorld> world;
};

void DialogsTest::init() {
    // Each test gets a fresh world with its main window open, so dialogs and files never carry
    // over between tests.
    world = std::make_unique<QtWorld>();
    QVERIFY(world->open_main_window());
}

void DialogsTest::cleanup() {
    // Cues still playing must not log into a capture that is gone.
    ui::close_sound_device();
    world.reset();
}

void DialogsTest::dialogs_open_as_small_fixed_windows_of_the_root_data() {
    QTest::addColumn<int>("kind");
    // Only the version row sets this. The save rename runs with the box as it is at start, and the
    // new save ignores the box.
    QTest::addColumn<QString>("box_text");  // typed into the box first, when not empty
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("opening_line");
    QTest::addColumn<QString>("field_text");
    QTest::addColumn<bool>("plays_new_sound");

    QTest::newRow("version rename")
        << 0 << QStringLiteral("v1.06") << QStringLiteral("Rename version v1.06")
        << QStringLiteral("start version rename win ") << QString() << false;
    QTest::newRow("save rename, box as at start")
        << 1 << QString() << QStringLiteral("Rename save Save")
        << QStringLiteral("start save rename win ") << QString() << false;
    // The new-save row checks no opening log line. Its field starts filled with a default name,
    // and it is the only row that tries to play new.wav.
    QTest::newRow("new save") << 2 << QString() << QStringLiteral("Nouvel save") << QString()
                              << QStringLiteral("nom de la save") << true;
}

void DialogsTest::dialogs_open_as_small_fixed_windows_of_the_root() {
    QFETCH(int, kind);
    QFETCH(QString, box_text);
    QFETCH(QString, title);
    QFETCH(QString, opening_line);
    QFETCH(QString, field_text);
    QFETCH(bool, plays_new_sound);
    const DialogKind& dialog_kind = dialog_kinds[kind];
    if (!box_text.isEmpty()) {
        versions_box()->setEditText(box_text);
    }
    // The log is cleared here, so lines.front() below is the first line written by opening the
    // dialog.
    world->clear_log();

    dialog_kind.open();

    QWidget* dialog = newest_dialog(dialog_kind.window_name);
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->isWindow());
    QVERIFY(dialog->isVisible());
    // Equal minimum and maximum sizes make the 400x250 window impossible to resize.
    QCOMPARE(dialog->windowModality(), Qt::NonModal);
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(dialog->pos(), QPoint(200, 175));
    QCOMPARE(dialog->size(), QSize(400, 250));
    QCOMPARE(dialog->minimumSize(), QSize(400, 250));
    QCOMPARE(dialog->maximumSize(), QSize(400, 250));
    auto* field = dialog->findChild<QLineEdit*>(QLatin1StringView(dialog_kind.field_name));
    QVERIFY(field != nullptr);
    QCOMPARE(field->text(), field_text);
    // Only some dialogs have the checkbox. Where it exists, it must start unchecked.
    if (auto* import_live = dialog->findChild<QCheckBox*>()) {
        QCOMPARE(import_live->text(), QStringLiteral("importer la save actuelle"));
        QVERIFY(!import_live->isChecked());
    }

    // The sound device is closed before the log is read, as cleanup also does.
    ui::close_sound_device();
    const auto lines = world->log_lines();
    if (!opening_line.isEmpty()) {
        QVERIFY(!lines.empty());
        QCOMPARE(QString::fromStdString(lines.front()), opening_line);
    }
    // No new.wav lies in the launcher folder: the cue's failure names it.
    QCOMPARE(logged(lines, "sound_play:", "new.wav"), plays_new_sound);
}

// Opening the dialog uses v1.06, but the box is switched to v1.08 before the click. The title
// keeps v1.06. Yet it is v1.08, the folder holding UNDERTALE.exe, that becomes pacifist, while
// v1.06 is left in place.
void DialogsTest::a_rename_acts_on_the_entry_chosen_at_the_click() {
    fs::create_directories(version("v1.06"));
    write_file(version("v1.08") / "UNDERTALE.exe", "game");
    QComboBox* box = versions_box();
    box->setEditText(QStringLiteral("v1.06"));
    app::win_rename_version();
    QWidget* dialog = newest_dialog("win_rename_version");
    QVERIFY(dialog != nullptr);
    box->setEditText(QStringLiteral("v1.08"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Rename version v1.06"));

    type_into(dialog, "Entry_winrename_nameversion", QStringLiteral("pacifist"));
    // The QPointer becomes null once the dialog is destroyed. A null pointer here means the rename
    // succeeded and the dialog closed itself.
    const QPointer<QWidget> watched = dialog;
    click(dialog, QStringLiteral("Rename"));

    QVERIFY(watched.isNull());
    QVERIFY(fs::exists(version("v1.06")));
    QVERIFY(!fs::exists(version("v1.08")));
    QCOMPARE(read_file(version("pacifist") / "UNDERTALE.exe"), std::string("game"));
}

// Renaming Frisk to the name of the existing save Chara fails. Both markers keep their names, and
// the dialog stays open with the typed text.
void DialogsTest::a_failed_rename_leaves_the_dialog_open_with_its_text() {
    write_file(stored("Frisk") / core::marker_file_name, "[Info]\nname = Frisk\n");
    write_file(stored("Chara") / core::marker_file_name, "[Info]\nname = Chara\n");
    saves_box()->setEditText(QStringLiteral("Frisk"));
    app::win_rename_save();
    QWidget* dialog = newest_dialog("win_rename_save");
    QVERIFY(dialog != nullptr);

    type_into(dialog, "Entry_winrename_namesave", QStringLiteral("Chara"));
    const QPointer<QWidget> watched = dialog;
    click(dialog, QStringLiteral("Rename"));

    QVERIFY(!watched.isNull());
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("Entry_winrename_namesave"))->text(),
             QStringLiteral("Chara"));
    QVERIFY(logged(world->log_lines(), "rename_save failed: "));
    QCOMPARE(core::read_marker_name(stored("Frisk")).value_or(""), std::string("Frisk"));
    QCOMPARE(core::read_marker_name(stored("Chara")).value_or(""), std::string("Chara"));
}

// Two new-save dialogs and a rename dialog are open at the same time. Pressing Ok in one must use
// only that dialog's own field and checkbox.
void DialogsTest::open_dialogs_each_act_on_their_own_fields() {
    write_file(world->live_dir() / "file0", "live progress");
    write_file(stored("Frisk") / core::marker_file_name, "[Info]\nname = Frisk\n");
    saves_box()->setEditText(QStringLiteral("Frisk"));

    app::new_save();
    const QPointer<QWidget> first = newest_dialog("win_newsave");
    app::win_rename_save();
    const QPointer<QWidget> rename = newest_dialog("win_rename_save");
    app::new_save();
    const QPointer<QWidget> second = newest_dialog("win_newsave");
    QVERIFY(first && rename && second && first != second);

    type_into(first, "Entry_winnewsave_name", QStringLiteral("empty one"));
    type_into(rename, "Entry_winrename_namesave", QStringLiteral("Frisk again"));
    type_into(second, "Entry_winnewsave_name", QStringLiteral("imported"));
    // The checkbox starts unchecked, so this click turns on importing the live save. Only the
    // second dialog therefore copies file0.
    QTest::mouseClick(second->findChild<QCheckBox*>(), Qt::LeftButton);

    click(second, QStringLiteral("Ok"));
    QVERIFY(second.isNull());
    QVERIFY(first && rename);
    QCOMPARE(read_file(stored("imported") / "file0"), std::string("live progress"));
    QVERIFY(!fs::exists(stored("empty one")));
    QVERIFY(fs::exists(stored("Frisk")));

    click(first, QStringLiteral("Ok"));
    QVERIFY(first.isNull());
    QVERIFY(rename);
    QVERIFY(fs::exists(stored("empty one") / core::marker_file_name));
    // The first dialog was left unchecked, so its save gets a marker and no copy of the live
    // file0.
    QVERIFY(!fs::exists(stored("empty one") / "file0"));
    QCOMPARE(rename->findChild<QLineEdit*>(QStringLiteral("Entry_winrename_namesave"))->text(),
             QStringLiteral("Frisk again"));
}

void DialogsTest::a_new_save_shows_in_the_saves_box_at_once_without_a_second_rhythm() {
    const app::Launcher& state = app::launcher();
    app::new_save();
    QWidget* dialog = newest_dialog("win_newsave");
    QVERIFY(dialog != nullptr);
    // The pass count is recorded after opening the dialog, so only the pass caused by Ok is
    // counted.
    const long long passes_before = state.passes;

    click(dialog, QStringLiteral("Ok"));

    QVERIFY(fs::is_directory(stored("nom de la save")));
    QVERIFY(saves_box()->findText(QStringLiteral("nom de la save")) >= 0);
    // Exactly one pass runs at once, which is why the new save is already in the box.
    QCOMPARE(state.passes, passes_before + 1);
    QList<QTimer*> active;
    for (QTimer* timer : ui_root()->findChildren<QTimer*>()) {
        if (timer->isActive()) {
            active.append(timer);
        }
    }
    // The only active timer under the root is the poll timer, with a 700 ms interval. The Ok did
    // not start a second periodic timer.
    QCOMPARE(active.size(), 1);
    QVERIFY(state.poll_timer != 0);
    QCOMPARE(active.front()->interval(), 700);
}

void DialogsTest::delete_buttons_delete_the_entry_the_box_names() {
    const app::Launcher& state = app::launcher();
    write_file(version("v1.06") / "UNDERTALE.exe", "game");
    write_file(stored("Frisk") / "file0", "progress");
    // A pass is run first, so the boxes list v1.06 and Frisk before passes_before is recorded.
    run_pass();
    const long long passes_before = state.passes;

    // The boxes still show "Version" and "Save": no such entries.
    app::delete_chosen_version();
    app::delete_chosen_save();
    settle_work();
    // Each failed deletion only writes a log line, and both folders are left untouched.
    QVERIFY(logged(world->log_lines(), "delete_version failed: "));
    QVERIFY(logged(world->log_lines(), "delete_save failed: "));
    QVERIFY(fs::exists(version("v1.06")));
    QVERIFY(fs::exists(stored("Frisk")));

    versions_box()->setEditText(QStringLiteral("v1.06"));
    saves_box()->setEditText(QStringLiteral("Frisk"));
    app::delete_chosen_version();
    app::delete_chosen_save();
    settle_work();
    QVERIFY(!fs::exists(version("v1.06")));
    QVERIFY(!fs::exists(stored("Frisk")));
    // The choices catch up at the next periodic pass; the text stays.
    QCOMPARE(state.passes, passes_before);
    QCOMPARE(versions_box()->currentText(), QStringLiteral("v1.06"));
}

void DialogsTest::a_dialog_closed_by_its_own_close_button_is_forgotten() {
    // The frontend's count of windows it knows about is taken before any dialog opens.
    const std::size_t before = world->frontend().windows_known();
    for (int round = 0; round < 3; ++round) {
        app::new_save();
        QWidget* dialog = newest_dialog("win_newsave");
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->close());
        // Pending deleteLater calls are flushed each round, so each closed dialog is destroyed
        // before the next one opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // After three opens and closes the count is back to where it started. A dialog closed by its
    // own close button leaves no window known behind.
    QCOMPARE(world->frontend().windows_known(), before);
}

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
