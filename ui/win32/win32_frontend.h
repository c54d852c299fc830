// The launcher's screen on Win32: a hidden root window that owns every
// other window, windows built from the app's plans, one-shot timers on the
// root and the hand-over to the GUI thread. It decides nothing: every text,
// place and action comes from app/, in logical pixels, which each window
// shows at its own DPI.
//
// Frames are child windows that hold their own children, so a panel's
// widgets are placed in the panel's coordinates; every container (a window
// or a frame) lays its children out again by app::lay_out when it is
// resized or a child's natural size changes. Tab order is creation order:
// the children of a container keep their creation order in the z-order,
// but for frames without widgets of their own, which lie beneath them.
//
// Activation follows Windows' rule for top-level windows: a window keeps
// its focused control while another is active, and closing the active
// window hands the activation back to the one the user came from.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/frontend.h"
#include "app/serial_worker.h"
#include "ui/win32/widgets.h"

namespace ui::win32 {

class Win32Frontend final : public app::Frontend, private WindowHost, private MessageHandler {
public:
    // Initialises COM and the common controls on this thread, which becomes
    // the GUI thread, and creates the hidden root.
    Win32Frontend();
    ~Win32Frontend() override;
    Win32Frontend(const Win32Frontend&) = delete;
    Win32Frontend& operator=(const Win32Frontend&) = delete;

    // The primary screen's size in logical pixels.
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

    // Hidden and never shown; null once quit() has run.
    HWND root() const { return root_.load(); }
    // An open window, or null.
    HWND window(app::WindowId window) const;
    // A widget of an open window by its object name, or null.
    HWND widget(app::WidgetRef widget) const;
    // Handles the messages that are waiting, without blocking: lets tests
    // drive the GUI thread without the event loop.
    void process_pending_messages();

    // Run on the GUI thread when the program is asked to end from outside
    // its windows: by end_request_message, which any thread may post to
    // root() (the console's events, console_events.h), or by the session's
    // end (WM_ENDSESSION), after which Windows may end the process at once.
    std::function<void()> on_end_request;
    static constexpr UINT end_request_message = WM_APP + 3;

private:
    // The root's messages: timers, posted work, windows to destroy, end
    // requests.
    LRESULT handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override;
    // WindowHost
    Gdi& gdi() override { return gdi_; }
    void activated(Window& window) override;
    void destroyed(Window& window) override;

    Widget* find(app::WidgetRef widget) const;
    Window* window_of(HWND hwnd) const;
    void hand_back_activation(const Window& closing);
    void destroy_closed();
    void run_posted();
    // Dialog navigation (Tab, Space on a button); true when the message was
    // used. Ctrl+A in the fields comes with Common Controls 6.
    bool navigate(MSG& message);

    std::atomic<HWND> root_{nullptr};
    bool com_initialised_ = false;
    Gdi gdi_;

    std::map<app::WindowId, std::unique_ptr<Window>> windows_;
    std::vector<std::unique_ptr<Window>> closing_;  // hidden, destroyed after the current event
    std::vector<HWND> activations_;                 // the open windows, last activated last
    std::map<app::TimerId, std::function<void()>> timers_;
    app::WindowId last_window_ = 0;
    app::TimerId last_timer_ = 0;
    int last_control_id_ = 100;

    std::mutex posted_mutex_;
    std::deque<std::function<void()>> posted_;
    // Last, so that it goes first: the work under way ends before the
    // frontend it answers to.
    app::SerialWorker worker_{[this](std::function<void()> reply) { post(std::move(reply)); }};
};

}  // namespace ui::win32
