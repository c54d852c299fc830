// The launcher's fonts on GDI: the toolkit's default (the system's message
// font) and the "System" family, alone (at the default's size) or at a
// point size. Fonts are made once per size and live as long as the cache.
#pragma once

#include <windows.h>

#include <map>
#include <optional>

#include "ui/win32/gdi_object.h"

namespace ui::win32 {

class FontCache {
public:
    // Absent: the default font. 0: "System" at the default size. Otherwise
    // "System" at that many points.
    HFONT font(std::optional<int> points);
    HFONT system_font() { return font(0); }

private:
    LOGFONTW default_logfont();

    std::optional<LOGFONTW> default_;
    std::map<int, UniqueFont> fonts_;  // -1: the default font
};

}  // namespace ui::win32
