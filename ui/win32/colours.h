// The launcher's colour texts on GDI: "#rrggbb" and the colour names the
// windows use, with the values Qt gives them (the SVG colour names), so both
// frontends show the same colours.
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

namespace ui::win32 {

// Empty for an empty text (the toolkit's default) and for an unknown name.
std::optional<COLORREF> colour_from_text(std::string_view text);

}  // namespace ui::win32
