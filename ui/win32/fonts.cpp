/*
 * Makes and keeps GDI fonts, one per (point size, DPI) key. A repeat request returns the kept
 * handle, and the map stays its owner.
 */
#include "ui/win32/fonts.h"

#include <cwchar>

#include "ui/win32/dpi.h"

namespace ui::win32 {

namespace {

constexpr int default_key = -1;

}  // namespace

HFONT FontCache::font(std::optional<int> points, int dpi) {
    const std::pair key{points ? *points : default_key, dpi};
    if (const auto found = fonts_.find(key); found != fonts_.end()) {
        return found->second.get();
    }
    LOGFONTW wanted = message_font(dpi);
    if (points) {
        std::wcsncpy(wanted.lfFaceName, L"System", LF_FACESIZE - 1);
        wanted.lfFaceName[LF_FACESIZE - 1] = L'\0';
        wanted.lfWeight = FW_NORMAL;
        // A point size of 0 keeps the message font's height, already sized for dpi by
        // message_font; otherwise 9 points at 96 DPI give -MulDiv(9, 96, 72) = -12.
        if (*points > 0) {
            // Negative: the character height, as point sizes mean, not the cell's.
            wanted.lfHeight = -::MulDiv(*points, dpi, 72);
            wanted.lfWidth = 0;
        }
    }
    UniqueFont made(::CreateFontIndirectW(&wanted));
    HFONT handle = made.get();
    fonts_.emplace(key, std::move(made));
    return handle;
}

}  // namespace ui::win32
