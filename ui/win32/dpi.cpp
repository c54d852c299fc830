/*
 * Answers DPI questions for the Win32 frontend and gives metrics, window frames and the message
 * font at a chosen DPI. The per-DPI system calls are looked up by name once, on first use. Each
 * missing one falls back to its system-DPI form, scaled with MulDiv from the system DPI. Values
 * set by pretend_dpis take precedence over every reading: the system one in system_dpi, and the
 * monitor one in monitor_dpi and window_dpi.
 */
#include "ui/win32/dpi.h"

#include <atomic>

namespace ui::win32 {

namespace {

// Zero means nothing is pretended; any other value is returned in place of the real system or
// monitor DPI.
std::atomic<int> pretended_system{0};
std::atomic<int> pretended_monitor{0};

// MONITOR_DPI_TYPE's MDT_EFFECTIVE_DPI: the DPI the user's scale gives.
constexpr int effective_dpi = 0;

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using GetDpiForSystemCall = UINT(WINAPI*)();
using GetDpiForMonitorCall = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using GetSystemMetricsForDpiCall = int(WINAPI*)(int, UINT);
using AdjustWindowRectExForDpiCall = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using SystemParametersInfoForDpiCall = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);

template <typename Call>
Call call_in(HMODULE module, const char* name) {
    // A missing DLL gives a null module, and the call then reads as absent, just as when
    // GetProcAddress finds no such name.
    if (module == nullptr) {
        return nullptr;
    }
    // A cast between function pointer types is the only way to type what
    // GetProcAddress finds.
    return reinterpret_cast<Call>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

template <typename Call>
Call user32_call(const char* name) {
    return call_in<Call>(::GetModuleHandleW(L"user32.dll"), name);
}

// shcore.dll came with Windows 8.1; it stays loaded for the program's life.
HMODULE shcore() { return ::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); }

// Each member is null when its function is absent, so every use checks it first and takes a
// fallback.
struct Calls {
    GetDpiForWindowCall dpi_for_window = user32_call<GetDpiForWindowCall>("GetDpiForWindow");
    GetDpiForSystemCall dpi_for_system = user32_call<GetDpiForSystemCall>("GetDpiForSystem");
    GetDpiForMonitorCall dpi_for_monitor =
        call_in<GetDpiForMonitorCall>(shcore(), "GetDpiForMonitor");
    GetSystemMetricsForDpiCall metrics_for_dpi =
        user32_call<GetSystemMetricsForDpiCall>("GetSystemMetricsForDpi");
    AdjustWindowRectExForDpiCall adjust_for_dpi =
        user32_call<AdjustWindowRectExForDpiCall>("AdjustWindowRectExForDpi");
    SystemParametersInfoForDpiCall parameters_for_dpi =
        user32_call<SystemParametersInfoForDpiCall>("SystemParametersInfoForDpi");
};

// The lookups run once, on the first call, because of the function-local static; C++ makes that
// initialisation happen once even across threads.
const Calls& calls() {
    static const Calls found;
    return found;
}

int screen_dc_dpi() {
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // A zero or negative answer gives logical_dpi, 96.
    return dpi > 0 ? dpi : logical_dpi;
}

// What GetSystemMetrics and SystemParametersInfo answer at. Asked each
// time, never kept: it is the process's own, not any monitor's.
int system_dpi() {
    if (const int pretended = pretended_system.load(); pretended != 0) {
        return pretended;
    }
    if (calls().dpi_for_system != nullptr) {
        return static_cast<int>(calls().dpi_for_system());
    }
    return screen_dc_dpi();
}

int monitor_dpi(HMONITOR monitor) {
    if (const int pretended = pretended_monitor.load(); pretended != 0) {
        return pretended;
    }
    UINT x = 0;
    UINT y = 0;
    // Only the vertical DPI is used. A missing shcore, a null monitor, a failed call or a zero
    // answer all fall back to the system DPI.
    if (calls().dpi_for_monitor != nullptr && monitor != nullptr &&
        SUCCEEDED(calls().dpi_for_monitor(monitor, effective_dpi, &x, &y)) && y != 0) {
        return static_cast<int>(y);
    }
    return system_dpi();
}

}  // namespace

int screen_dpi() { return monitor_dpi(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)); }

int window_dpi(HWND hwnd) {
    // Checked here as well as in monitor_dpi, since otherwise GetDpiForWindow would answer first
    // with the real DPI.
    if (const int pretended = pretended_monitor.load(); pretended != 0) {
        return pretended;
    }
    if (calls().dpi_for_window != nullptr && hwnd != nullptr) {
        if (const UINT dpi = calls().dpi_for_window(hwnd); dpi != 0) {
            return static_cast<int>(dpi);
        }
    }
    return monitor_dpi(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

int system_metric(int index, int dpi) {
    if (calls().metrics_for_dpi != nullptr) {
        return calls().metrics_for_dpi(index, static_cast<UINT>(dpi));
    }
    // Scaled from the system DPI: a metric of 20 at a system DPI of 96, asked at 144, gives
    // MulDiv(20, 144, 96) = 30.
    return ::MulDiv(::GetSystemMetrics(index), dpi, system_dpi());
}

RECT outer_rect(RECT inside, DWORD style, DWORD ex_style, int dpi) {
    if (calls().adjust_for_dpi != nullptr) {
        calls().adjust_for_dpi(&inside, style, FALSE, ex_style, static_cast<UINT>(dpi));
    } else {
        // Before Windows 10 (1607) the system does not scale a frame to
        // its window's DPI: it keeps the system DPI's.
        ::AdjustWindowRectEx(&inside, style, FALSE, ex_style);
    }
    return inside;
}

LOGFONTW message_font(int dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (calls().parameters_for_dpi != nullptr &&
        calls().parameters_for_dpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                   static_cast<UINT>(dpi))) {
        return metrics.lfMessageFont;
    }
    LOGFONTW font{};
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font = metrics.lfMessageFont;
    } else {
        ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    }
    // Both fallbacks give a height at the system DPI: -12 at 96, asked at 120, becomes -15.
    font.lfHeight = ::MulDiv(font.lfHeight, dpi, system_dpi());
    return font;
}

void pretend_dpis(int system, int monitor) {
    pretended_system = system;
    pretended_monitor = monitor;
}

}  // namespace ui::win32
