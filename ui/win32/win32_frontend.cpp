/*
 * Implements the Win32 frontend around a hidden root window. The root owns every window opened,
 * and it receives the timers, posted work, destroy requests and end requests. Open windows live in
 * windows_ by id. Closing one hides it, moves it to closing_, and destroys it when the root's
 * destroy_message arrives, after the current event has returned. Work from other threads is queued
 * under posted_mutex_ and run on the event thread when posted_message comes. quit() swaps root_ to
 * null first, and the root-using calls then return 0 or do nothing.
 */
#include "ui/win32/win32_frontend.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "platform/step_probe.h"
#include "ui/win32/colours.h"
#include "ui/win32/png_decoder.h"
#include "ui/win32/sound.h"
#include "ui/win32/wide_text.h"

namespace ui::win32 {

namespace {

// Work handed over by post(); and windows closed during an event, to be
// destroyed once it has returned.
constexpr UINT posted_message = WM_APP + 1;
// Both ids lie in the WM_APP range and go only to the root window.
constexpr UINT destroy_message = WM_APP + 2;

// WS_CLIPCHILDREN keeps a window's own painting off its children. WS_EX_CONTROLPARENT lets
// IsDialogMessageW's Tab navigation reach controls inside nested frames.
struct Styles {
    DWORD style = WS_CLIPCHILDREN;
    DWORD ex_style = WS_EX_CONTROLPARENT;
};

// frameless is checked first, so a frameless plan is never resizable. WS_EX_APPWINDOW gives framed
// windows a taskbar button, even though each is owned by the hidden root.
Styles styles_of(const app::WindowPlan& plan) {
    Styles styles;
    if (plan.frameless) {
        styles.style |= WS_POPUP;
    } else if (plan.resizable) {
        styles.style |= WS_OVERLAPPEDWINDOW;
        styles.ex_style |= WS_EX_APPWINDOW;
    } else {
        styles.style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        styles.ex_style |= WS_EX_APPWINDOW;
    }
    if (plan.stays_on_top) {
        styles.ex_style |= WS_EX_TOPMOST;
    }
    // A window that does not take focus is not activated when clicked.
    if (!plan.takes_focus) {
        styles.ex_style |= WS_EX_NOACTIVATE;
    }
    return styles;
}

// The frame's rectangle on the screen for a plan's corner (frame included)
// and inside size, in logical pixels, at a DPI.
RECT screen_rect(const app::Rect& geometry, const Styles& styles, Scale scale) {
    // The inside size is scaled first, then grown by outer_rect to the whole frame. The corner is
    // the scaled plan corner.
    const RECT inside{0, 0, scale.to_device(geometry.width), scale.to_device(geometry.height)};
    const RECT outer = outer_rect(inside, styles.style, styles.ex_style, scale.dpi);
    const int x = scale.to_device(geometry.x);
    const int y = scale.to_device(geometry.y);
    return RECT{x, y, x + outer.right - outer.left, y + outer.bottom - outer.top};
}

#if FENNOWICK_STEP_PROBE
// "dispatch WM_PAINT to STATIC": one probe name per message and window
// class, kept for as long as the probe may read it.
std::string_view dispatch_name(const MSG& message) {
    // The names are cached in a static map, so each string outlives the returned view. Map nodes
    // never move.
    static std::map<std::pair<UINT, std::wstring>, std::string> names;
    wchar_t class_name[64] = L"";
    if (message.hwnd != nullptr) {
        ::GetClassNameW(message.hwnd, class_name, 64);
    }
    // operator[] inserts an empty name the first time a message and class pair is seen, and only
    // then is the name built.
    auto& name = names[{message.message, class_name}];
    if (name.empty()) {
        const std::pair<UINT, const char*> known[] = {{WM_TIMER, "WM_TIMER"},
                                                      {WM_PAINT, "WM_PAINT"},
                                                      {0x0118, "WM_SYSTIMER"},
                                                      {WM_NCPAINT, "WM_NCPAINT"},
                                                      {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
                                                      {WM_NCMOUSEMOVE, "WM_NCMOUSEMOVE"},
                                                      {WM_KEYDOWN, "WM_KEYDOWN"},
                                                      {WM_KEYUP, "WM_KEYUP"},
                                                      {WM_CHAR, "WM_CHAR"},
                                                      {posted_message, "posted work"},
                                                      {destroy_message, "windows to destroy"}};
        // A message not in the table is named by its number in hex.
        char text[32];
        std::snprintf(text, sizeof text, "0x%04x", message.message);
        for (const auto& [id, known_name] : known) {
            if (id == message.message) {
                std::snprintf(text, sizeof text, "%s", known_name);
            }
        }
        name = std::string("dispatch ") + text + " to " + utf8_from_wide(class_name);
    }
    return name;
}
#endif

}  // namespace

// The COM apartment is started here on the frontend's thread. decode_png relies on WIC, which
// needs it. com_initialised_ is set only on success, including S_FALSE, so the destructor balances
// exactly one successful call.
Win32Frontend::Win32Frontend() {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    com_initialised_ = SUCCEEDED(com);
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);
    // A top-level window that is never shown: it owns every other window,
    // so that destroying it closes them all.
    WindowShape shape;
    shape.style = WS_OVERLAPPED;
    shape.title = L"Fennowick";
    // root_ is atomic, because post() reads it, and other threads send their replies through
    // post().
    root_.store(create_handled_window(*this, shape));
}

Win32Frontend::~Win32Frontend() {
    // The timers are killed while the root still exists, since they belong to it.
    if (HWND root = root_.exchange(nullptr); root != nullptr) {
        for (const auto& [id, action] : timers_) {
            ::KillTimer(root, static_cast<UINT_PTR>(id));
        }
        ::DestroyWindow(root);
    }
    windows_.clear();
    closing_.clear();
    timers_.clear();
    // A quit() that the event loop never saw must not end the next one.
    MSG message;
    // Drains everything left in this thread's queue, WM_QUIT included.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    if (com_initialised_) {
        ::CoUninitialize();
    }
}

