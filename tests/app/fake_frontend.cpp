/*
 * Keeps every window, widget and timer as a record in maps keyed by ids counted up from 1; the
 * launcher's calls change those records, and the user's actions (type, click, press_close,
 * fire_timers) run the callbacks their plans carry. The launcher's widget reads and writes go
 * through asked_for, which fails the test for a name the window never had but lets a closed window
 * answer with nothing. Work runs as queued pieces with at most one reply waiting; while a reply
 * waits, no further piece starts until run_reply or run_all_work runs it. Actions posted from
 * other threads wait under a mutex until run_posted takes them all.
 */
#include "tests/app/fake_frontend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "app/guarded.h"

namespace {

// system_font starts true only where the plan gave a point size; set_choices turns it on later.
FakeFrontend::Widget make_widget(const app::WidgetPlan& plan) {
    FakeFrontend::Widget widget;
    widget.plan = plan;
    widget.text = plan.text;
    widget.foreground = plan.foreground;
    widget.choices = plan.choices;
    widget.system_font = plan.font_points.has_value();
    return widget;
}

}  // namespace

core::Result<app::Pixels> FakeFrontend::decode_png(std::string_view bytes) {
    // Only the leading bytes are checked: anything that starts this way gets the test's png
    // pixels, whatever follows.
    if (!bytes.starts_with("\x89PNG")) {
        return core::fail("not a PNG image");
    }
    return png;
}

app::WindowId FakeFrontend::open_window(const app::WindowPlan& plan) {
    // After quit no window opens, and 0 stands for none, since real ids start at 1.
    if (quit_called) {
        return 0;
    }
    Window window;
    window.plan = plan;
    window.title = plan.title;
    for (const app::WidgetPlan& widget : plan.widgets) {
        window.widgets.push_back(make_widget(widget));
    }
    const app::WindowId id = ++last_window_;
    windows.emplace(id, std::move(window));
    return id;
}

void FakeFrontend::close_window(app::WindowId window) {
    if (auto found = windows.find(window); found != windows.end()) {
        // Closed windows stay in the map with open false, so a test can still read a closed
        // window's title and widgets by id.
        found->second.open = false;
    }
}

void FakeFrontend::add_widget(app::WindowId window, const app::WidgetPlan& plan) {
    // A closed window takes no new widget, and set_title drops its title too, as with a report
    // that comes late.
    if (auto found = windows.find(window); found != windows.end() && found->second.open) {
        found->second.widgets.push_back(make_widget(plan));
    }
}

void FakeFrontend::set_title(app::WindowId window, std::string_view title) {
    if (auto found = windows.find(window); found != windows.end() && found->second.open) {
        found->second.title = title;
    }
}

FakeFrontend::Widget* FakeFrontend::widget(app::WidgetRef widget) {
    const auto found = windows.find(widget.window);
    // A closed window gives null without failing the test.
    if (found == windows.end() || !found->second.open) {
        return nullptr;
    }
    // With two widgets of one name, the first is used.
    for (Widget& candidate : found->second.widgets) {
        if (candidate.plan.name == widget.name) {
            return &candidate;
        }
    }
    return nullptr;
}

FakeFrontend::Widget* FakeFrontend::asked_for(app::WidgetRef widget) {
    const auto window = windows.find(widget.window);
    if (window != windows.end()) {
        const auto& made = window->second.widgets;
        // The name is checked against the window's widgets even when it has closed, so only a name
        // it never had fails.
        if (std::none_of(made.begin(), made.end(), [&](const Widget& candidate) {
                return candidate.plan.name == widget.name;
            })) {
            ADD_FAILURE() << "the launcher asked for the widget \"" << widget.name
                          << "\" of the window " << window->second.plan.name
                          << ", which never had one of that name";
        }
    } else if (widget.window != 0) {
        ADD_FAILURE() << "the launcher asked for the widget \"" << widget.name
                      << "\" of a window that was never opened";
    }
    // Even after a failure the lookup goes on, so the caller gets null and does nothing.
    return this->widget(widget);
}

void FakeFrontend::set_text(app::WidgetRef widget, std::string_view text) {
    if (Widget* found = asked_for(widget)) {
        found->text = text;
    }
}

