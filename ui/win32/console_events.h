// The console's own ways of ending the program: its close button, Ctrl+C
// and Ctrl+Break in it, and the log-off and shut-down it may tell of. Each
// ends the launcher as its main window's close button does: the handler
// asks the GUI thread for it (Win32Frontend::end_request_message), which
// comes to the request once the event in hand (a pass, a save-back) is
// done. Windows ends the process as soon as the handler returns from a
// close, log-off or shut-down, and in any case about five seconds after it,
// so the handler waits for ended() first, but 4 s at most: the process then
// ends on the handler's return rather than at an instant Windows picks, and
// a save-back that this cuts short is finished at the next start.
//
// A program that loads user32 is told of the log-off and the shut-down by
// WM_ENDSESSION rather than by its console: Win32Frontend handles that.
#pragma once

#include <windows.h>

namespace ui::win32 {

// Installs the handler for as long as it lives; one at a time.
class ConsoleEvents {
public:
    ConsoleEvents();
    ~ConsoleEvents();
    ConsoleEvents(const ConsoleEvents&) = delete;
    ConsoleEvents& operator=(const ConsoleEvents&) = delete;

    // Where the end requests go: the frontend's root window. Before it is
    // given, an event ends the program at once, as it did by default (there
    // is nothing to finish yet).
    void send_to(HWND root);

    // The program has ended (its lines written): a handler waiting to
    // return may now.
    void ended();

    // How long a close, log-off or shut-down waits for ended().
    static constexpr DWORD end_patience_ms = 4000;

    // The handler, as the system calls it on a thread of its own.
    static BOOL WINAPI handle(DWORD event);
};

}  // namespace ui::win32
