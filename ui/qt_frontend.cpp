/*
 * Implements app::Frontend on Qt Widgets. Every window and timer is a child of a hidden root, so
 * deleting the root in the destructor or in quit() removes them all. Windows get increasing ids in
 * windows_. Their named descendants are recorded when the window opens and on add_widget, so later
 * calls find a widget by window id and object name; an unknown or destroyed one gives null and the
 * call does nothing. Each window carries an activation filter, which keeps activations_ in order,
 * and either a close filter or delete-on-close. Once quitting_ is set, no new window or timer
 * starts and no activation is handed on.
 */
#include "ui/qt_frontend.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <utility>

#include "ui/colours.h"
#include "ui/editable_box.h"
#include "ui/fonts.h"
#include "ui/qt_text.h"
#include "ui/sound.h"
#include "ui/widget_builder.h"

namespace ui {

namespace {

// Hands the close button of a window to its action. The close event is
// refused so that the window does not close on its own first: the action
// decides what closes.
class CloseAction final : public QObject {
public:
    // The action runs on every close request, including each repeated click.
    CloseAction(QObject* parent, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            // The event is ignored and the filter returns true, so the window stays open and the
            // action decides, for example through close_window.
            event->ignore();
            action_();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};

// Windows' rule for top-level windows, kept without a window manager to
// apply it (as on the offscreen platform): a window that closes while it
// is active hands the activation back to the one that was active before,
// which gives its focused widget the focus again.
class ActivationHandBack final : public QObject {
public:
    ActivationHandBack(QWidget* window, std::vector<QPointer<QWidget>>& order, const bool& quitting)
        : QObject(window), window_(window), order_(order), quitting_(quitting) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::WindowActivate && event->type() != QEvent::Hide) {
            return QObject::eventFilter(watched, event);
        }
        // The window has lost the activation by the time it is hidden.
        const bool was_active = !order_.empty() && order_.back() == window_;
        // Removes this window and every destroyed one, so each live window appears at most once.
        std::erase_if(order_, [this](const QPointer<QWidget>& window) {
            return window.isNull() || window == window_;
        });
        if (event->type() == QEvent::WindowActivate) {
            // An activation moves the window to the end.
            order_.emplace_back(window_);
        } else if (was_active && !quitting_ && QApplication::activeWindow() == nullptr) {
            // Searches from the most recently activated window backwards and skips hidden ones.
            // Example: with order [A, B, C], hiding C leaves [A, B], and B is activated if it is
            // visible, otherwise A.
            for (auto earlier = order_.rbegin(); earlier != order_.rend(); ++earlier) {
                if ((*earlier)->isVisible()) {
                    (*earlier)->activateWindow();
                    break;
                }
            }
        }
        // Returning the base result lets the window still receive its own activation and hide
        // events.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
    std::vector<QPointer<QWidget>>& order_;
    // These refer to the frontend's members; the filter belongs to its window, which the root
    // owns, and the destructor deletes the root before those members are destroyed.
    const bool& quitting_;
};

// Covers all descendants but not the widget itself. If several have the same name, the first one
// found is kept, because emplace never overwrites.
void collect_named(QWidget* widget, std::unordered_map<std::string, QPointer<QWidget>>& named) {
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (!child->objectName().isEmpty()) {
            named.emplace(child->objectName().toStdString(), child);
        }
    }
}

}  // namespace

QtFrontend::QtFrontend() {
    // The root has no parent; it is owned through root_ and deleted in the destructor or by
    // quit().
    auto* root = new QWidget();
    root->setObjectName(QStringLiteral("root"));
    root->hide();
    root_ = root;
}

QtFrontend::~QtFrontend() {
    // Set first so that windows hidden while the root is deleted hand no activation on.
    quitting_ = true;
    // data() is null if quit()'s deferred deletion already ran, and deleting null does nothing.
    delete root_.data();
}

app::Size QtFrontend::screen_size() {
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    return app::Size{size.width(), size.height()};
}

core::Result<app::Pixels> QtFrontend::decode_png(std::string_view bytes) {
    QImage image;
    // The format is given as PNG, so other image data fails here.
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size()), "PNG")) {
        return core::fail("not a PNG image");
    }
    // Converting gives one QRgb per pixel. Rows are copied top to bottom, so the pixel at (x, y)
    // is argb[y * width + x].
    image = image.convertToFormat(QImage::Format_ARGB32);
    app::Pixels pixels;
    pixels.width = image.width();
    pixels.height = image.height();
    pixels.argb.reserve(static_cast<std::size_t>(pixels.width) *
                        static_cast<std::size_t>(pixels.height));
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        pixels.argb.insert(pixels.argb.end(), row, row + image.width());
    }
    return pixels;
}

