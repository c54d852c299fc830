#include "ui/win32/console_events.h"

#include <atomic>

#include "ui/win32/win32_frontend.h"

namespace ui::win32 {

namespace {

std::atomic<HWND> request_target{nullptr};
// Manual-reset, made once and never closed: a handler may still be waiting
// on it while the process ends.
const HANDLE ended_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);

}  // namespace

ConsoleEvents::ConsoleEvents() {
    ::ResetEvent(ended_event);
    ::SetConsoleCtrlHandler(&ConsoleEvents::handle, TRUE);
}

ConsoleEvents::~ConsoleEvents() {
    ended();
    ::SetConsoleCtrlHandler(&ConsoleEvents::handle, FALSE);
    request_target.store(nullptr);
}

void ConsoleEvents::send_to(HWND root) { request_target.store(root); }

void ConsoleEvents::ended() { ::SetEvent(ended_event); }

BOOL WINAPI ConsoleEvents::handle(DWORD event) {
    const bool ends_at_return =
        event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (!ends_at_return && event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    HWND root = request_target.load();
    if (root == nullptr) {
        return FALSE;
    }
    // Fails once the root is gone: the program is ending already.
    ::PostMessageW(root, Win32Frontend::end_request_message, 0, 0);
    if (ends_at_return) {
        ::WaitForSingleObject(ended_event, end_patience_ms);
    }
    return TRUE;
}

}  // namespace ui::win32
