// The launcher's fonts on GDI: the toolkit's default (the system's message
// font) and the "System" family, alone (at the default's size) or at a
// point size, each at the DPI of the window that shows it. Fonts are made
// once per size and DPI and live as long as the cache.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <utility>

#include "ui/win32/gdi_object.h"

namespace ui::win32 {

class FontCache {
public:
    // Absent: the default font. 0: "System" at the default size. Otherwise
    // "System" at that many points.
    HFONT font(std::optional<int> points, int dpi);
    HFONT system_font(int dpi) { return font(0, dpi); }

private:
    std::map<std::pair<int, int>, UniqueFont> fonts_;  // by (points or -1, DPI)
};

}  // namespace ui::win32