app::WindowId QtFrontend::open_window(const app::WindowPlan& plan) {
    // 0 means no window; real ids start at 1.
    if (root_ == nullptr || quitting_) {
        return 0;
    }
    Qt::WindowFlags flags = Qt::Window;
    if (plan.frameless) {
        flags |= Qt::FramelessWindowHint;
    }
    if (plan.stays_on_top) {
        flags |= Qt::WindowStaysOnTopHint;
    }
    if (!plan.takes_focus) {
        flags |= Qt::WindowDoesNotAcceptFocus;
    }
    auto* window = new QWidget(root_, flags);
    window->setObjectName(qt_text(plan.name));
    window->setWindowTitle(qt_text(plan.title));
    if (!plan.takes_focus) {
        window->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    window->resize(plan.geometry.width, plan.geometry.height);
    window->move(plan.geometry.x, plan.geometry.y);
    // Only a framed, non-resizable window gets a fixed size.
    if (!plan.resizable && !plan.frameless) {
        window->setFixedSize(plan.geometry.width, plan.geometry.height);
    }
    if (!plan.background.empty()) {
        set_background(window, plan.background);
    }
    window->installEventFilter(new ActivationHandBack(window, activations_, quitting_));
    // With an on_close action the window survives a close; without one Qt deletes it, and the
    // destroyed handler removes its entry.
    if (plan.on_close) {
        window->installEventFilter(new CloseAction(window, plan.on_close));
    } else {
        window->setAttribute(Qt::WA_DeleteOnClose);
    }

    std::vector<QWidget*> made;
    made.reserve(plan.widgets.size());
    for (const app::WidgetPlan& widget : plan.widgets) {
        // A parent index must point to a plan already built. A negative index, or one not built
        // yet, falls back to the window. Example: [frame, label with parent 0] puts the label in
        // the frame, while parent 5 puts it in the window.
        QWidget* parent =
            widget.parent >= 0 && static_cast<std::size_t>(widget.parent) < made.size()
                ? made[static_cast<std::size_t>(widget.parent)]
                : window;
        made.push_back(build_widget(parent, widget));
    }

    const app::WindowId id = ++last_window_;
    Window& entry = windows_[id];
    entry.widget = window;
    // Runs after every widget is built, so names set by build_widget are found.
    collect_named(window, entry.named);
    // A window its own close button deletes leaves no entry behind.
    QObject::connect(window, &QObject::destroyed, [this, id] { windows_.erase(id); });
    window->show();
    return id;
}

QWidget* QtFrontend::window(app::WindowId window) const {
    const auto found = windows_.find(window);
    // The entry can outlive its widget; QPointer then gives null.
    return found != windows_.end() ? found->second.widget.data() : nullptr;
}

QWidget* QtFrontend::widget(app::WidgetRef widget) const {
    const auto found = windows_.find(widget.window);
    if (found == windows_.end() || found->second.widget == nullptr) {
        return nullptr;
    }
    const auto named = found->second.named.find(std::string(widget.name));
    return named != found->second.named.end() ? named->second.data() : nullptr;
}

void QtFrontend::close_window(app::WindowId window) {
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        return;
    }
    // The window is hidden now and deleted later, so a caller inside one of its own handlers
    // survives. The entry goes at once, and the later destroyed signal finds nothing to erase.
    if (QWidget* widget = found->second.widget) {
        widget->hide();
        widget->deleteLater();
    }
    windows_.erase(found);
}

void QtFrontend::add_widget(app::WindowId window, const app::WidgetPlan& plan) {
    const auto found = windows_.find(window);
    if (found == windows_.end() || found->second.widget == nullptr) {
        return;
    }
    QWidget* widget = build_widget(found->second.widget, plan);
    // A widget without a name cannot be looked up later, and an existing name keeps its earlier
    // widget.
    if (!plan.name.empty()) {
        found->second.named.emplace(plan.name, widget);
    }
    // A child added to a window already shown stays hidden until it is shown.
    widget->show();
}

void QtFrontend::set_title(app::WindowId window, std::string_view title) {
    if (QWidget* widget = this->window(window)) {
        widget->setWindowTitle(qt_text(title));
    }
}

void QtFrontend::set_text(app::WidgetRef widget, std::string_view text) {
    QWidget* found = this->widget(widget);
    // Any other widget type is ignored. For a combo box only the edit text is set, not the list of
    // items.
    if (auto* label = qobject_cast<QLabel*>(found)) {
        label->setText(qt_text(text));
    } else if (auto* button = qobject_cast<QPushButton*>(found)) {
        button->setText(qt_text(text));
    } else if (auto* field = qobject_cast<QLineEdit*>(found)) {
        field->setText(qt_text(text));
    } else if (auto* box = qobject_cast<QComboBox*>(found)) {
        box->setEditText(qt_text(text));
    }
}