LRESULT Win32Frontend::handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        // Every timer fires once. The action is moved out and its entry erased before it runs, so
        // it may start or cancel timers without touching this entry.
        case WM_TIMER: {
            platform::probe::count("timers fired");
            const auto id = static_cast<app::TimerId>(wparam);
            ::KillTimer(hwnd, wparam);
            const auto found = timers_.find(id);
            // A timer cancelled after its WM_TIMER was already queued arrives here and is ignored.
            if (found == timers_.end()) {
                return 0;
            }
            const std::function<void()> action = std::move(found->second);
            timers_.erase(found);
            action();
            return 0;
        }
        case posted_message:
            run_posted();
            return 0;
        case destroy_message:
            destroy_closed();
            return 0;
        // Sent to the hidden root by another program that wants this one
        // to end (an installer about to replace it): taken as the close
        // button of the main window would be.
        case WM_CLOSE:
        case end_request_message:
            if (on_end_request) {
                on_end_request();
            }
            return 0;
        // A non-zero wparam means the session really is ending. A cancelled shutdown does nothing.
        case WM_ENDSESSION:
            if (wparam != FALSE && on_end_request) {
                on_end_request();
            }
            return 0;
        default:
            return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// Reports the primary screen in logical pixels at the screen's DPI. open_window reads plan places
// in the same units.
app::Size Win32Frontend::screen_size() {
    const Scale scale{screen_dpi()};
    return app::Size{scale.to_logical(::GetSystemMetrics(SM_CXSCREEN)),
                     scale.to_logical(::GetSystemMetrics(SM_CYSCREEN))};
}

core::Result<app::Pixels> Win32Frontend::decode_png(std::string_view bytes) {
    return decode_png_with_wic(bytes);
}

