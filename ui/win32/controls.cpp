// The widget kinds, one row each: the window class, the styles, how the
// widget is measured and what follows its creation; and what each control
// does with the messages it sends its parent.
#include <windows.h>
// After windows.h.
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/step_probe.h"
#include "ui/win32/colours.h"
#include "ui/win32/wide_text.h"
#include "ui/win32/widgets.h"

namespace ui::win32 {

namespace {

using Kind = app::WidgetPlan::Kind;

// The height a drop-down box's list may take below its field.
constexpr int box_list_height = 200;

}  // namespace

// The buffer has room for the terminator that GetWindowTextW writes and is then cut to the copied
// count. A negative length or count is treated as 0.
std::wstring window_text(HWND hwnd) {
    const int length = ::GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<std::size_t>(std::max(length, 0)) + 1, L'\0');
    const int copied = ::GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(std::max(copied, 0)));
    return text;
}

std::wstring box_item(HWND box, LRESULT index) {
    const auto length = ::SendMessageW(box, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // An index outside the list gives CB_ERR and so an empty item.
    if (length == CB_ERR) {
        return {};
    }
    std::wstring item(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    const auto copied = ::SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                       reinterpret_cast<LPARAM>(item.data()));
    item.resize(static_cast<std::size_t>(std::max<LRESULT>(copied, 0)));
    return item;
}

namespace {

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

// What a widget's measure reads: its text in its font, at its DPI.
struct Metrics {
    Scale scale;
    SIZE extent{};  // of the window's text
    int line = 0;
    int average_char = 0;
};

// natural returns device pixels. after_create runs once, after the window exists and its font is
// set.
struct KindRow {
    Kind kind;
    const wchar_t* class_name;  // null: the frontend's own class
    DWORD style;
    DWORD ex_style;
    bool shows_text;  // the plan's text is the window's text
    app::Size (*natural)(const Widget& widget, const Metrics& metrics);
    void (*after_create)(Widget& widget, const app::WidgetPlan& plan);
};

void nothing_after(Widget&, const app::WidgetPlan&) {}

// The field's text is set after the choices, so it need not be one of them.
void fill_box(Widget& widget, const app::WidgetPlan& plan) {
    for (const std::string& choice : plan.choices) {
        const std::wstring item = wide_from_utf8(choice);
        ::SendMessageW(widget.hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
    ::SetWindowTextW(widget.hwnd, wide_from_utf8(plan.text).c_str());
}

void start_progress(Widget& widget, const app::WidgetPlan&) {
    ::SendMessageW(widget.hwnd, PBM_SETRANGE32, 0, 100);
    ::SendMessageW(widget.hwnd, PBM_SETPOS, 0, 0);
}

// The image's pixels composed once over what shows behind it.
void compose_image(Widget& widget, const app::WidgetPlan& plan) {
    widget.image = plan.image;
    const COLORREF behind = widget.background_colour();
    const std::uint32_t back[3] = {GetRValue(behind), GetGValue(behind), GetBValue(behind)};
    for (std::uint32_t& pixel : widget.image.argb) {
        const std::uint32_t alpha = pixel >> 24;
        std::uint32_t out = 0;
        for (int channel = 0; channel < 3; ++channel) {
            const std::uint32_t value = (pixel >> (16 - 8 * channel)) & 0xFFU;
            const std::uint32_t mixed = (value * alpha + back[channel] * (255 - alpha) + 127) / 255;
            out |= mixed << (16 - 8 * channel);
        }
        pixel = out;
    }
}

const std::array<KindRow, 8> kind_rows = {{
    {Kind::label, L"STATIC",
     // No prefix: an ampersand is shown as it is, like all text.
     SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, true,
     [](const Widget&, const Metrics& m) {
         return app::Size{m.extent.cx, m.line};
     },
     nothing_after},
    {Kind::image, nullptr, 0, 0, false,
     [](const Widget& w, const Metrics& m) {
         // The image's own size in logical pixels, converted for the DPI.
         return m.scale.to_device(app::Size{w.image.width, w.image.height});
     },
     compose_image},
    {Kind::frame, nullptr, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, false,
     [](const Widget&, const Metrics&) { return app::Size{}; }, nothing_after},
    {Kind::button, L"BUTTON", BS_OWNERDRAW | WS_TABSTOP, 0, true,
     [](const Widget& w, const Metrics& m) {
         // Text plus 16 logical pixels, at least 75 wide unless width_of_text is set, and at least
         // 23 high.
         const int width = m.extent.cx + m.scale.to_device(16);
         return app::Size{w.width_of_text ? width : std::max(width, m.scale.to_device(75)),
                          std::max(m.line + m.scale.to_device(10), m.scale.to_device(23))};
     },
     nothing_after},
    {Kind::box, L"COMBOBOX", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0, false,
     [](const Widget& w, const Metrics& m) {
         // Wide enough for a name of twenty characters whatever the
         // choices; the field's height is the one the box gives itself.
         RECT field;
         ::GetWindowRect(w.hwnd, &field);
         // Twenty average characters plus a scroll bar and 8; the height is what the box window
         // already has.
         return app::Size{
             20 * m.average_char + system_metric(SM_CXVSCROLL, m.scale.dpi) + m.scale.to_device(8),
             static_cast<int>(field.bottom - field.top)};
     },
     fill_box},
    {Kind::field, L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, true,
     [](const Widget&, const Metrics& m) {
         // Seventeen average characters plus 10 wide, one line plus 8 high.
         return app::Size{17 * m.average_char + m.scale.to_device(10),
                          m.line + m.scale.to_device(8)};
     },
     nothing_after},
    {Kind::check_box, L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, 0, true,
     [](const Widget&, const Metrics& m) {
         const int check = system_metric(SM_CXMENUCHECK, m.scale.dpi);
         return app::Size{
             m.extent.cx + check + m.scale.to_device(8),
             std::max(m.line, system_metric(SM_CYMENUCHECK, m.scale.dpi)) + m.scale.to_device(4)};
     },
     nothing_after},
    {Kind::progress_bar, PROGRESS_CLASSW, 0, 0, false,
     [](const Widget&, const Metrics& m) {
         return app::Size{m.scale.to_device(100),
                          std::max(m.line + m.scale.to_device(6), m.scale.to_device(20))};
     },
     start_progress},
}};

// An unlisted kind falls back to the first row, the label.
const KindRow& row_of(Kind kind) {
    for (const KindRow& row : kind_rows) {
        if (row.kind == kind) {
            return row;
        }
    }
    return kind_rows.front();
}

void draw_button(const Widget& widget, const DRAWITEMSTRUCT& item) {
    RECT area = item.rcItem;
    HDC dc = item.hDC;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    ::FillRect(dc, &area, widget.gdi().brush(widget.background_colour()));
    ::DrawEdge(dc, &area, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    RECT text_area = area;
    if (pressed) {
        ::OffsetRect(&text_area, 1, 1);
    }
    const std::wstring text = window_text(item.hwndItem);
    Selected font(dc, widget.font);
    ::SetBkMode(dc, TRANSPARENT);
    // Disabled text is grey whatever foreground the plan gave.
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

}  // namespace

Container& parent_in(Window& window, int parent) {
    // Only an index of a frame that owns a Container is used; any other index, or -1, gives the
    // window itself.
    if (parent >= 0 && static_cast<std::size_t>(parent) < window.widgets.size()) {
        if (Widget* frame = window.widgets[static_cast<std::size_t>(parent)].get();
            frame->as_container != nullptr) {
            return *frame->as_container;
        }
    }
    return window;
}

Widget* build_widget(Window& window, Container& parent, const app::WidgetPlan& plan,
                     int control_id) {
    // window.widgets owns the widget; parent.children and window.named keep raw pointers to it.
    // Moving the unique_ptr does not move the Widget, so those pointers stay valid.
    auto owned = std::make_unique<Widget>();
    Widget& widget = *owned;
    widget.kind = plan.kind;
    widget.name = plan.name;
    widget.parent = &parent;
    widget.window = &window;
    widget.place = plan.place;
    widget.fixed_size = plan.fixed_size;
    widget.fixed_width = plan.fixed_width;
    widget.width_of_text = plan.width_of_text;
    widget.foreground = colour_from_text(plan.foreground);
    widget.background = colour_from_text(plan.background);
    widget.opaque = plan.opaque;
    widget.font_points = plan.font_points;
    widget.elide_to_width = plan.elide_to_width;
    widget.on_click = plan.on_click;
    widget.on_change = plan.on_change;

    const KindRow& row = row_of(plan.kind);
    // Kinds whose text is not the window text, such as the box, keep widget.text empty.
    if (row.shows_text) {
        widget.text = wide_from_utf8(plan.text);
    }
    WindowShape shape;
    shape.ex_style = row.ex_style;
    shape.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | row.style;
    // Points into widget.text, which lives as long as the widget.
    shape.title = widget.text.c_str();
    shape.parent = parent.hwnd;
    shape.control_id = control_id;
    if (plan.kind == Kind::box) {
        // A drop-down box's window height includes its list, so the list height goes into the
        // created rect.
        shape.rect.bottom = window.scale.to_device(box_list_height);
    }
    if (plan.kind == Kind::frame) {
        // A frame gets its own Container so that later plans can name it as their parent; its
        // handle is stored once it exists.
        widget.as_container = std::make_unique<Container>();
        widget.as_container->frame = &widget;
        widget.as_container->window = &window;
        widget.as_container->background = widget.background;
        widget.hwnd = create_handled_window(*widget.as_container, shape);
        widget.as_container->hwnd = widget.hwnd;
    } else if (row.class_name == nullptr) {
        // Of the rows without a class name, only the image kind reaches here; its messages go to
        // Widget::handle_message.
        widget.hwnd = create_handled_window(widget, shape);
    } else {
        widget.hwnd = create_control(widget, row.class_name, shape);
    }
    // The font is applied before after_create and measure because both depend on the text metrics.
    apply_font(widget);
    row.after_create(widget, plan);
    place_in_z_order(parent, widget);
    measure(widget);
    // As wide as its text from the start, whatever text it shows later.
    if (widget.width_of_text && !widget.fixed_width && !widget.fixed_size) {
        // natural is in device pixels, so it is turned back into logical pixels to match
        // fixed_width.
        widget.fixed_width = window.scale.to_logical(widget.natural.width);
    }

    parent.children.push_back(&widget);
    if (!plan.name.empty()) {
        window.named.emplace(plan.name, &widget);
    }
    window.widgets.push_back(std::move(owned));
    return &widget;
}

void apply_font(Widget& widget) {
    const int dpi = widget.scale().dpi;
    // The elided text depends on the font, so it is computed again whenever the font changes.
    widget.font = widget.system_font ? widget.gdi().fonts().system_font(dpi)
                                     : widget.gdi().fonts().font(widget.font_points, dpi);
    ::SendMessageW(widget.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(widget.font), FALSE);
    if (widget.elide_to_width) {
        show_text(widget);
    }
}

void show_text(Widget& widget) {
    if (!widget.elide_to_width) {
        ::SetWindowTextW(widget.hwnd, widget.text.c_str());
        return;
    }
    WindowDc dc(widget.hwnd);
    Selected font(dc.get(), widget.font);
    // elide_to_width is logical and is scaled to device pixels before the text is shortened.
    const std::wstring shown =
        elided_in_middle(dc.get(), widget.text, widget.scale().to_device(*widget.elide_to_width));
    ::SetWindowTextW(widget.hwnd, shown.c_str());
}

void measure(Widget& widget) {
    WindowDc dc(widget.hwnd);
    Selected font(dc.get(), widget.font);
    TEXTMETRICW text_metrics{};
    ::GetTextMetricsW(dc.get(), &text_metrics);
    Metrics metrics;
    metrics.scale = widget.scale();
    // Measures the window's current text, so an elided label is measured by its shortened text.
    metrics.extent = text_extent(dc.get(), window_text(widget.hwnd));
    metrics.line = static_cast<int>(text_metrics.tmHeight);
    metrics.average_char = static_cast<int>(text_metrics.tmAveCharWidth);
    app::Size natural = row_of(widget.kind).natural(widget, metrics);
    if (widget.fixed_width) {
        natural.width = metrics.scale.to_device(*widget.fixed_width);
    }
    if (widget.fixed_size) {
        // A fixed size replaces both dimensions, overriding fixed_width.
        natural = metrics.scale.to_device(*widget.fixed_size);
    }
    widget.natural = natural;
}

int box_list_extra(const Widget& widget) {
    return widget.kind == Kind::box ? widget.scale().to_device(box_list_height) : 0;
}

LRESULT Widget::handle_message(HWND own, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND: {
            RECT area;
            ::GetClientRect(own, &area);
            ::FillRect(reinterpret_cast<HDC>(wparam), &area, gdi().brush(background_colour()));
            // Returning 1 tells Windows the background is already painted.
            return 1;
        }
        case WM_PAINT: {
            // Each image pixel becomes a square of device pixels: scaled
            // without smoothing, it stays as sharp as the image is.
            PAINTSTRUCT paint;
            HDC dc = ::BeginPaint(own, &paint);
            if (!image.argb.empty()) {
                BITMAPINFO info{};
                info.bmiHeader.biSize = sizeof info.bmiHeader;
                info.bmiHeader.biWidth = image.width;
                // A negative height makes the bitmap rows run from the top. COLORONCOLOR stretches
                // without blending neighbouring pixels.
                info.bmiHeader.biHeight = -image.height;  // rows from the top
                info.bmiHeader.biPlanes = 1;
                info.bmiHeader.biBitCount = 32;
                info.bmiHeader.biCompression = BI_RGB;
                const app::Size shown = scale().to_device(app::Size{image.width, image.height});
                ::SetStretchBltMode(dc, COLORONCOLOR);
                ::StretchDIBits(dc, 0, 0, shown.width, shown.height, 0, 0, image.width,
                                image.height, image.argb.data(), &info, DIB_RGB_COLORS, SRCCOPY);
            }
            ::EndPaint(own, &paint);
            return 0;
        }
        default:
            return ::DefWindowProcW(own, message, wparam, lparam);
    }
}

// Handles messages that a control sends to its parent and the parent passes on; nullopt leaves the
// message to the parent's default handling.
std::optional<LRESULT> Widget::reflected(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_DRAWITEM: {
            const platform::probe::Timed timed("WM_DRAWITEM: a button drawn");
            draw_button(*this, *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            platform::probe::count("WM_CTLCOLORSTATIC or WM_CTLCOLORBTN");
            HDC dc = reinterpret_cast<HDC>(wparam);
            const COLORREF behind = background_colour();
            ::SetTextColor(dc, foreground.value_or(::GetSysColor(COLOR_WINDOWTEXT)));
            ::SetBkColor(dc, behind);
            ::SetBkMode(dc, OPAQUE);
            return reinterpret_cast<LRESULT>(gdi().brush(behind));
        }
        case WM_COMMAND:
            if (HIWORD(wparam) == BN_CLICKED && kind == Kind::button && on_click) {
                // A copy: the action may close the window that holds the button.
                const std::function<void()> action = on_click;
                action();
            }
            if (kind == Kind::box && on_change &&
                (HIWORD(wparam) == CBN_EDITCHANGE || HIWORD(wparam) == CBN_SELCHANGE)) {
                const std::function<void()> action = on_change;
                // Windows updates the box's edit text only after CBN_SELCHANGE. picked holds the
                // chosen item while the action runs and is cleared right after.
                if (HIWORD(wparam) == CBN_SELCHANGE) {
                    const auto index = ::SendMessageW(hwnd, CB_GETCURSEL, 0, 0);
                    if (index == CB_ERR) {
                        return 0;
                    }
                    picked = box_item(hwnd, index);
                    action();
                    picked.reset();
                } else {
                    action();
                }
            }
            return 0;
        default:
            return std::nullopt;
    }
}

COLORREF Widget::background_colour() const {
    // Falls back to COLOR_BTNFACE when the widget is opaque or has no parent; otherwise it asks
    // the parent container, up to the window.
    if (background) {
        return *background;
    }
    if (opaque || parent == nullptr) {
        return ::GetSysColor(COLOR_BTNFACE);
    }
    return parent->background_colour();
}

Scale Widget::scale() const { return window->scale; }

Gdi& Widget::gdi() const { return window->host.gdi(); }

}  // namespace ui::win32
