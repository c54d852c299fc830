// The launcher's screen on Qt Widgets: a hidden root window that owns every
// other window, windows built from the app's plans, timers and the hand-over
// to the GUI thread. It decides nothing: every text, place and action comes
// from app/.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/frontend.h"
#include "app/serial_worker.h"

namespace ui {

class QtFrontend final : public app::Frontend {
public:
    // Needs the QApplication made; creates the hidden root.
    QtFrontend();
    ~QtFrontend() override;
    QtFrontend(const QtFrontend&) = delete;
    QtFrontend& operator=(const QtFrontend&) = delete;

    app::Size screen_size() override;
    core::Result<app::Pixels> decode_png(std::string_view bytes) override;
    app::WindowId open_window(const app::WindowPlan& plan) override;
    void close_window(app::WindowId window) override;
    void add_widget(app::WindowId window, const app::WidgetPlan& plan) override;
    void set_title(app::WindowId window, std::string_view title) override;
    void set_text(app::WidgetRef widget, std::string_view text) override;
    void set_foreground(app::WidgetRef widget, std::string_view colour) override;
    std::string text(app::WidgetRef widget) override;
    bool checked(app::WidgetRef widget) override;
    void set_choices(app::WidgetRef widget, const std::vector<std::string>& choices) override;
    void set_current_choice(app::WidgetRef widget, int index) override;
    void set_progress(app::WidgetRef widget, int value) override;
    app::TimerId start_timer(int milliseconds, std::function<void()> action) override;
    void cancel_timer(app::TimerId timer) override;
    void post(std::function<void()> action) override;
    void run_work(std::function<void()> work, std::function<void()> reply) override;
    void play_cue(const std::filesystem::path& path) override;
    int run_event_loop() override;
    void quit() override;

    // Hidden and never shown; null once quit() has destroyed it.
    QWidget* root() const { return root_; }
    // An open window, or null.
    QWidget* window(app::WindowId window) const;
    QWidget* widget(app::WidgetRef widget) const;
    // How many windows it keeps track of.
    std::size_t windows_known() const { return windows_.size(); }

private:
    struct Window {
        QPointer<QWidget> widget;
        std::unordered_map<std::string, QPointer<QWidget>> named;
    };

    QPointer<QWidget> root_;
    std::map<app::WindowId, Window> windows_;
    std::map<app::TimerId, QPointer<QTimer>> timers_;
    std::vector<QPointer<QWidget>> activations_;  // the open windows, last activated last
    app::WindowId last_window_ = 0;
    app::TimerId last_timer_ = 0;
    bool quitting_ = false;
    // Last, so that it goes first: the work under way ends before the
    // frontend it answers to.
    app::SerialWorker worker_{[this](std::function<void()> reply) { post(std::move(reply)); }};
};

}  // namespace ui