void QtFrontend::set_foreground(app::WidgetRef widget, std::string_view colour) {
    if (QWidget* found = this->widget(widget)) {
        ui::set_foreground(found, colour);
    }
}

std::string QtFrontend::text(app::WidgetRef widget) {
    QWidget* found = this->widget(widget);
    if (auto* box = qobject_cast<QComboBox*>(found)) {
        return box->currentText().toStdString();
    }
    if (auto* field = qobject_cast<QLineEdit*>(found)) {
        return field->text().toStdString();
    }
    // Any other widget type, or a missing widget, gives an empty string.
    return {};
}

bool QtFrontend::checked(app::WidgetRef widget) {
    const auto* box = qobject_cast<QCheckBox*>(this->widget(widget));
    // An unknown widget, or one that is not a check box, reads as unchecked.
    return box != nullptr && box->isChecked();
}

void QtFrontend::set_choices(app::WidgetRef widget, const std::vector<std::string>& choices) {
    auto* box = qobject_cast<QComboBox*>(this->widget(widget));
    if (box == nullptr) {
        return;
    }
    QStringList list;
    list.reserve(static_cast<qsizetype>(choices.size()));
    for (const std::string& choice : choices) {
        list.append(QString::fromStdString(choice));
    }
    // The list keeps the order of choices, and the font is set again after the refill.
    refill_choices(box, list);
    box->setFont(system_font());
}

void QtFrontend::set_current_choice(app::WidgetRef widget, int index) {
    if (auto* box = qobject_cast<QComboBox*>(this->widget(widget));
        box != nullptr && index >= 0 && index < box->count()) {
        box->setCurrentIndex(index);
        // Where the index was current already, the text may have been typed over.
        box->setEditText(box->itemText(index));
    }
}

void QtFrontend::set_progress(app::WidgetRef widget, int value) {
    if (auto* bar = qobject_cast<QProgressBar*>(this->widget(widget))) {
        bar->setValue(value);
    }
}

app::TimerId QtFrontend::start_timer(int milliseconds, std::function<void()> action) {
    // 0 means no timer; real ids start at 1.
    if (root_ == nullptr || quitting_) {
        return 0;
    }
    const app::TimerId id = ++last_timer_;
    auto* timer = new QTimer(root_);
    timer->setSingleShot(true);
    timer->setInterval(milliseconds);
    // The timer is the connection's context. The entry is erased before the action runs, so the
    // action may start timers or cancel this id without effect, and deleteLater keeps the timer
    // alive through its own signal.
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, action = std::move(action)] {
        timers_.erase(id);
        timer->deleteLater();
        action();
    });
    timers_[id] = timer;
    timer->start();
    return id;
}

void QtFrontend::cancel_timer(app::TimerId timer) {
    const auto found = timers_.find(timer);
    // A timer that has already fired, or was cancelled, is no longer listed.
    if (found == timers_.end()) {
        return;
    }
    if (QTimer* qt_timer = found->second) {
        qt_timer->stop();
        qt_timer->deleteLater();
    }
    timers_.erase(found);
}

void QtFrontend::post(std::function<void()> action) {
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr) {
        return;
    }
    // The call is queued, so the action runs later in the event loop even when posted from the GUI
    // thread; with no application it is dropped.
    QMetaObject::invokeMethod(application, std::move(action), Qt::QueuedConnection);
}

// The replies come back through post(), into the event loop.
void QtFrontend::run_work(std::function<void()> work, std::function<void()> reply) {
    worker_.run(std::move(work), std::move(reply));
}

void QtFrontend::play_cue(const std::filesystem::path& path) { sound_play(path); }

// Returns when quit() ends the loop.
int QtFrontend::run_event_loop() { return QApplication::exec(); }

void QtFrontend::quit() {
    // The windows and timers go with the root; from now on nothing new
    // starts, and no hidden window hands its activation on.
    quitting_ = true;
    if (root_ != nullptr) {
        // Every window disappears now; the deletion waits until the event
        // handler that called us (a close button's) has returned.
        for (QWidget* widget : root_->findChildren<QWidget*>()) {
            // Only top-level windows are hidden; their child widgets disappear with them.
            if (widget->isWindow()) {
                widget->hide();
            }
        }
        root_->deleteLater();
    }
    QCoreApplication::quit();
}

}  // namespace ui
