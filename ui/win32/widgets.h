// The frontend's objects behind the windows it made from the app's plans: a
// top-level Window, the frames (Containers) inside it and their Widgets.
// Each carries its window's handle and receives that window's messages
// (window_class.h). Sizes here are device pixels at the window's DPI; the
// plans' logical pixels are scaled where they are read.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/frontend.h"
#include "ui/win32/dpi.h"
#include "ui/win32/fonts.h"
#include "ui/win32/gdi_object.h"
#include "ui/win32/window_class.h"

namespace ui::win32 {

struct Container;
struct Window;

// The fonts, brushes and icons every window draws with.
class Gdi {
public:
    Gdi() = default;
    ~Gdi();
    Gdi(const Gdi&) = delete;
    Gdi& operator=(const Gdi&) = delete;

    FontCache& fonts() { return fonts_; }
    HBRUSH brush(COLORREF colour);
    // The program's icon, `size` pixels square; null without the resource.
    HICON icon(int size);

private:
    FontCache fonts_;
    std::map<COLORREF, UniqueBrush> brushes_;
    std::map<int, HICON> icons_;
};

// What a window asks of the frontend that made it.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    virtual Gdi& gdi() = 0;
    virtual void close_window(app::WindowId window) = 0;
    // The window became the active one.
    virtual void activated(Window& window) = 0;
    // The window was destroyed from outside (not by close_window or quit).
    virtual void destroyed(Window& window) = 0;
};

struct Widget final : MessageHandler {
    app::WidgetPlan::Kind kind{};
    std::string name;
    HWND hwnd = nullptr;
    Container* parent = nullptr;
    Window* window = nullptr;
    app::Placement place;  // logical pixels, as planned
    std::optional<app::Size> fixed_size;
    std::optional<int> fixed_width;
    bool width_of_text = false;
    std::optional<COLORREF> foreground;
    std::optional<COLORREF> background;
    bool opaque = false;
    std::optional<int> font_points;
    HFONT font = nullptr;
    bool system_font = false;           // given "System" by set_choices
    std::wstring text;                  // a label's whole text, before any shortening
    std::optional<int> elide_to_width;  // logical pixels
    app::Size natural;                  // device pixels
    std::function<void()> on_click;
    std::function<void()> on_change;  // a box's, for the user's changes
    // A box's choice just picked, while on_change runs: the box sends its
    // notice before its field shows the choice, and text() reads this.
    std::optional<std::wstring> picked;
    app::Pixels image;                        // an image's pixels, composed over its background
    std::unique_ptr<Container> as_container;  // a frame's children

    // An image's own window.
    LRESULT handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override;
    // WM_COMMAND, WM_CTLCOLOR* and WM_DRAWITEM from this control.
    std::optional<LRESULT> reflected(UINT message, WPARAM wparam, LPARAM lparam) override;
    // What shows behind it: its own background, the toolkit's default for
    // an opaque one, else its container's.
    COLORREF background_colour() const;
    Scale scale() const;
    Gdi& gdi() const;
};

// A top-level window or a frame: it paints its background, lays its
// children out when resized and hands their messages back to them.
struct Container : MessageHandler {
    HWND hwnd = nullptr;
    Widget* frame = nullptr;  // null for a window
    Window* window = nullptr;
    std::optional<COLORREF> background;
    std::vector<Widget*> children;  // in creation order

    LRESULT handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override;
    COLORREF background_colour() const;
};

struct Window final : Container {
    explicit Window(WindowHost& owner) : host(owner) { window = this; }

    WindowHost& host;
    app::WindowId id = 0;
    bool takes_focus = true;
    std::function<void()> on_close;
    std::vector<std::unique_ptr<Widget>> widgets;  // in creation order
    std::unordered_map<std::string, Widget*> named;
    HWND last_focus = nullptr;
    Scale scale;

    LRESULT handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    void activate(WPARAM state);
    // The whole window's size for its inside at another DPI.
    SIZE size_at(int dpi) const;
    void change_dpi(int dpi, const RECT& suggested);
};

// windows.cpp: the program's icon at the window's DPI, in its title bar and
// on the task bar.
void set_icons(const Window& window);

std::wstring window_text(HWND hwnd);
// The text of a box's choice at `index`; empty for no such choice.
std::wstring box_item(HWND box, LRESULT index);

// controls.cpp: one row per widget kind.
// Where a widget of `window` whose plan names `parent` goes: that frame, or
// the window itself (no parent, or one that is no frame).
Container& parent_in(Window& window, int parent);
Widget* build_widget(Window& window, Container& parent, const app::WidgetPlan& plan,
                     int control_id);
// The widget's natural size at its window's DPI, into widget.natural.
void measure(Widget& widget);
// Gives the widget its font at its window's DPI, and a label its text
// shortened to fit.
void apply_font(Widget& widget);
// Shows widget.text, a label's shortened in the middle to its width.
void show_text(Widget& widget);
// What a box's window adds below its field for the list.
int box_list_extra(const Widget& widget);

// layout.cpp: places and z-order.
void lay_out(Container& container);
// Measures again and lays the parent out when the natural size changed.
void refresh_natural_size(Widget& widget);
void place_in_z_order(Container& parent, Widget& widget);
void lower_backdrops(const Window& window);
// Fonts, sizes and places again, at the window's new DPI.
void scale_again(Window& window);

}  // namespace ui::win32
