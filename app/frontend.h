// What the launcher needs of a screen, in the manner of a host interface:
// the launcher's logic (app/) decides every window, text and action, and a
// frontend (Qt on Linux, Win32 on Windows) implements these calls with real
// widgets. Tests implement them with a fake that records what is shown.
//
// Every call is made on the GUI thread, except post(), which any thread may
// call, and the work given to run_work(), which runs off it. Windows and widgets are named by
// handles and object names the app chose; a call naming a window that is gone does nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/window_plan.h"
#include "core/error.h"

namespace app {

// A window the frontend opened; 0 is no window.
using WindowId = int;
// A one-shot timer; 0 is no timer.
using TimerId = int;

// One widget of an open window, by the object name its plan gave it.
struct WidgetRef {
    WindowId window = 0;
    std::string_view name;
};

class Frontend {
public:
    virtual ~Frontend() = default;

    // The primary screen's size in pixels.
    virtual Size screen_size() = 0;
    // Decodes the bytes of a PNG file into pixels.
    virtual core::Result<Pixels> decode_png(std::string_view bytes) = 0;

    // Opens and shows a window built from `plan`, its widgets in the order
    // given. Its close button runs plan.on_close, or closes only that
    // window when on_close is empty.
    virtual WindowId open_window(const WindowPlan& plan) = 0;
    // Hides the window now and destroys it once the event being handled
    // has returned.
    virtual void close_window(WindowId window) = 0;
    // Adds a widget to an open window, after those it has.
    virtual void add_widget(WindowId window, const WidgetPlan& plan) = 0;
    virtual void set_title(WindowId window, std::string_view title) = 0;

    // A label's or a button's text, shown as plain text; a box's or a text
    // field's current text.
    virtual void set_text(WidgetRef widget, std::string_view text) = 0;
    // A button's or a label's text colour.
    virtual void set_foreground(WidgetRef widget, std::string_view colour) = 0;
    // The current text of a box or a text field.
    virtual std::string text(WidgetRef widget) = 0;
    // Whether a check box is ticked.
    virtual bool checked(WidgetRef widget) = 0;
    // Makes `choices` an editable box's choices, in order, and gives the box
    // the "System" family. The box's current text, and the cursor in it,
    // stay as they were, and so does its current choice where the new
    // choices hold its text: the next Down still goes to the choice after it.
    virtual void set_choices(WidgetRef widget, const std::vector<std::string>& choices) = 0;
    // Makes a box's choice at `index` (counted from 0) its current choice and
    // its text, as a pick from its list would, so that Down goes on to the
    // choice after it; without calling the box's on_change.
    virtual void set_current_choice(WidgetRef widget, int index) = 0;
    // A progress bar's value, 0 to 100.
    virtual void set_progress(WidgetRef widget, int value) = 0;

    // Runs `action` once, `milliseconds` from now, on the GUI thread.
    virtual TimerId start_timer(int milliseconds, std::function<void()> action) = 0;
    // A timer that has not fired yet never fires.
    virtual void cancel_timer(TimerId timer) = 0;
    // Hands `action` to the GUI thread; safe from any thread.
    virtual void post(std::function<void()> action) = 0;
    // Runs `work` off the GUI thread, then `reply` on it. The order is the
    // contract: one piece of work at a time, in the order handed, each reply
    // after its work and in the same order. `work` gets copies of what it
    // needs and touches no window and no state of the GUI thread; its result
    // reaches them through `reply` alone. Work not started when the
    // frontend goes is dropped; the piece under way finishes first.
    virtual void run_work(std::function<void()> work, std::function<void()> reply) = 0;

    // Plays a WAV file on a thread of its own and returns at once. A file
    // that cannot be played writes one error line; nothing else happens.
    virtual void play_cue(const std::filesystem::path& path) = 0;

    // Runs the event loop until quit().
    virtual int run_event_loop() = 0;
    // Destroys every window and ends the event loop.
    virtual void quit() = 0;
};

}  // namespace app
