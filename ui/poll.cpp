/*
 * Refreshes the main window in repeated passes: the versions list, the Run/Kill button, the save
 * summary labels, save detection and the saves list, in that order. main_update never nests: a
 * call made while a pass is running only sets refresh_requested, and the running pass then
 * repeats. When a pass ends, one single-shot timer under the root is restarted, so the next pass
 * starts poll_interval_ms later. request_refresh_pass lets any thread ask for a pass at once by
 * moving itself to the application thread. It does nothing until start_poll's first pass has
 * created the timer.
 */
#include "ui/poll.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <exception>

#include "core/log.h"
#include "core/save_summary.h"
#include "core/save_swap.h"
#include "core/store.h"
#include "platform/platform.h"
#include "ui/colours.h"
#include "ui/editable_box.h"
#include "ui/fonts.h"
#include "ui/launcher.h"
#include "ui/sound.h"
#include "ui/toast.h"

namespace {

// The gap is counted from the end of one pass, because the single-shot timer is restarted only
// after each pass.
constexpr int poll_interval_ms = 700;

QStringList to_qt(const std::vector<std::string>& names) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names) {
        list.append(QString::fromStdString(name));
    }
    return list;
}

// A null box is skipped. If the store listing fails, the failure is logged under `what` and the
// box keeps its old items.
void update_store_box(QComboBox* box, const std::filesystem::path& store, const char* what) {
    if (box == nullptr) {
        return;
    }
    auto names = list_store(store);
    if (!names) {
        log_failure(what, names.error());
        return;
    }
    refill_choices(box, to_qt(*names));
    box->setFont(system_font());
}

void update_game_state() {
    Launcher& state = launcher();
    QPushButton* start = state.button_winmenu_start;
    if (start == nullptr) {
        return;
    }
    // This is a substring search over the whole task list text, so any listed name that contains
    // "UNDERTALE.exe" also counts as running.
    const bool running = platform::task_list().find("UNDERTALE.exe") != std::string::npos;
    const StartAction wanted = running ? StartAction::kill : StartAction::run;
    const QString text = running ? QStringLiteral("Kill") : QStringLiteral("Run");
    // Unchanged most of the time; setting the palette again would repaint.
    if (wanted == state.start_action && start->text() == text) {
        return;
    }
    start->setText(text);
    set_foreground(start, running ? "red" : "green");
    state.start_action = wanted;
}

void update_summary() {
    Launcher& state = launcher();
    if (state.combobox_winmenu_saveslist == nullptr) {
        return;
    }
    const std::string save_name = state.combobox_winmenu_saveslist->currentText().toStdString();
    const SaveSummary summary = read_save_summary(state.folders.Launcher_save_dir, save_name);
    // With no summary, only the name label changes; the level and time labels keep their earlier
    // text.
    if (!summary.found) {
        if (state.label_winmenu_save_name) {
            state.label_winmenu_save_name->setText(QStringLiteral("WTF"));
        }
        return;
    }
    // The order matters because the loop stops at the first missing field.
    const std::pair<QLabel*, const std::optional<std::string>*> labels[] = {
        {state.label_winmenu_save_name, &summary.name},
        {state.label_winmenu_save_lv, &summary.level},
        {state.label_winmenu_save_time, &summary.time},
    };
    for (const auto& [label, text] : labels) {
        if (!text->has_value()) {
            // This is break, not continue: if the name is present and the level is missing, the
            // time label stays untouched even when a time is known.
            break;
        }
        if (label != nullptr) {
            label->setText(QString::fromStdString(**text));
        }
    }
    // An error is logged even when a summary was found, after the fields that were read have been
    // shown.
    if (summary.error) {
        log_failure("summary of " + save_name, *summary.error);
    }
}

void detect_save() {
    Launcher& state = launcher();
    if (!check_save_due(state.watch, state.folders)) {
        return;
    }
    // The toast opens before the save and is closed whether the save works or not; the sound plays
    // only on success.
    QWidget* toast = open_saving_toast();
    if (auto saved = save(state.folders); saved) {
        sound_play(launcher_file(save_sound_name));
    } else {
        log_failure("save", saved.error());
    }
    close_toast_later(toast);
}

// A step that throws is a failed step like any other: it must not keep the
// later steps or the next pass from running.
template <typename Step>
void run_step(const char* what, Step step) {
    try {
        step();
    } catch (const std::exception& error) {
        log_failure(what, Error{error.what(), {}});
    }
}

void schedule_next_pass() {
    Launcher& state = launcher();
    if (state.poll_timer == nullptr) {
        if (state.root == nullptr) {
            return;
        }
        // The timer is made on the first schedule and belongs to the root, so it goes when the
        // root goes. With no root there is no timer, and polling stops after this pass.
        auto* timer = new QTimer(state.root);
        timer->setObjectName(QStringLiteral("poll_timer"));
        timer->setSingleShot(true);
        timer->setInterval(poll_interval_ms);
        QObject::connect(timer, &QTimer::timeout, timer, [] { main_update(); });
        state.poll_timer = timer;
    }
    // Restarting the one timer is what keeps a single rhythm: an extra pass
    // postpones the periodic one instead of adding a second.
    state.poll_timer->start();
}

}  // namespace

void main_update() {
    Launcher& state = launcher();
    // If a step triggers main_update again, the call only sets the flag. Since the flag is a bool,
    // two such calls during one pass still give just one extra pass.
    if (state.pass_running) {
        state.refresh_requested = true;
        return;
    }
    state.pass_running = true;
    do {
        // The flag is cleared at the top of each repeat, so only requests made during this repeat
        // make the loop run again.
        state.refresh_requested = false;
        run_step("versions list", [&] {
            update_store_box(state.combobox_winmenu_versionslist,
                             state.folders.Launcher_version_dir, "versions list");
        });
        run_step("game state", update_game_state);
        run_step("summary", update_summary);
        run_step("save detection", detect_save);
        run_step("saves list", [&] {
            update_store_box(state.combobox_winmenu_saveslist, state.folders.Launcher_save_dir,
                             "saves list");
        });
        // Counts each repeat, not each call.
        ++state.passes;
    } while (state.refresh_requested);
    state.pass_running = false;
    // The timer is scheduled after pass_running is cleared, so the timer's own call starts a real
    // pass.
    schedule_next_pass();
}

// The first pass runs at once and, given a root, creates the poll timer.
void start_poll() { main_update(); }

void request_refresh_pass() {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    // Called from another thread, it posts itself to the application thread with a queued call,
    // and the checks run again there.
    if (QThread::currentThread() != application->thread()) {
        QMetaObject::invokeMethod(
            application, [] { request_refresh_pass(); }, Qt::QueuedConnection);
        return;
    }
    // Requests made before the first pass has created the timer are dropped.
    if (launcher().poll_timer == nullptr) {
        return;
    }
    // Restarting the timer at the end of this pass puts off the periodic pass rather than adding a
    // second one.
    main_update();
}