app::WindowId Win32Frontend::open_window(const app::WindowPlan& plan) {
    // After quit() the root is null and nothing opens. An id of 0 means no window.
    HWND root = root_.load();
    if (root == nullptr) {
        return 0;
    }
    const Styles styles = styles_of(plan);
    // The plan's place is on the primary screen, in the logical pixels
    // screen_size() reported at that screen's DPI.
    const Scale start{screen_dpi()};
    WindowHost& host = *this;
    auto window = std::make_unique<Window>(host);
    window->takes_focus = plan.takes_focus;
    window->on_close = plan.on_close;
    window->background = colour_from_text(plan.background);
    const std::wstring title = wide_from_utf8(plan.title);
    WindowShape shape;
    shape.ex_style = styles.ex_style;
    shape.style = styles.style;
    shape.title = title.c_str();
    shape.rect = screen_rect(plan.geometry, styles, start);
    shape.parent = root;
    HWND hwnd = create_handled_window(*window, shape);
    // The unique_ptr still owns the Window, so a failed create frees it here.
    if (hwnd == nullptr) {
        return 0;
    }
    window->hwnd = hwnd;
    // A window that reaches mostly onto a monitor of another DPI (one larger
    // than the primary screen) takes that one for its size. Its corner stays
    // where the primary's DPI put it: the plan's place is in the primary's
    // logical pixels, which another monitor's DPI would scale from the
    // primary's corner, past that monitor.
    window->scale = Scale{window_dpi(hwnd)};
    if (window->scale != start) {
        const RECT rect = screen_rect(plan.geometry, styles, window->scale);
        ::SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    set_icons(*window);

    // Widgets are built in plan order and get consecutive control ids. Backdrops are lowered and
    // the layout done only once all exist.
    for (const app::WidgetPlan& widget_plan : plan.widgets) {
        build_widget(*window, parent_in(*window, widget_plan.parent), widget_plan,
                     ++last_control_id_);
    }
    lower_backdrops(*window);
    lay_out(*window);

    // Ids start at 1 and are given only after creation succeeds, so 0 never names a window.
    const app::WindowId id = ++last_window_;
    window->id = id;
    // entry keeps a reference, because window is moved into the map on the next line.
    Window& entry = *window;
    windows_[id] = std::move(window);
    ::ShowWindow(hwnd, plan.takes_focus ? SW_SHOW : SW_SHOWNOACTIVATE);
    // Focus goes to the first tab stop only when the window really became active and no child of
    // it holds focus yet.
    if (plan.takes_focus && ::GetActiveWindow() == hwnd) {
        HWND focus = ::GetFocus();
        if (focus == nullptr || !::IsChild(hwnd, focus)) {
            if (HWND first = ::GetNextDlgTabItem(hwnd, nullptr, FALSE); first != nullptr) {
                ::SetFocus(first);
            }
        }
    }
    ::UpdateWindow(entry.hwnd);
    return id;
}

// Gives null for an unknown id or one already closed.
HWND Win32Frontend::window(app::WindowId window) const {
    const auto found = windows_.find(window);
    return found != windows_.end() ? found->second->hwnd : nullptr;
}

// Widget names are looked up per window, so two windows may use the same name.
Widget* Win32Frontend::find(app::WidgetRef widget) const {
    const auto found = windows_.find(widget.window);
    if (found == windows_.end()) {
        return nullptr;
    }
    const auto named = found->second->named.find(std::string(widget.name));
    return named != found->second->named.end() ? named->second : nullptr;
}

HWND Win32Frontend::widget(app::WidgetRef widget) const {
    const Widget* found = find(widget);
    return found != nullptr ? found->hwnd : nullptr;
}

// Searches only the open windows, so a window in closing_ is not found.
Window* Win32Frontend::window_of(HWND hwnd) const {
    for (const auto& [id, window] : windows_) {
        if (window->hwnd == hwnd) {
            return window.get();
        }
    }
    return nullptr;
}

// Keeps the activation order without duplicates, with the most recent window last.
// hand_back_activation walks this list backwards.
void Win32Frontend::activated(Window& window) {
    std::erase(activations_, window.hwnd);
    activations_.push_back(window.hwnd);
}

// Windows would activate the next window in the z-order, or none: the
// hidden root owns every window. The user came from the window they had
// active before this one.
void Win32Frontend::hand_back_activation(const Window& closing) {
    std::erase(activations_, closing.hwnd);
    // Activation is handed on only when the closing window held it. Foreground is moved with
    // SetForegroundWindow, and activation within the program with SetActiveWindow.
    const bool foreground = ::GetForegroundWindow() == closing.hwnd;
    if (!foreground && ::GetActiveWindow() != closing.hwnd) {
        return;
    }
    for (auto back = activations_.rbegin(); back != activations_.rend(); ++back) {
        const Window* earlier = window_of(*back);
        // Windows already closed, hidden, or unwilling to take focus are skipped in favour of
        // earlier ones.
        if (earlier != nullptr && earlier->takes_focus && ::IsWindowVisible(earlier->hwnd)) {
            if (foreground) {
                ::SetForegroundWindow(earlier->hwnd);
            } else {
                ::SetActiveWindow(earlier->hwnd);
            }
            return;
        }
    }
}

void Win32Frontend::destroyed(Window& window) {
    // Called from the window's own last message: the object goes once that
    // message has returned.
    std::erase(activations_, window.hwnd);
    for (auto entry = windows_.begin(); entry != windows_.end(); ++entry) {
        if (entry->second.get() == &window) {
            // Clearing hwnd keeps destroy_closed from destroying this window a second time.
            window.id = 0;
            window.hwnd = nullptr;
            // Parked in closing_ instead of freed, because this runs inside the window's own
            // message handling.
            closing_.push_back(std::move(entry->second));
            windows_.erase(entry);
            if (HWND root = root_.load(); root != nullptr) {
                ::PostMessageW(root, destroy_message, 0, 0);
            }
            return;
        }
    }
}

// The window may be closed from inside one of its own handlers. So it is only hidden now and
// destroyed later, through destroy_message.
void Win32Frontend::close_window(app::WindowId window) {
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        return;
    }
    std::unique_ptr<Window> closed = std::move(found->second);
    windows_.erase(found);
    // id 0 marks the object as no longer open.
    closed->id = 0;
    hand_back_activation(*closed);
    ::ShowWindow(closed->hwnd, SW_HIDE);
    closing_.push_back(std::move(closed));
    if (HWND root = root_.load(); root != nullptr) {
        ::PostMessageW(root, destroy_message, 0, 0);
    }
}

