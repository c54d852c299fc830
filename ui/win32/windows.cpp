// The messages of the windows and frames the frontend made: backgrounds,
// layout on resize, the children's messages handed back to them, and for
// top-level windows the close button, activation and focus, their icons,
// and a change of DPI.
#include "platform/step_probe.h"
#include "ui/win32/resources/resource_ids.h"
#include "ui/win32/widgets.h"

namespace ui::win32 {

Gdi::~Gdi() {
    for (const auto& [size, icon] : icons_) {
        if (icon != nullptr) {
            ::DestroyIcon(icon);
        }
    }
}

HICON Gdi::icon(int size) {
    auto found = icons_.find(size);
    if (found == icons_.end()) {
        HANDLE loaded = ::LoadImageW(module_instance(), MAKEINTRESOURCEW(FENNOWICK_ICON_ID),
                                     IMAGE_ICON, size, size, 0);
        found = icons_.emplace(size, static_cast<HICON>(loaded)).first;
    }
    return found->second;
}

HBRUSH Gdi::brush(COLORREF colour) {
    auto found = brushes_.find(colour);
    if (found == brushes_.end()) {
        found = brushes_.emplace(colour, UniqueBrush(::CreateSolidBrush(colour))).first;
    }
    return found->second.get();
}

void set_icons(const Window& window) {
    const int dpi = window.scale.dpi;
    Gdi& gdi = window.host.gdi();
    ::SendMessageW(window.hwnd, WM_SETICON, ICON_BIG,
                   reinterpret_cast<LPARAM>(gdi.icon(system_metric(SM_CXICON, dpi))));
    ::SendMessageW(window.hwnd, WM_SETICON, ICON_SMALL,
                   reinterpret_cast<LPARAM>(gdi.icon(system_metric(SM_CXSMICON, dpi))));
}

COLORREF Container::background_colour() const {
    if (background) {
        return *background;
    }
    if (frame != nullptr) {
        return frame->background_colour();
    }
    return ::GetSysColor(COLOR_BTNFACE);
}

LRESULT Container::handle_message(HWND own, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND: {
            platform::probe::count("WM_ERASEBKGND of a window or frame");
            RECT area;
            ::GetClientRect(own, &area);
            ::FillRect(reinterpret_cast<HDC>(wparam), &area,
                       window->host.gdi().brush(background_colour()));
            return 1;
        }
        case WM_SIZE:
            lay_out(*this);
            return 0;
        case WM_COMMAND:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_DRAWITEM: {
            HWND control = message == WM_DRAWITEM
                               ? reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)->hwndItem
                               : reinterpret_cast<HWND>(lparam);
            // Only this container's own controls carry a widget.
            MessageHandler* child =
                control != nullptr && ::GetParent(control) == own ? handler_of(control) : nullptr;
            if (child != nullptr) {
                if (const auto result = child->reflected(message, wparam, lparam)) {
                    return *result;
                }
            }
            // Commands without a control (Enter and Escape as the dialog
            // navigation reports them) are ignored: only buttons confirm.
            if (message == WM_COMMAND) {
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return ::DefWindowProcW(own, message, wparam, lparam);
}

LRESULT Window::handle_message(HWND own, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CLOSE:
            if (on_close) {
                // A copy: the action closes this window.
                const std::function<void()> action = on_close;
                action();
            } else {
                host.close_window(id);
            }
            return 0;
        case WM_MOUSEACTIVATE:
            if (!takes_focus) {
                return MA_NOACTIVATE;
            }
            break;
        case WM_ACTIVATE:
            if (takes_focus) {
                activate(wparam);
                return 0;
            }
            break;
        case WM_GETDPISCALEDSIZE:
            *reinterpret_cast<SIZE*>(lparam) = size_at(static_cast<int>(wparam));
            return TRUE;
        case WM_DPICHANGED:
            change_dpi(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
            return 0;
        case WM_NCDESTROY:
            if (id != 0) {
                host.destroyed(*this);
            }
            break;
        default:
            break;
    }
    return Container::handle_message(own, message, wparam, lparam);
}

// Windows' own rule for top-level windows: the focused control is kept
// when the window is deactivated and given back when it is activated again;
// a window activated for the first time focuses its first control.
void Window::activate(WPARAM state) {
    if (LOWORD(state) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus != nullptr && ::IsChild(hwnd, focus)) {
            last_focus = focus;
        }
        return;
    }
    host.activated(*this);
    HWND target = last_focus;
    if (target == nullptr || !::IsWindow(target) || !::IsChild(hwnd, target)) {
        target = ::GetNextDlgTabItem(hwnd, nullptr, FALSE);
    }
    if (target != nullptr) {
        ::SetFocus(target);
    }
}

// Windows would scale the whole window, frame included, by the ratio of the
// two DPIs; the inside keeps its size in logical pixels and takes the frame
// of the new DPI instead, as a window opened there has.
SIZE Window::size_at(int dpi) const {
    RECT client;
    ::GetClientRect(hwnd, &client);
    const RECT inside{0, 0, ::MulDiv(client.right, dpi, scale.dpi),
                      ::MulDiv(client.bottom, dpi, scale.dpi)};
    const RECT outer = outer_rect(inside, static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_STYLE)),
                                  static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_EXSTYLE)), dpi);
    return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

void Window::change_dpi(int dpi, const RECT& suggested) {
    scale = Scale{dpi};
    set_icons(*this);
    scale_again(*this);
    ::SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace ui::win32
