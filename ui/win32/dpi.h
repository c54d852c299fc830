// Dots per inch on Win32: the app decides every size and place in logical
// pixels (96 to the inch); a window shows all of them at one DPI, that of
// the monitor it is on, and the screen is reported at the DPI of the
// primary monitor, where the app places every window. The system DPI,
// fixed when the user signed in, is another DPI as soon as the monitor's
// scale changes or another monitor is docked, so it serves only where a
// system answers at it alone. The per-monitor calls came with Windows 8.1
// and 10 (1607) and are looked up at run time, so that the program still
// starts on Windows 7, where the system DPI holds for every window.
#pragma once

#include <windows.h>

#include "app/window_plan.h"

namespace ui::win32 {

constexpr int logical_dpi = 96;

// Logical pixels at a DPI.
struct Scale {
    int dpi = logical_dpi;

    int to_device(int logical) const { return ::MulDiv(logical, dpi, logical_dpi); }
    int to_logical(int device) const { return ::MulDiv(device, logical_dpi, dpi); }
    app::Size to_device(app::Size logical) const {
        return {to_device(logical.width), to_device(logical.height)};
    }
    friend bool operator==(const Scale&, const Scale&) = default;
};

// The DPI of the primary monitor, the screen the app's places are on.
int screen_dpi();
// The DPI of the monitor a window is on, which it shows at.
int window_dpi(HWND hwnd);
// GetSystemMetrics at a DPI.
int system_metric(int index, int dpi);
// The frame's rectangle round an inside of `inside` at a DPI.
RECT outer_rect(RECT inside, DWORD style, DWORD ex_style, int dpi);
// The system's message font, sized for a DPI.
LOGFONTW message_font(int dpi);

// For tests: Wine gives the system and every monitor one DPI, so a test
// sets the two apart here. From this call on the system DPI and every
// monitor's (so every window's) read as given; 0 gives back the system's
// own. Metrics, frames and fonts are still the system's at the DPI asked.
void pretend_dpis(int system, int monitor);

}  // namespace ui::win32