void Win32Frontend::destroy_closed() {
    // The list is moved out before any DestroyWindow. Windows closed during those calls land in a
    // fresh closing_ with their own posted message. The objects are freed when this function
    // returns.
    std::vector<std::unique_ptr<Window>> closed = std::move(closing_);
    closing_.clear();
    for (const auto& window : closed) {
        if (window->hwnd != nullptr) {
            ::DestroyWindow(window->hwnd);
        }
    }
}

app::TimerId Win32Frontend::start_timer(int milliseconds, std::function<void()> action) {
    platform::probe::count("timers started");
    HWND root = root_.load();
    if (root == nullptr) {
        return 0;
    }
    // Timer ids start at 1, and 0 means failure. The id is also the SetTimer event id on the root.
    // A negative delay is clamped to 0.
    const app::TimerId id = ++last_timer_;
    if (::SetTimer(root, static_cast<UINT_PTR>(id), static_cast<UINT>(std::max(milliseconds, 0)),
                   nullptr) == 0) {
        return 0;
    }
    // The action is stored only once SetTimer has succeeded.
    timers_[id] = std::move(action);
    return id;
}

// An unknown timer id, or one that has already fired, is ignored.
void Win32Frontend::cancel_timer(app::TimerId timer) {
    const auto found = timers_.find(timer);
    if (found == timers_.end()) {
        return;
    }
    if (HWND root = root_.load(); root != nullptr) {
        ::KillTimer(root, static_cast<UINT_PTR>(timer));
    }
    timers_.erase(found);
}

