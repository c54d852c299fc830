#include "ui/win32/dpi.h"

namespace ui::win32 {

namespace {

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using GetDpiForSystemCall = UINT(WINAPI*)();
using GetSystemMetricsForDpiCall = int(WINAPI*)(int, UINT);
using AdjustWindowRectExForDpiCall = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using SystemParametersInfoForDpiCall = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);

template <typename Call>
Call user32_call(const char* name) {
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) {
        return nullptr;
    }
    // A cast between function pointer types is the only way to type what
    // GetProcAddress finds.
    return reinterpret_cast<Call>(reinterpret_cast<void*>(::GetProcAddress(user32, name)));
}

struct Calls {
    GetDpiForWindowCall dpi_for_window = user32_call<GetDpiForWindowCall>("GetDpiForWindow");
    GetDpiForSystemCall dpi_for_system = user32_call<GetDpiForSystemCall>("GetDpiForSystem");
    GetSystemMetricsForDpiCall metrics_for_dpi =
        user32_call<GetSystemMetricsForDpiCall>("GetSystemMetricsForDpi");
    AdjustWindowRectExForDpiCall adjust_for_dpi =
        user32_call<AdjustWindowRectExForDpiCall>("AdjustWindowRectExForDpi");
    SystemParametersInfoForDpiCall parameters_for_dpi =
        user32_call<SystemParametersInfoForDpiCall>("SystemParametersInfoForDpi");
};

const Calls& calls() {
    static const Calls found;
    return found;
}

int screen_dc_dpi() {
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : logical_dpi;
}

}  // namespace

int system_dpi() {
    if (calls().dpi_for_system != nullptr) {
        return static_cast<int>(calls().dpi_for_system());
    }
    return screen_dc_dpi();
}

int window_dpi(HWND hwnd) {
    if (calls().dpi_for_window != nullptr && hwnd != nullptr) {
        if (const UINT dpi = calls().dpi_for_window(hwnd); dpi != 0) {
            return static_cast<int>(dpi);
        }
    }
    return system_dpi();
}

int system_metric(int index, int dpi) {
    if (calls().metrics_for_dpi != nullptr) {
        return calls().metrics_for_dpi(index, static_cast<UINT>(dpi));
    }
    return ::MulDiv(::GetSystemMetrics(index), dpi, system_dpi());
}

RECT outer_rect(RECT inside, DWORD style, DWORD ex_style, int dpi) {
    if (calls().adjust_for_dpi != nullptr) {
        calls().adjust_for_dpi(&inside, style, FALSE, ex_style, static_cast<UINT>(dpi));
    } else {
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
    font.lfHeight = ::MulDiv(font.lfHeight, dpi, system_dpi());
    return font;
}

}  // namespace ui::win32
