// PNG files decoded by the Windows Imaging Component. The calling thread
// must have COM initialised.
#pragma once

#include <string_view>

#include "app/window_plan.h"
#include "core/error.h"

namespace ui::win32 {

core::Result<app::Pixels> decode_png_with_wic(std::string_view bytes);

}  // namespace ui::win32
