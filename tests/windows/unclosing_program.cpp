// Stands in for a launcher that does not end when asked: it has the hidden
// window an installer looks for (class FennowickWindow, titled
// "Fennowick"), takes no notice of WM_CLOSE, and ends by itself after 60 s
// so that nothing outlives the test for long.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

LRESULT CALLBACK handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CLOSE) {
        return 0;
    }
    if (message == WM_TIMER) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int wmain() {
    WNDCLASSEXW kind{};
    kind.cbSize = sizeof kind;
    kind.lpfnWndProc = handle;
    kind.hInstance = ::GetModuleHandleW(nullptr);
    kind.lpszClassName = L"FennowickWindow";
    if (::RegisterClassExW(&kind) == 0) {
        return 1;
    }
    HWND window = ::CreateWindowExW(0, kind.lpszClassName, L"Fennowick", WS_OVERLAPPED, 0, 0, 10,
                                    10, nullptr, nullptr, kind.hInstance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    ::SetTimer(window, 1, 60000, nullptr);
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::DispatchMessageW(&message);
    }
    return 0;
}
