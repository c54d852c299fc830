// The launcher's screen on Win32: a hidden root window that owns every
// other window, windows built from the app's plans, one-shot timers on the
// root and the hand-over to the GUI thread. It decides nothing: every text,
// place and action comes from app/.
//
// Frames are child windows that hold their own children, so a panel's
// widgets are placed in the panel's coordinates; every container (a window
// or a frame) lays its children out again by app::lay_out when it is
// resized or a child's natural size changes. Tab order is creation order:
// the children of a container keep their creation order in the z-order,
// but for frames without widgets of their own, which lie beneath them.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/frontend.h"
#include "ui/win32/fonts.h"
#include "ui/win32/gdi_object.h"

namespace ui::win32 {

class Win32Frontend final : public app::Frontend {
public:
    // Initialises COM and the common controls on this thread, which becomes
    // the GUI thread, and creates the hidden root.
    Win32Frontend();
    ~Win32Frontend() override;
    Win32Frontend(const Win32Frontend&) = delete;
    Win32Frontend& operator=(const Win32Frontend&) = delete;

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
    void set_progress(app::WidgetRef widget, int value) override;
    app::TimerId start_timer(int milliseconds, std::function<void()> action) override;
    void cancel_timer(app::TimerId timer) override;
    void post(std::function<void()> action) override;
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

private:
    struct Container;

    struct Widget {
        app::WidgetPlan::Kind kind{};
        std::string name;
        HWND hwnd = nullptr;
        Container* parent = nullptr;
        app::Placement place;
        std::optional<app::Size> fixed_size;
        std::optional<int> fixed_width;
        bool width_of_text = false;
        std::optional<COLORREF> foreground;
        std::optional<COLORREF> background;
        bool opaque = false;
        HFONT font = nullptr;
        app::Size natural;
        std::function<void()> on_click;
        std::vector<std::uint32_t> bitmap;  // an image's pixels, composed over its background
        int bitmap_width = 0;
        int bitmap_height = 0;
        std::unique_ptr<Container> as_container;  // a frame's children
    };

    struct Container {
        HWND hwnd = nullptr;
        Widget* frame = nullptr;  // null for a window
        std::optional<COLORREF> background;
        std::vector<Widget*> children;  // in creation order
    };

    struct Window {
        app::WindowId id = 0;
        HWND hwnd = nullptr;
        bool takes_focus = true;
        std::function<void()> on_close;
        Container top;
        std::vector<std::unique_ptr<Widget>> widgets;
        std::unordered_map<std::string, Widget*> named;
        HWND last_focus = nullptr;
    };

    static LRESULT CALLBACK root_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK container_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    static LRESULT CALLBACK image_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_root(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle_container(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    Widget* build_widget(Window& window, Container& parent, const app::WidgetPlan& plan);
    static bool is_backdrop(const Widget& widget);
    void place_in_z_order(Container& parent, Widget& widget);
    void lower_backdrops(const Window& window);
    void measure(Widget& widget);
    void lay_out(Container& container);
    void refresh_natural_size(Widget& widget);
    // What shows behind a widget: its own background, the toolkit's default
    // for an opaque one, else its container's.
    COLORREF background_of(const Widget& widget) const;
    COLORREF background_of(const Container& container) const;
    HBRUSH brush_for(COLORREF colour);
    void compose_image(Widget& widget, const app::Pixels& image);
    void draw_button(const DRAWITEMSTRUCT& item);
    void forget_window(Window& window);
    void run_posted();
    bool navigate(MSG& message);
    Widget* find(app::WidgetRef widget) const;
    Window* window_of(HWND hwnd) const;
    void destroy_closed();

    std::atomic<HWND> root_{nullptr};
    bool com_initialised_ = false;
    FontCache fonts_;
    std::map<COLORREF, UniqueBrush> brushes_;

    std::map<app::WindowId, std::unique_ptr<Window>> windows_;
    std::vector<std::unique_ptr<Window>> closing_;  // hidden, destroyed after the current event
    std::unordered_map<HWND, Container*> containers_;
    std::unordered_map<HWND, Widget*> controls_;
    std::map<app::TimerId, std::function<void()>> timers_;
    app::WindowId last_window_ = 0;
    app::TimerId last_timer_ = 0;
    int last_control_id_ = 100;

    std::mutex posted_mutex_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace ui::win32
