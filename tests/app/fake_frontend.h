// A frontend of the tests' own: it builds nothing and records what the
// launcher's logic asks of the screen, so the logic runs fast without a
// toolkit or a display. Timers fire only when a test fires them. Work
// handed to run_work runs at once, on the test's thread, with its reply
// right after it, unless the test holds it (hold_work) to stand between a
// piece's start and its reply and step it with run_work_piece. It is
// strict: the logic asking for a widget its window was never given (a
// mistyped name) fails the test that runs it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/frontend.h"

class FakeFrontend final : public app::Frontend {
public:
    struct Widget {
        app::WidgetPlan plan;
        std::string text;
        std::string foreground;
        std::vector<std::string> choices;
        int current = -1;  // a box's current choice
        bool checked = false;
        int progress = 0;
        bool system_font = false;
    };
    struct Window {
        app::WindowPlan plan;
        std::string title;
        bool open = true;
        std::vector<Widget> widgets;
    };
    struct Timer {
        int milliseconds = 0;
        std::function<void()> action;
    };

    app::Size screen{800, 600};
    // What decode_png gives for bytes that start like a PNG file.
    app::Pixels png;

    app::Size screen_size() override { return screen; }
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
    void play_cue(const std::filesystem::path& path) override { cues.push_back(path); }
    int run_event_loop() override { return 0; }
    void quit() override;

    // The windows of this object name still open, oldest first.
    std::vector<app::WindowId> open_windows(std::string_view name) const;
    std::optional<app::WindowId> newest_window(std::string_view name) const;
    Window& window(app::WindowId id) { return windows.at(id); }
    // null when the window is closed or has no such widget.
    Widget* widget(app::WidgetRef widget);

    // What a user does. Typing into a box makes it hold no current choice,
    // as a toolkit's box does for a text that is none of its choices; Down
    // and Up pick the choice after or before the current one (the first for
    // Down when there is none) and keep the text where there is none to pick.
    void type(app::WidgetRef widget, std::string_view text);
    void press_down(app::WidgetRef widget);
    void press_up(app::WidgetRef widget);
    void tick(app::WidgetRef widget, bool checked);
    void click(app::WidgetRef widget);
    void press_close(app::WindowId window);

    // Timers of this length not yet fired or cancelled.
    int pending_timers(int milliseconds) const;
    // Fires every pending timer of this length (those they start wait).
    void fire_timers(int milliseconds);
    // Runs what other threads handed to the GUI thread; returns how many.
    int run_posted();

    // While set, work waits until a test runs it. Clearing it leaves what
    // waits as it is.
    bool hold_work = false;
    // Pieces of work handed and not yet run.
    std::size_t pending_work() const { return work_.size(); }
    // Runs the oldest piece of work; its reply too unless `reply` is false,
    // in which case the reply waits for run_reply (the window's thread has
    // not heard back yet). False when no work waits.
    bool run_work_piece(bool reply = true);
    // Runs the reply of the piece whose work ran last; false when none waits.
    bool run_reply();
    // Runs every piece waiting and those their replies hand over, with their
    // replies; returns how many.
    int run_all_work();

    std::map<app::WindowId, Window> windows;
    std::map<app::TimerId, Timer> timers;
    std::vector<std::filesystem::path> cues;
    bool quit_called = false;

private:
    // The widget the launcher asks about, failing the test when its window
    // never had it; null also when the window has closed since.
    Widget* asked_for(app::WidgetRef widget);

    app::WindowId last_window_ = 0;
    app::TimerId last_timer_ = 0;
    struct Piece {
        std::function<void()> work;
        std::function<void()> reply;
    };
    std::vector<Piece> work_;
    std::optional<std::function<void()>> reply_due_;
    std::mutex posted_mutex_;
    std::vector<std::function<void()>> posted_;
};
