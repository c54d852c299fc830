#include "ui/download_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <memory>
#include <optional>
#include <string>

#include "core/install/built_in_settings.h"
#include "core/install/install_job.h"
#include "core/log.h"
#include "ui/dialog_frame.h"
#include "ui/launcher.h"
#include "ui/layout.h"
#include "ui/main_window.h"
#include "ui/poll.h"
#include "ui/window_placement.h"

namespace {

constexpr int window_width = 500;
constexpr int window_height = 100;
constexpr int bar_length = 300;

struct Download {
    std::optional<InstallSettings> settings;
    // Receives the worker's reports on the GUI thread. Made once and never
    // deleted, so a worker may always post to it.
    QObject* context = nullptr;
    std::optional<InstallJob> job;
    int serial = 0;  // of the current job; reports of earlier ones are dropped
    QPointer<QWidget> win_download;
    QPointer<QProgressBar> bar;
    QMetaObject::Connection stop_when_destroyed;
    bool failed = false;
};

Download& download() {
    static Download state;
    return state;
}

// The close button: quit_app, unless the install failed and the window
// only shows why.
class CloseButton final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && !download().failed) {
            event->ignore();
            quit_app();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

QWidget* open_win_download() {
    Download& state = download();
    auto* window = new QWidget(launcher().root, Qt::Window);
    window->setObjectName(QStringLiteral("win_download"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString::fromUtf8(first_download_title));
    place_centred(window, window_width, window_height);
    window->setFixedSize(window_width, window_height);
    window->installEventFilter(new CloseButton(window));

    auto* bar = new QProgressBar(window);
    bar->setObjectName(QStringLiteral("progressbar_windownload"));
    bar->setOrientation(Qt::Horizontal);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedWidth(bar_length);
    stack_against_bottom(bar, 20);

    state.win_download = window;
    state.bar = bar;
    state.failed = false;
    // Gone with the install still running (the root destroyed at quit):
    // the worker must stop before anything else goes.
    state.stop_when_destroyed =
        QObject::connect(window, &QObject::destroyed, [] { stop_install(); });
    window->show();
    return window;
}

void show_progress(const DownloadProgress& progress) {
    Download& state = download();
    if (state.win_download) {
        state.win_download->setWindowTitle(QString::fromStdString(progress.title));
    }
    if (state.bar) {
        state.bar->setValue(progress.bar);
    }
}

void close_win_download() {
    Download& state = download();
    QObject::disconnect(state.stop_when_destroyed);
    if (state.win_download) {
        state.win_download->hide();
        state.win_download->deleteLater();
    }
}

void show_failure(const std::string& why) {
    Download& state = download();
    state.failed = true;
    QWidget* window = state.win_download;
    if (window == nullptr) {
        return;
    }
    window->setWindowTitle(QStringLiteral("Chargement échoué"));
    auto* label = new QLabel(window);
    label->setObjectName(QStringLiteral("label_windownload_failure"));
    const QString text = QString::fromStdString(why);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, window_width - 20));
    label->setToolTip(text);
    stack(label, 5);
    label->show();
}

// A report of job `serial`, run on the GUI thread if that job is still the
// current one.
template <typename Action>
void hand_to_gui(QObject* context, int serial, Action action) {
    QMetaObject::invokeMethod(
        context,
        [serial, action = std::move(action)] {
            if (serial == download().serial) {
                action();
            }
        },
        Qt::QueuedConnection);
}

InstallReport report_to_gui(QObject* context, int serial) {
    InstallReport report;
    report.progress = [context, serial](const DownloadProgress& progress) {
        hand_to_gui(context, serial, [progress] { show_progress(progress); });
    };
    report.close_window = [context, serial] {
        hand_to_gui(context, serial, [] { close_win_download(); });
    };
    report.failed = [context, serial](const std::string& why) {
        hand_to_gui(context, serial, [why] { show_failure(why); });
    };
    report.refresh = [context, serial] {
        hand_to_gui(context, serial, [] { request_refresh_pass(); });
    };
    return report;
}

}  // namespace

void use_install_settings(const InstallSettings& settings) { download().settings = settings; }

bool install_in_progress() {
    const Download& state = download();
    return state.job && install_running(*state.job);
}

void stop_install() {
    Download& state = download();
    // Cancels and joins; no report is posted after this, and those still
    // queued are dropped, since the windows they would act on may be going.
    state.job.reset();
    ++state.serial;
}

void start_win_download(QWidget* dialog, const QLineEdit* name_field, const QComboBox* tag_box) {
    const InstallRequest request{tag_box->currentText().toStdString(),
                                 name_field->text().toStdString()};
    if (install_in_progress()) {
        log_line("install refused: another install is still running");
        return;
    }
    if (auto checked = check_install_request(request); !checked) {
        log_failure("install", checked.error());
        return;
    }
    close_dialog(dialog);

    Download& state = download();
    if (!state.settings) {
        state.settings = built_in_install_settings();
    }
    if (state.context == nullptr) {
        state.context = new QObject();
        // The event loop has ended (quit_app): the worker is joined before
        // the windows go and the program ends.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                         state.context, [] { stop_install(); });
    }
    state.job.reset();  // the previous one has finished: this only joins it
    open_win_download();
    const int serial = ++state.serial;
    state.job = start_install(launcher().folders, request, *state.settings,
                              report_to_gui(state.context, serial));
}