void Win32Frontend::post(std::function<void()> action) {
    platform::probe::count("work posted");
    HWND root = root_.load();
    if (root == nullptr) {
        return;
    }
    {
        // The lock is needed because replies from run_work's worker arrive through here. The queue
        // is only ever swapped out under the same lock.
        std::scoped_lock lock(posted_mutex_);
        // One message is posted per action. run_posted drains the whole queue, so later messages
        // may find it empty.
        posted_.push_back(std::move(action));
    }
    ::PostMessageW(root, posted_message, 0, 0);
}

// The replies come back through post(), as a message to the root.
void Win32Frontend::run_work(std::function<void()> work, std::function<void()> reply) {
    worker_.run(std::move(work), std::move(reply));
}

void Win32Frontend::run_posted() {
    std::deque<std::function<void()>> ready;
    {
        std::scoped_lock lock(posted_mutex_);
        // Swapping under the lock lets actions call post() without deadlock. Work they post waits
        // for its own message.
        ready.swap(posted_);
    }
    for (const std::function<void()>& action : ready) {
        // A quit() inside an action drops the rest of this batch.
        if (root_.load() == nullptr) {
            return;
        }
        action();
    }
}

void Win32Frontend::play_cue(const std::filesystem::path& path) { sound_play(path); }

// Only key messages aimed at windows this frontend opened go to IsDialogMessageW, for Tab
// navigation. True means the message was handled and must not be dispatched again.
bool Win32Frontend::navigate(MSG& message) {
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST || message.hwnd == nullptr) {
        return false;
    }
    HWND top = ::GetAncestor(message.hwnd, GA_ROOT);
    if (top == nullptr || window_of(top) == nullptr) {
        return false;
    }
    return ::IsDialogMessageW(top, &message) != FALSE;
}

int Win32Frontend::run_event_loop() {
    MSG message{};
    BOOL got = FALSE;
    for (;;) {
        {
            const platform::probe::Timed waiting("message loop: GetMessageW");
            got = ::GetMessageW(&message, nullptr, 0, 0);
        }
        // GetMessageW gives 0 for WM_QUIT and -1 for an error, which ends the loop with 1.
        if (got == 0) {
            break;
        }
        if (got == -1) {
            return 1;
        }
#if FENNOWICK_STEP_PROBE
        const platform::probe::Timed dispatching(dispatch_name(message));
#endif
        if (!navigate(message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    // This is the code passed to PostQuitMessage, which is 0 from quit().
    return static_cast<int>(message.wParam);
}

void Win32Frontend::process_pending_messages() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // Runs only what is already queued, without waiting. A WM_QUIT met here is removed and not
        // acted on.
        if (message.message == WM_QUIT) {
            continue;
        }
        if (!navigate(message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

void Win32Frontend::quit() {
    // root_ is swapped to null first, so post(), start_timer and open_window called from here on
    // do nothing.
    HWND root = root_.exchange(nullptr);
    if (root != nullptr) {
        for (const auto& [id, action] : timers_) {
            ::KillTimer(root, static_cast<UINT_PTR>(id));
        }
    }
    // Kept alive until the windows are gone: the event being handled may
    // belong to one of them.
    std::map<app::WindowId, std::unique_ptr<Window>> open = std::move(windows_);
    std::vector<std::unique_ptr<Window>> closed = std::move(closing_);
    windows_.clear();
    closing_.clear();
    activations_.clear();
    timers_.clear();
    for (const auto& [id, window] : open) {
        // id 0 marks each window as no longer open while its handle is torn down.
        window->id = 0;
    }
    if (root != nullptr) {
        // Destroying the owner destroys every window it owns.
        ::DestroyWindow(root);
    }
    ::PostQuitMessage(0);
}

}  // namespace ui::win32
