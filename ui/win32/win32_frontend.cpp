#include "ui/win32/win32_frontend.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <utility>

#include "app/placement.h"
#include "ui/win32/colours.h"
#include "ui/win32/png_decoder.h"
#include "ui/win32/sound.h"
#include "ui/win32/wide_text.h"

namespace ui::win32 {

namespace {

constexpr wchar_t root_class[] = L"FennowickRoot";
constexpr wchar_t container_class[] = L"FennowickWindow";
constexpr wchar_t image_class[] = L"FennowickImage";

// Work handed over by post(); and windows closed during an event, to be
// destroyed once it has returned.
constexpr UINT posted_message = WM_APP + 1;
constexpr UINT destroy_message = WM_APP + 2;

// The height a drop-down box's list may take below its field.
constexpr int box_list_height = 200;

HINSTANCE instance() { return ::GetModuleHandleW(nullptr); }

void register_classes(WNDPROC root, WNDPROC container, WNDPROC image) {
    static const bool registered = [&] {
        WNDCLASSEXW kind{};
        kind.cbSize = sizeof kind;
        kind.hInstance = instance();
        kind.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);

        kind.lpfnWndProc = root;
        kind.lpszClassName = root_class;
        ::RegisterClassExW(&kind);

        // Backgrounds are painted from each container's own colour.
        kind.lpfnWndProc = container;
        kind.lpszClassName = container_class;
        kind.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
        ::RegisterClassExW(&kind);

        kind.lpfnWndProc = image;
        kind.lpszClassName = image_class;
        kind.hIcon = nullptr;
        ::RegisterClassExW(&kind);
        return true;
    }();
    (void)registered;
}

std::wstring window_text(HWND hwnd) {
    const int length = ::GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    const int copied = ::GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

SIZE text_extent(HDC dc, const std::wstring& text) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

// Shortened in the middle with an ellipsis until it fits `width` pixels.
std::wstring elided_in_middle(HDC dc, const std::wstring& text, int width) {
    if (text_extent(dc, text).cx <= width) {
        return text;
    }
    std::size_t keep = text.size();
    while (keep > 0) {
        --keep;
        const std::size_t head = (keep + 1) / 2;
        const std::size_t tail = keep - head;
        std::wstring shortened =
            text.substr(0, head) + L"\u2026" + text.substr(text.size() - tail, tail);
        if (text_extent(dc, shortened).cx <= width) {
            return shortened;
        }
    }
    return L"\u2026";
}

std::vector<std::wstring> box_items(HWND box) {
    std::vector<std::wstring> items;
    const auto count = ::SendMessageW(box, CB_GETCOUNT, 0, 0);
    for (LRESULT index = 0; index < count; ++index) {
        const auto length = ::SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        std::wstring item(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        ::SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(item.data()));
        item.resize(static_cast<std::size_t>(std::max<LRESULT>(length, 0)));
        items.push_back(std::move(item));
    }
    return items;
}

void add_box_items(HWND box, const std::vector<std::string>& choices) {
    for (const std::string& choice : choices) {
        const std::wstring item = wide_from_utf8(choice);
        ::SendMessageW(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
}

}  // namespace

Win32Frontend::Win32Frontend() {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    com_initialised_ = SUCCEEDED(com);
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES;
    ::InitCommonControlsEx(&controls);
    register_classes(root_proc, container_proc, image_proc);
    // A top-level window that is never shown: it owns every other window,
    // so that destroying it closes them all.
    HWND root = ::CreateWindowExW(0, root_class, L"Fennowick", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                  nullptr, instance(), this);
    root_.store(root);
}

Win32Frontend::~Win32Frontend() {
    if (HWND root = root_.exchange(nullptr); root != nullptr) {
        for (const auto& [id, action] : timers_) {
            ::KillTimer(root, static_cast<UINT_PTR>(id));
        }
        ::DestroyWindow(root);
    }
    containers_.clear();
    controls_.clear();
    windows_.clear();
    closing_.clear();
    timers_.clear();
    // A quit() that the event loop never saw must not end the next one.
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    if (com_initialised_) {
        ::CoUninitialize();
    }
}

LRESULT CALLBACK Win32Frontend::root_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Frontend*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return self->handle_root(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK Win32Frontend::container_proc(HWND hwnd, UINT message, WPARAM wparam,
                                               LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Frontend*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return self->handle_container(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK Win32Frontend::image_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Frontend*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    const Widget* widget = nullptr;
    if (self != nullptr) {
        if (const auto found = self->controls_.find(hwnd); found != self->controls_.end()) {
            widget = found->second;
        }
    }
    if (widget == nullptr) {
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
    switch (message) {
        case WM_ERASEBKGND: {
            RECT area;
            ::GetClientRect(hwnd, &area);
            ::FillRect(reinterpret_cast<HDC>(wparam), &area,
                       self->brush_for(self->background_of(*widget)));
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = ::BeginPaint(hwnd, &paint);
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = widget->bitmap_width;
            info.bmiHeader.biHeight = -widget->bitmap_height;  // rows from the top
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            if (!widget->bitmap.empty()) {
                ::SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(widget->bitmap_width),
                                    static_cast<DWORD>(widget->bitmap_height), 0, 0, 0,
                                    static_cast<UINT>(widget->bitmap_height), widget->bitmap.data(),
                                    &info, DIB_RGB_COLORS);
            }
            ::EndPaint(hwnd, &paint);
            return 0;
        }
        default:
            return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

LRESULT Win32Frontend::handle_root(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_TIMER: {
            const auto id = static_cast<app::TimerId>(wparam);
            ::KillTimer(hwnd, wparam);
            const auto found = timers_.find(id);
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
        default:
            return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

LRESULT Win32Frontend::handle_container(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND: {
            const auto found = containers_.find(hwnd);
            if (found == containers_.end()) {
                break;
            }
            RECT area;
            ::GetClientRect(hwnd, &area);
            ::FillRect(reinterpret_cast<HDC>(wparam), &area,
                       brush_for(background_of(*found->second)));
            return 1;
        }
        case WM_SIZE:
            if (const auto found = containers_.find(hwnd); found != containers_.end()) {
                lay_out(*found->second);
            }
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            const auto found = controls_.find(reinterpret_cast<HWND>(lparam));
            if (found == controls_.end()) {
                break;
            }
            const Widget& widget = *found->second;
            HDC dc = reinterpret_cast<HDC>(wparam);
            const COLORREF background = background_of(widget);
            ::SetTextColor(dc, widget.foreground.value_or(::GetSysColor(COLOR_WINDOWTEXT)));
            ::SetBkColor(dc, background);
            ::SetBkMode(dc, OPAQUE);
            return reinterpret_cast<LRESULT>(brush_for(background));
        }
        case WM_DRAWITEM:
            draw_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        case WM_COMMAND: {
            // Commands without a control (Enter and Escape as the dialog
            // navigation reports them) are ignored: only buttons confirm.
            if (lparam == 0 || HIWORD(wparam) != BN_CLICKED) {
                return 0;
            }
            const auto found = controls_.find(reinterpret_cast<HWND>(lparam));
            if (found == controls_.end() || found->second->kind != app::WidgetPlan::Kind::button ||
                !found->second->on_click) {
                return 0;
            }
            // A copy: the action may close the window that holds the button.
            const std::function<void()> action = found->second->on_click;
            action();
            return 0;
        }
        case WM_CLOSE: {
            Window* window = window_of(hwnd);
            if (window == nullptr) {
                return 0;
            }
            if (window->on_close) {
                const std::function<void()> action = window->on_close;
                action();
            } else {
                close_window(window->id);
            }
            return 0;
        }
        case WM_MOUSEACTIVATE:
            if (const Window* window = window_of(hwnd); window != nullptr && !window->takes_focus) {
                return MA_NOACTIVATE;
            }
            break;
        case WM_ACTIVATE: {
            Window* window = window_of(hwnd);
            if (window == nullptr || !window->takes_focus) {
                break;
            }
            if (LOWORD(wparam) == WA_INACTIVE) {
                HWND focus = ::GetFocus();
                if (focus != nullptr && ::IsChild(hwnd, focus)) {
                    window->last_focus = focus;
                }
                return 0;
            }
            HWND target = window->last_focus;
            if (target == nullptr || !::IsWindow(target) || !::IsChild(hwnd, target)) {
                target = ::GetNextDlgTabItem(hwnd, nullptr, FALSE);
            }
            if (target != nullptr) {
                ::SetFocus(target);
            }
            return 0;
        }
        case WM_NCDESTROY:
            // Destroyed from outside (not by close_window or quit).
            for (auto entry = windows_.begin(); entry != windows_.end(); ++entry) {
                if (entry->second->hwnd == hwnd) {
                    forget_window(*entry->second);
                    windows_.erase(entry);
                    break;
                }
            }
            break;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

app::Size Win32Frontend::screen_size() {
    return app::Size{::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

core::Result<app::Pixels> Win32Frontend::decode_png(std::string_view bytes) {
    return decode_png_with_wic(bytes);
}

app::WindowId Win32Frontend::open_window(const app::WindowPlan& plan) {
    HWND root = root_.load();
    if (root == nullptr) {
        return 0;
    }
    DWORD style = WS_CLIPCHILDREN;
    DWORD ex_style = WS_EX_CONTROLPARENT;
    if (plan.frameless) {
        style |= WS_POPUP;
    } else if (plan.resizable) {
        style |= WS_OVERLAPPEDWINDOW;
        ex_style |= WS_EX_APPWINDOW;
    } else {
        style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        ex_style |= WS_EX_APPWINDOW;
    }
    if (plan.stays_on_top) {
        ex_style |= WS_EX_TOPMOST;
    }
    if (!plan.takes_focus) {
        ex_style |= WS_EX_NOACTIVATE;
    }
    // The size is that of the window's inside, the corner that of its frame.
    RECT outer{0, 0, plan.geometry.width, plan.geometry.height};
    ::AdjustWindowRectEx(&outer, style, FALSE, ex_style);

    auto window = std::make_unique<Window>();
    window->takes_focus = plan.takes_focus;
    window->on_close = plan.on_close;
    window->top.background = colour_from_text(plan.background);
    const std::wstring title = wide_from_utf8(plan.title);
    HWND hwnd = ::CreateWindowExW(ex_style, container_class, title.c_str(), style, plan.geometry.x,
                                  plan.geometry.y, outer.right - outer.left,
                                  outer.bottom - outer.top, root, nullptr, instance(), this);
    if (hwnd == nullptr) {
        return 0;
    }
    window->hwnd = hwnd;
    window->top.hwnd = hwnd;
    containers_[hwnd] = &window->top;

    std::vector<Widget*> made;
    made.reserve(plan.widgets.size());
    for (const app::WidgetPlan& widget_plan : plan.widgets) {
        Container* parent = &window->top;
        if (widget_plan.parent >= 0 && static_cast<std::size_t>(widget_plan.parent) < made.size()) {
            if (Widget* frame = made[static_cast<std::size_t>(widget_plan.parent)];
                frame->as_container != nullptr) {
                parent = frame->as_container.get();
            }
        }
        made.push_back(build_widget(*window, *parent, widget_plan));
    }
    lower_backdrops(*window);
    lay_out(window->top);

    const app::WindowId id = ++last_window_;
    window->id = id;
    Window& entry = *window;
    windows_[id] = std::move(window);
    ::ShowWindow(hwnd, plan.takes_focus ? SW_SHOW : SW_SHOWNOACTIVATE);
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

Win32Frontend::Widget* Win32Frontend::build_widget(Window& window, Container& parent,
                                                   const app::WidgetPlan& plan) {
    using Kind = app::WidgetPlan::Kind;
    auto owned = std::make_unique<Widget>();
    Widget& widget = *owned;
    widget.kind = plan.kind;
    widget.name = plan.name;
    widget.parent = &parent;
    widget.place = plan.place;
    widget.fixed_size = plan.fixed_size;
    widget.fixed_width = plan.fixed_width;
    widget.width_of_text = plan.width_of_text;
    widget.foreground = colour_from_text(plan.foreground);
    widget.background = colour_from_text(plan.background);
    widget.opaque = plan.opaque;
    widget.on_click = plan.on_click;

    const wchar_t* kind_class = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    DWORD ex_style = 0;
    std::wstring text = wide_from_utf8(plan.text);
    switch (plan.kind) {
        case Kind::label:
            // No prefix: an ampersand is shown as it is, like all text.
            style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
            break;
        case Kind::image:
            kind_class = image_class;
            text.clear();
            break;
        case Kind::frame:
            kind_class = container_class;
            style |= WS_CLIPCHILDREN;
            ex_style |= WS_EX_CONTROLPARENT;
            text.clear();
            break;
        case Kind::button:
            kind_class = L"BUTTON";
            style |= BS_OWNERDRAW | WS_TABSTOP;
            break;
        case Kind::box:
            kind_class = L"COMBOBOX";
            style |= CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
            break;
        case Kind::field:
            kind_class = L"EDIT";
            style |= ES_AUTOHSCROLL | WS_TABSTOP;
            ex_style |= WS_EX_CLIENTEDGE;
            break;
        case Kind::check_box:
            kind_class = L"BUTTON";
            style |= BS_AUTOCHECKBOX | WS_TABSTOP;
            break;
        case Kind::progress_bar:
            kind_class = PROGRESS_CLASSW;
            text.clear();
            break;
    }
    const int control_id = ++last_control_id_;
    const int initial_height = plan.kind == Kind::box ? box_list_height : 0;
    widget.hwnd = ::CreateWindowExW(
        ex_style, kind_class, text.c_str(), style, 0, 0, 0, initial_height, parent.hwnd,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(control_id)), instance(), this);
    controls_[widget.hwnd] = &widget;
    if (plan.kind == Kind::frame) {
        widget.as_container = std::make_unique<Container>();
        widget.as_container->hwnd = widget.hwnd;
        widget.as_container->frame = &widget;
        widget.as_container->background = widget.background;
        containers_[widget.hwnd] = widget.as_container.get();
    }

    widget.font = fonts_.font(plan.font_points);
    ::SendMessageW(widget.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(widget.font), FALSE);
    switch (plan.kind) {
        case Kind::box:
            add_box_items(widget.hwnd, plan.choices);
            ::SetWindowTextW(widget.hwnd, text.c_str());
            break;
        case Kind::progress_bar:
            ::SendMessageW(widget.hwnd, PBM_SETRANGE32, 0, 100);
            ::SendMessageW(widget.hwnd, PBM_SETPOS, 0, 0);
            break;
        case Kind::image:
            compose_image(widget, plan.image);
            break;
        case Kind::label:
            if (plan.elide_to_width) {
                WindowDc dc(widget.hwnd);
                Selected font(dc.get(), widget.font);
                const std::wstring shown = elided_in_middle(dc.get(), text, *plan.elide_to_width);
                ::SetWindowTextW(widget.hwnd, shown.c_str());
            }
            break;
        default:
            break;
    }
    place_in_z_order(parent, widget);
    measure(widget);
    // As wide as its text from the start, whatever text it shows later.
    if (widget.width_of_text && !widget.fixed_width && !widget.fixed_size) {
        widget.fixed_width = widget.natural.width;
    }

    parent.children.push_back(&widget);
    if (!plan.name.empty()) {
        window.named.emplace(plan.name, &widget);
    }
    window.widgets.push_back(std::move(owned));
    return &widget;
}

// The z-order of a container's children is their creation order from the
// top, which is the order Tab follows, frames with widgets of their own
// included. A frame with none is a backdrop: it goes beneath its siblings,
// so it never hides the widgets stacked over it.
bool Win32Frontend::is_backdrop(const Widget& widget) {
    return widget.kind == app::WidgetPlan::Kind::frame && widget.as_container != nullptr &&
           widget.as_container->children.empty();
}

void Win32Frontend::place_in_z_order(Container& parent, Widget& widget) {
    HWND after = HWND_TOP;
    for (const Widget* sibling : parent.children) {
        if (!is_backdrop(*sibling)) {
            after = sibling->hwnd;
        }
    }
    ::SetWindowPos(widget.hwnd, after, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void Win32Frontend::lower_backdrops(const Window& window) {
    // Later backdrops over earlier ones.
    for (auto widget = window.widgets.rbegin(); widget != window.widgets.rend(); ++widget) {
        if (is_backdrop(**widget)) {
            ::SetWindowPos((*widget)->hwnd, HWND_BOTTOM, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
        }
    }
}

void Win32Frontend::compose_image(Widget& widget, const app::Pixels& image) {
    widget.bitmap_width = image.width;
    widget.bitmap_height = image.height;
    widget.bitmap.resize(image.argb.size());
    const COLORREF behind = background_of(widget);
    const std::uint32_t back[3] = {GetRValue(behind), GetGValue(behind), GetBValue(behind)};
    for (std::size_t i = 0; i < image.argb.size(); ++i) {
        const std::uint32_t pixel = image.argb[i];
        const std::uint32_t alpha = pixel >> 24;
        std::uint32_t out = 0;
        for (int channel = 0; channel < 3; ++channel) {
            const std::uint32_t value = (pixel >> (16 - 8 * channel)) & 0xFFU;
            const std::uint32_t mixed = (value * alpha + back[channel] * (255 - alpha) + 127) / 255;
            out |= mixed << (16 - 8 * channel);
        }
        widget.bitmap[i] = out;
    }
}

void Win32Frontend::measure(Widget& widget) {
    using Kind = app::WidgetPlan::Kind;
    WindowDc dc(widget.hwnd);
    Selected font(dc.get(), widget.font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(dc.get(), &metrics);
    const std::wstring text = window_text(widget.hwnd);
    const SIZE extent = text_extent(dc.get(), text);
    const int line = static_cast<int>(metrics.tmHeight);
    app::Size natural;
    switch (widget.kind) {
        case Kind::label:
            natural = {static_cast<int>(extent.cx), line};
            break;
        case Kind::image:
            natural = {widget.bitmap_width, widget.bitmap_height};
            break;
        case Kind::frame:
            break;
        case Kind::button: {
            const int width = static_cast<int>(extent.cx) + 16;
            natural = {widget.width_of_text ? width : std::max(width, 75), std::max(line + 10, 23)};
            break;
        }
        case Kind::box: {
            // Wide enough for a name of twenty characters whatever the
            // choices; the field's height is the one the box gives itself.
            RECT field;
            ::GetWindowRect(widget.hwnd, &field);
            natural = {20 * static_cast<int>(metrics.tmAveCharWidth) +
                           ::GetSystemMetrics(SM_CXVSCROLL) + 8,
                       static_cast<int>(field.bottom - field.top)};
            break;
        }
        case Kind::field:
            natural = {17 * static_cast<int>(metrics.tmAveCharWidth) + 10, line + 8};
            break;
        case Kind::check_box:
            natural = {static_cast<int>(extent.cx) + ::GetSystemMetrics(SM_CXMENUCHECK) + 8,
                       std::max(line, ::GetSystemMetrics(SM_CYMENUCHECK)) + 4};
            break;
        case Kind::progress_bar:
            natural = {100, std::max(line + 6, 20)};
            break;
    }
    if (widget.fixed_width) {
        natural.width = *widget.fixed_width;
    }
    if (widget.fixed_size) {
        natural = *widget.fixed_size;
    }
    widget.natural = natural;
}

void Win32Frontend::lay_out(Container& container) {
    if (container.children.empty()) {
        return;
    }
    RECT client;
    ::GetClientRect(container.hwnd, &client);
    std::vector<app::LayoutItem> items;
    items.reserve(container.children.size());
    for (const Widget* child : container.children) {
        items.push_back(app::LayoutItem{child->place, child->natural, false});
    }
    const std::vector<app::Rect> rects = app::lay_out(
        items, app::Rect{0, 0, client.right - client.left, client.bottom - client.top});
    for (std::size_t index = 0; index < container.children.size(); ++index) {
        const Widget& child = *container.children[index];
        const app::Rect& at = rects[index];
        // A drop-down box's window height includes its list.
        const int height =
            child.kind == app::WidgetPlan::Kind::box ? at.height + box_list_height : at.height;
        ::SetWindowPos(child.hwnd, nullptr, at.x, at.y, at.width, height,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Win32Frontend::refresh_natural_size(Widget& widget) {
    const app::Size before = widget.natural;
    measure(widget);
    if (widget.natural != before && widget.parent != nullptr) {
        lay_out(*widget.parent);
    }
}

COLORREF Win32Frontend::background_of(const Widget& widget) const {
    if (widget.background) {
        return *widget.background;
    }
    if (widget.opaque || widget.parent == nullptr) {
        return ::GetSysColor(COLOR_BTNFACE);
    }
    return background_of(*widget.parent);
}

COLORREF Win32Frontend::background_of(const Container& container) const {
    if (container.background) {
        return *container.background;
    }
    if (container.frame != nullptr) {
        return background_of(*container.frame);
    }
    return ::GetSysColor(COLOR_BTNFACE);
}

HBRUSH Win32Frontend::brush_for(COLORREF colour) {
    auto found = brushes_.find(colour);
    if (found == brushes_.end()) {
        found = brushes_.emplace(colour, UniqueBrush(::CreateSolidBrush(colour))).first;
    }
    return found->second.get();
}

void Win32Frontend::draw_button(const DRAWITEMSTRUCT& item) {
    const auto found = controls_.find(item.hwndItem);
    if (found == controls_.end()) {
        return;
    }
    const Widget& widget = *found->second;
    RECT area = item.rcItem;
    HDC dc = item.hDC;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    ::FillRect(dc, &area, brush_for(background_of(widget)));
    ::DrawEdge(dc, &area, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    RECT text_area = area;
    if (pressed) {
        ::OffsetRect(&text_area, 1, 1);
    }
    const std::wstring text = window_text(item.hwndItem);
    Selected font(dc, widget.font);
    ::SetBkMode(dc, TRANSPARENT);
    const COLORREF colour = (item.itemState & ODS_DISABLED) != 0
                                ? ::GetSysColor(COLOR_GRAYTEXT)
                                : widget.foreground.value_or(::GetSysColor(COLOR_BTNTEXT));
    ::SetTextColor(dc, colour);
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &text_area,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if ((item.itemState & ODS_FOCUS) != 0) {
        RECT focus = area;
        ::InflateRect(&focus, -3, -3);
        ::DrawFocusRect(dc, &focus);
    }
}

HWND Win32Frontend::window(app::WindowId window) const {
    const auto found = windows_.find(window);
    return found != windows_.end() ? found->second->hwnd : nullptr;
}

Win32Frontend::Widget* Win32Frontend::find(app::WidgetRef widget) const {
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

Win32Frontend::Window* Win32Frontend::window_of(HWND hwnd) const {
    for (const auto& [id, window] : windows_) {
        if (window->hwnd == hwnd) {
            return window.get();
        }
    }
    return nullptr;
}

void Win32Frontend::forget_window(Window& window) {
    containers_.erase(window.hwnd);
    for (const auto& widget : window.widgets) {
        controls_.erase(widget->hwnd);
        containers_.erase(widget->hwnd);
    }
}

void Win32Frontend::close_window(app::WindowId window) {
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        return;
    }
    std::unique_ptr<Window> closed = std::move(found->second);
    windows_.erase(found);
    ::ShowWindow(closed->hwnd, SW_HIDE);
    closing_.push_back(std::move(closed));
    if (HWND root = root_.load(); root != nullptr) {
        ::PostMessageW(root, destroy_message, 0, 0);
    }
}

void Win32Frontend::destroy_closed() {
    std::vector<std::unique_ptr<Window>> closed = std::move(closing_);
    closing_.clear();
    for (const auto& window : closed) {
        ::DestroyWindow(window->hwnd);
        forget_window(*window);
    }
}

void Win32Frontend::add_widget(app::WindowId window, const app::WidgetPlan& plan) {
    const auto found = windows_.find(window);
    if (found == windows_.end()) {
        return;
    }
    Window& entry = *found->second;
    Container* parent = &entry.top;
    if (plan.parent >= 0 && static_cast<std::size_t>(plan.parent) < entry.widgets.size()) {
        if (Widget* frame = entry.widgets[static_cast<std::size_t>(plan.parent)].get();
            frame->as_container != nullptr) {
            parent = frame->as_container.get();
        }
    }
    build_widget(entry, *parent, plan);
    lay_out(*parent);
}

void Win32Frontend::set_title(app::WindowId window, std::string_view title) {
    if (HWND hwnd = this->window(window); hwnd != nullptr) {
        ::SetWindowTextW(hwnd, wide_from_utf8(title).c_str());
    }
}

void Win32Frontend::set_text(app::WidgetRef widget, std::string_view text) {
    using Kind = app::WidgetPlan::Kind;
    Widget* found = find(widget);
    if (found == nullptr ||
        (found->kind != Kind::label && found->kind != Kind::button && found->kind != Kind::field)) {
        return;
    }
    ::SetWindowTextW(found->hwnd, wide_from_utf8(text).c_str());
    if (found->kind == Kind::button) {
        ::InvalidateRect(found->hwnd, nullptr, TRUE);
    }
    refresh_natural_size(*found);
}

void Win32Frontend::set_foreground(app::WidgetRef widget, std::string_view colour) {
    if (Widget* found = find(widget); found != nullptr) {
        found->foreground = colour_from_text(colour);
        ::InvalidateRect(found->hwnd, nullptr, TRUE);
    }
}

std::string Win32Frontend::text(app::WidgetRef widget) {
    const Widget* found = find(widget);
    if (found == nullptr || (found->kind != app::WidgetPlan::Kind::box &&
                             found->kind != app::WidgetPlan::Kind::field)) {
        return {};
    }
    return utf8_from_wide(window_text(found->hwnd));
}

bool Win32Frontend::checked(app::WidgetRef widget) {
    const Widget* found = find(widget);
    return found != nullptr && found->kind == app::WidgetPlan::Kind::check_box &&
           ::SendMessageW(found->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Frontend::set_choices(app::WidgetRef widget, const std::vector<std::string>& choices) {
    Widget* found = find(widget);
    if (found == nullptr || found->kind != app::WidgetPlan::Kind::box) {
        return;
    }
    HWND box = found->hwnd;
    std::vector<std::wstring> wanted;
    wanted.reserve(choices.size());
    for (const std::string& choice : choices) {
        wanted.push_back(wide_from_utf8(choice));
    }
    if (box_items(box) != wanted) {
        // Emptying the list empties the field too: its text and cursor are
        // put back as they were.
        const std::wstring text = window_text(box);
        DWORD start = 0;
        DWORD end = 0;
        ::SendMessageW(box, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start),
                       reinterpret_cast<LPARAM>(&end));
        ::SendMessageW(box, CB_RESETCONTENT, 0, 0);
        add_box_items(box, choices);
        ::SetWindowTextW(box, text.c_str());
        ::SendMessageW(box, CB_SETEDITSEL, 0,
                       MAKELPARAM(static_cast<WORD>(start), static_cast<WORD>(end)));
    }
    if (HFONT system = fonts_.system_font(); found->font != system) {
        found->font = system;
        ::SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(system), TRUE);
        refresh_natural_size(*found);
    }
}

void Win32Frontend::set_progress(app::WidgetRef widget, int value) {
    if (const Widget* found = find(widget);
        found != nullptr && found->kind == app::WidgetPlan::Kind::progress_bar) {
        ::SendMessageW(found->hwnd, PBM_SETPOS, static_cast<WPARAM>(std::clamp(value, 0, 100)), 0);
    }
}

app::TimerId Win32Frontend::start_timer(int milliseconds, std::function<void()> action) {
    HWND root = root_.load();
    if (root == nullptr) {
        return 0;
    }
    const app::TimerId id = ++last_timer_;
    if (::SetTimer(root, static_cast<UINT_PTR>(id), static_cast<UINT>(std::max(milliseconds, 0)),
                   nullptr) == 0) {
        return 0;
    }
    timers_[id] = std::move(action);
    return id;
}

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
    HWND root = root_.load();
    if (root == nullptr) {
        return;
    }
    {
        std::scoped_lock lock(posted_mutex_);
        posted_.push_back(std::move(action));
    }
    ::PostMessageW(root, posted_message, 0, 0);
}

void Win32Frontend::run_posted() {
    std::deque<std::function<void()>> ready;
    {
        std::scoped_lock lock(posted_mutex_);
        ready.swap(posted_);
    }
    for (const std::function<void()>& action : ready) {
        if (root_.load() == nullptr) {
            return;
        }
        action();
    }
}

void Win32Frontend::play_cue(const std::filesystem::path& path) { sound_play(path); }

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
    while ((got = ::GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) {
            return 1;
        }
        if (!navigate(message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}

void Win32Frontend::process_pending_messages() {
    MSG message{};
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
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
    timers_.clear();
    if (root != nullptr) {
        // Destroying the owner destroys every window it owns.
        ::DestroyWindow(root);
    }
    containers_.clear();
    controls_.clear();
    ::PostQuitMessage(0);
}

}  // namespace ui::win32
