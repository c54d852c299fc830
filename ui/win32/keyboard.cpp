#include "ui/win32/keyboard.h"

#include <cwchar>

namespace ui::win32 {

namespace {

bool is_single_line_edit(HWND hwnd) {
    wchar_t kind[16] = {};
    ::GetClassNameW(hwnd, kind, 16);
    return _wcsicmp(kind, L"Edit") == 0 && (::GetWindowLongW(hwnd, GWL_STYLE) & ES_MULTILINE) == 0;
}

bool held(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

}  // namespace

// Taken before the translation into WM_CHAR, so that the field never sees
// the control character Ctrl+A makes (which it would answer with a beep).
bool select_all_on_ctrl_a(const MSG& message) {
    if (message.message != WM_KEYDOWN || message.wParam != 'A' || !held(VK_CONTROL) ||
        held(VK_MENU) || held(VK_SHIFT) || !is_single_line_edit(message.hwnd)) {
        return false;
    }
    ::SendMessageW(message.hwnd, EM_SETSEL, 0, -1);
    return true;
}

}  // namespace ui::win32
