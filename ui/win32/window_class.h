// One window class for every window the frontend makes itself (the hidden
// root, the top-level windows, frames and images) and one window procedure
// for it: the procedure stores the window's object at WM_NCCREATE and hands
// every message to that object's handle_message. A control of a system
// class (a button, a field, a box) carries its object in the same place, so
// that the messages it sends its parent (WM_COMMAND, WM_CTLCOLOR*,
// WM_DRAWITEM) are handed back to it through reflected().
#pragma once

#include <windows.h>

#include <optional>

namespace ui::win32 {

class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    // A message to this object's own window.
    virtual LRESULT handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
    // A message this object's control sent its parent; empty when the
    // parent's default handling should have it.
    virtual std::optional<LRESULT> reflected(UINT /*message*/, WPARAM /*wparam*/,
                                             LPARAM /*lparam*/) {
        return std::nullopt;
    }
};

struct WindowShape {
    DWORD ex_style = 0;
    DWORD style = 0;
    const wchar_t* title = L"";
    RECT rect{};  // in the parent's inside, or on the screen
    HWND parent = nullptr;
    int control_id = 0;
};

// A window of the frontend's class, whose messages go to `handler` from
// WM_NCCREATE until WM_NCDESTROY; null when the system refuses it.
HWND create_handled_window(MessageHandler& handler, const WindowShape& shape);
// A control of a system class (`class_name`), carrying `handler`.
HWND create_control(MessageHandler& handler, const wchar_t* class_name, const WindowShape& shape);
// The object of a window or a control made by the two calls above, or null.
MessageHandler* handler_of(HWND hwnd);

HINSTANCE module_instance();

}  // namespace ui::win32