void FakeFrontend::set_foreground(app::WidgetRef widget, std::string_view colour) {
    if (Widget* found = asked_for(widget)) {
        found->foreground = colour;
    }
}

std::string FakeFrontend::text(app::WidgetRef widget) {
    const Widget* found = asked_for(widget);
    return found != nullptr ? found->text : std::string();
}

bool FakeFrontend::checked(app::WidgetRef widget) {
    const Widget* found = asked_for(widget);
    return found != nullptr && found->checked;
}

void FakeFrontend::set_choices(app::WidgetRef widget, const std::vector<std::string>& choices) {
    if (Widget* found = asked_for(widget)) {
        // The current choice is kept at its new index when its text is still offered, else it
        // becomes -1: current 1 of {"A","B"} with new {"B","C"} gives 0, with new {"C"} gives -1.
        int current = -1;
        if (found->current >= 0 &&
            static_cast<std::size_t>(found->current) < found->choices.size()) {
            const auto kept = std::find(choices.begin(), choices.end(),
                                        found->choices[static_cast<std::size_t>(found->current)]);
            if (kept != choices.end()) {
                current = static_cast<int>(kept - choices.begin());
            }
        }
        found->choices = choices;
        found->current = current;
        found->system_font = true;
    }
}

void FakeFrontend::set_current_choice(app::WidgetRef widget, int index) {
    Widget* found = asked_for(widget);
    if (found != nullptr) {
        // An out-of-range index fails the test without stopping it; the guard below then leaves
        // the widget as it was.
        EXPECT_TRUE(index >= 0 && static_cast<std::size_t>(index) < found->choices.size())
            << "choice " << index << " of " << found->plan.name << ", which has "
            << found->choices.size();
        if (index >= 0 && static_cast<std::size_t>(index) < found->choices.size()) {
            found->current = index;
            found->text = found->choices[static_cast<std::size_t>(index)];
        }
    }
}

void FakeFrontend::set_progress(app::WidgetRef widget, int value) {
    if (Widget* found = asked_for(widget)) {
        found->progress = value;
    }
}

app::TimerId FakeFrontend::start_timer(int milliseconds, std::function<void()> action) {
    // Nothing here ever runs a timer; only fire_timers does.
    const app::TimerId id = ++last_timer_;
    timers.emplace(id, Timer{milliseconds, std::move(action)});
    return id;
}

void FakeFrontend::cancel_timer(app::TimerId timer) { timers.erase(timer); }

void FakeFrontend::post(std::function<void()> action) {
    // post can be called from another thread, so posted_ is touched only under this lock.
    std::scoped_lock lock(posted_mutex_);
    posted_.push_back(std::move(action));
}

void FakeFrontend::run_work(std::function<void()> work, std::function<void()> reply) {
    work_.push_back(Piece{std::move(work), std::move(reply)});
    // With a reply already waiting (after run_work_piece(false)) or hold_work set, the piece only
    // queues. A reply that calls run_work finds reply_due_ cleared by run_reply, so its piece runs
    // at once, inside that reply.
    if (!hold_work && !reply_due_) {
        while (run_work_piece()) {
        }
    }
}

bool FakeFrontend::run_work_piece(bool reply) {
    // A waiting reply blocks the next piece, so no work runs before the reply of the piece before
    // it.
    if (work_.empty() || reply_due_) {
        return false;
    }
    Piece piece = std::move(work_.front());
    work_.erase(work_.begin());
    // The worker's boundary, as the real frontends' worker has it.
    app::run_guarded("work", piece.work);
    reply_due_ = std::move(piece.reply);
    // With `reply` false this still returns true, and the next call returns false because
    // reply_due_ is set.
    return !reply || run_reply();
}

bool FakeFrontend::run_reply() {
    if (!reply_due_) {
        return false;
    }
    // Moved out and cleared before the call, so work the reply hands over is not blocked by the
    // reply itself.
    const std::function<void()> reply = std::move(*reply_due_);
    reply_due_.reset();
    reply();
    return true;
}

int FakeFrontend::run_all_work() {
    // A reply left waiting runs first; without it the loop would stop at once. The count covers
    // pieces only, not that reply.
    run_reply();
    int ran = 0;
    while (run_work_piece()) {
        ++ran;
    }
    return ran;
}

