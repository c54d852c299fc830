// The peer of Fennowick.exe's idle figure: a windowed program (Windows
// subsystem, one window on the screen) that does nothing but the poll
// pass's game-state step, "tasklist" through the system shell with its
// output read through a pipe (the launcher's own platform::task_list), 700
// ms after the last one ended, as the pass is scheduled. It takes its
// parent's console when there is one, as a console program shares it, so
// that its shell is started as the launcher's is in the same place. It
// runs until it is ended; idle_wine.py measures it.
#include <windows.h>

#include "platform/platform.h"

namespace {

constexpr UINT_PTR pass_timer = 1;

LRESULT CALLBACK peer_window(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TIMER && wparam == pass_timer) {
        ::KillTimer(hwnd, pass_timer);
        (void)platform::task_list();
        ::SetTimer(hwnd, pass_timer, 700, nullptr);
        return 0;
    }
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    ::AttachConsole(ATTACH_PARENT_PROCESS);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = peer_window;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"tasklist_peer";
    window_class.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    ::RegisterClassW(&window_class);
    HWND window = ::CreateWindowExW(0, L"tasklist_peer", L"tasklist peer", WS_OVERLAPPEDWINDOW, 0,
                                    0, 300, 150, nullptr, nullptr, instance, nullptr);
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::SetTimer(window, pass_timer, 0, nullptr);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::DispatchMessageW(&message);
    }
    return 0;
}
