#include "ui/win32/run.h"

#include <memory>

#include "app/startup.h"
#include "ui/win32/win32_frontend.h"

namespace ui::win32 {

int run_launcher() {
    return app::run_launcher(
        []() -> std::unique_ptr<app::Frontend> { return std::make_unique<Win32Frontend>(); });
}

}  // namespace ui::win32
