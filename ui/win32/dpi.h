// Dots per inch on Win32: the app decides every size and place in logical
// pixels (96 to the inch); a window shows them at its own DPI. The calls
// for that came with Windows 10 (1607) and are looked up at run time, so
// that the program still starts on Windows 7, where the system DPI holds
// for every window.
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

// The primary screen's DPI, which new windows start at.
int system_dpi();
// The DPI a window shows at.
int window_dpi(HWND hwnd);
// GetSystemMetrics at a DPI.
int system_metric(int index, int dpi);
// The frame's rectangle round an inside of `inside` at a DPI.
RECT outer_rect(RECT inside, DWORD style, DWORD ex_style, int dpi);
// The system's message font, sized for a DPI.
LOGFONTW message_font(int dpi);

}  // namespace ui::win32
