#include "ui/win32/fonts.h"

#include <cwchar>

namespace ui::win32 {

namespace {

constexpr int default_key = -1;

int pixels_for_points(int points) {
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    // Negative: the character height, as point sizes mean, not the cell's.
    return -::MulDiv(points, dpi, 72);
}

}  // namespace

LOGFONTW FontCache::default_logfont() {
    if (!default_) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
            default_ = metrics.lfMessageFont;
        } else {
            LOGFONTW fallback{};
            ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof fallback, &fallback);
            default_ = fallback;
        }
    }
    return *default_;
}

HFONT FontCache::font(std::optional<int> points) {
    const int key = points ? *points : default_key;
    if (const auto found = fonts_.find(key); found != fonts_.end()) {
        return found->second.get();
    }
    LOGFONTW wanted = default_logfont();
    if (points) {
        std::wcsncpy(wanted.lfFaceName, L"System", LF_FACESIZE - 1);
        wanted.lfFaceName[LF_FACESIZE - 1] = L'\0';
        wanted.lfWeight = FW_NORMAL;
        if (*points > 0) {
            wanted.lfHeight = pixels_for_points(*points);
            wanted.lfWidth = 0;
        }
    }
    UniqueFont made(::CreateFontIndirectW(&wanted));
    HFONT handle = made.get();
    fonts_.emplace(key, std::move(made));
    return handle;
}

}  // namespace ui::win32
