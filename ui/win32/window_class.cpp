/*
 * Gives every window of the frontend's class, and every system control made through
 * create_control, one MessageHandler kept in GWLP_USERDATA, and sends their messages to it. create
 * hands the handler over as lpCreateParams; window_proc stores it at WM_NCCREATE and clears it at
 * WM_NCDESTROY, while a control gets it only after it is created, because its messages go to its
 * own class's procedure. handler_of reads that slot for the procedure and for parents handing
 * messages back to a child.
 */
#include "ui/win32/window_class.h"

#include "ui/win32/resources/resource_ids.h"

namespace ui::win32 {

namespace {

constexpr wchar_t class_name[] = L"FennowickWindow";

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Messages that come before WM_NCCREATE find the slot empty and get the default handling.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    MessageHandler* handler = handler_of(hwnd);
    // The handler was read above, before the slot is cleared, so WM_NCDESTROY itself still reaches
    // the object.
    if (message == WM_NCDESTROY) {
        // The object may be gone soon after: no message reaches it later.
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    }
    if (handler == nullptr) {
        return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
    return handler->handle_message(hwnd, message, wparam, lparam);
}

void register_class() {
    // A function-local static: the class is registered once, on the first call; a failed
    // registration is not tried again.
    static const bool registered = [] {
        WNDCLASSEXW kind{};
        kind.cbSize = sizeof kind;
        kind.lpfnWndProc = window_proc;
        kind.hInstance = module_instance();
        kind.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        // Backgrounds are painted from each container's own colour.
        kind.lpszClassName = class_name;
        kind.hIcon = ::LoadIconW(module_instance(), MAKEINTRESOURCEW(FENNOWICK_ICON_ID));
        // Without the resource icon, the system's default application icon is used.
        if (kind.hIcon == nullptr) {
            kind.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
        }
        kind.hIconSm = static_cast<HICON>(
            ::LoadImageW(module_instance(), MAKEINTRESOURCEW(FENNOWICK_ICON_ID), IMAGE_ICON,
                         ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
        return ::RegisterClassExW(&kind) != 0;
    }();
    (void)registered;
}

HWND create(MessageHandler& handler, const wchar_t* kind, const WindowShape& shape) {
    // For a child window the menu argument carries the control id; the rect's corners become a
    // position and a size.
    return ::CreateWindowExW(shape.ex_style, kind, shape.title, shape.style, shape.rect.left,
                             shape.rect.top, shape.rect.right - shape.rect.left,
                             shape.rect.bottom - shape.rect.top, shape.parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(shape.control_id)),
                             module_instance(), &handler);
}

}  // namespace

HINSTANCE module_instance() { return ::GetModuleHandleW(nullptr); }

HWND create_handled_window(MessageHandler& handler, const WindowShape& shape) {
    register_class();
    return create(handler, class_name, shape);
}

HWND create_control(MessageHandler& handler, const wchar_t* kind, const WindowShape& shape) {
    HWND control = create(handler, kind, shape);
    if (control != nullptr) {
        // GWLP_USERDATA is the application's in every system control.
        ::SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&handler));
    }
    return control;
}

MessageHandler* handler_of(HWND hwnd) {
    return hwnd != nullptr
               ? reinterpret_cast<MessageHandler*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA))
               : nullptr;
}

}  // namespace ui::win32
