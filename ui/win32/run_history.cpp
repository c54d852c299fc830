#include "ui/win32/run_history.h"

#include <memory>

#include "app/history_startup.h"
#include "ui/win32/win32_frontend.h"

namespace ui::win32 {

int run_history() {
    return app::run_history(
        []() -> std::unique_ptr<app::Frontend> { return std::make_unique<Win32Frontend>(); });
}

}  // namespace ui::win32