void FakeFrontend::quit() {
    quit_called = true;
    // Posted actions and queued work are kept; only windows and timers are ended.
    for (auto& [id, window] : windows) {
        window.open = false;
    }
    timers.clear();
}

std::vector<app::WindowId> FakeFrontend::open_windows(std::string_view name) const {
    std::vector<app::WindowId> found;
    for (const auto& [id, window] : windows) {
        // The map is ordered by id and ids only grow, so the list runs oldest first and back() is
        // the newest.
        if (window.open && window.plan.name == name) {
            found.push_back(id);
        }
    }
    return found;
}

std::optional<app::WindowId> FakeFrontend::newest_window(std::string_view name) const {
    const auto found = open_windows(name);
    if (found.empty()) {
        return std::nullopt;
    }
    return found.back();
}

namespace {

void changed(const FakeFrontend::Widget& widget) {
    if (widget.plan.on_change) {
        // A copy, so the callback outlives any change its action makes to the window's widgets.
        const auto action = widget.plan.on_change;
        action();
    }
}

}  // namespace

void FakeFrontend::type(app::WidgetRef widget, std::string_view text) {
    // set_text goes through asked_for, so a mistyped name fails the test; the plain lookup that
    // follows gives null for a closed window.
    set_text(widget, text);
    if (Widget* found = this->widget(widget)) {
        // -1 makes the next Down pick the first choice.
        found->current = -1;
        changed(*found);
    }
}

void FakeFrontend::press_down(app::WidgetRef widget) {
    Widget* found = this->widget(widget);
    // From -1 this picks index 0; at the last choice (current 2 of 3 gives 3, not below 3) nothing
    // changes and the text stays.
    if (found != nullptr && static_cast<std::size_t>(found->current + 1) < found->choices.size()) {
        ++found->current;
        found->text = found->choices[static_cast<std::size_t>(found->current)];
        changed(*found);
    }
}

void FakeFrontend::press_up(app::WidgetRef widget) {
    Widget* found = this->widget(widget);
    if (found != nullptr && found->current > 0) {
        --found->current;
        found->text = found->choices[static_cast<std::size_t>(found->current)];
        changed(*found);
    }
}

void FakeFrontend::tick(app::WidgetRef widget, bool checked) {
    if (Widget* found = this->widget(widget)) {
        // No on_change runs for a tick.
        found->checked = checked;
    }
}

void FakeFrontend::click(app::WidgetRef widget) {
    const Widget* found = this->widget(widget);
    if (found != nullptr && found->plan.on_click) {
        // A copy: the action may close the window and so the widget.
        const auto action = found->plan.on_click;
        action();
    }
}

void FakeFrontend::press_close(app::WindowId window) {
    const auto found = windows.find(window);
    // Closing a closed or unknown window does nothing.
    if (found == windows.end() || !found->second.open) {
        return;
    }
    // The window's handler decides whether it closes; only without one does the window just close.
    if (found->second.plan.on_close) {
        const auto action = found->second.plan.on_close;
        action();
    } else {
        found->second.open = false;
    }
}

int FakeFrontend::pending_timers(int milliseconds) const {
    return static_cast<int>(std::ranges::count_if(
        timers, [&](const auto& timer) { return timer.second.milliseconds == milliseconds; }));
}

void FakeFrontend::fire_timers(int milliseconds) {
    // Ids are gathered first, so timers the actions start wait for a later call, and one an action
    // cancels is skipped when find fails.
    std::vector<app::TimerId> due;
    for (const auto& [id, timer] : timers) {
        if (timer.milliseconds == milliseconds) {
            due.push_back(id);
        }
    }
    for (const app::TimerId id : due) {
        const auto found = timers.find(id);
        if (found == timers.end()) {
            continue;
        }
        // Erased before it runs, so each timer fires once, and one the action starts anew is a new
        // entry.
        const auto action = std::move(found->second.action);
        timers.erase(found);
        action();
    }
}

int FakeFrontend::run_posted() {
    std::vector<std::function<void()>> actions;
    {
        std::scoped_lock lock(posted_mutex_);
        // Swapped out under the lock and run outside it, so an action can post again without
        // deadlock; what it posts waits for the next call.
        actions.swap(posted_);
    }
    for (const auto& action : actions) {
        action();
    }
    return static_cast<int>(actions.size());
}
