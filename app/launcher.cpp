#include "app/launcher.h"

#include "core/utf8_path.h"

namespace app {

Launcher& launcher() {
    static Launcher instance;
    return instance;
}

Frontend& frontend() { return *launcher().frontend; }

void reset_launcher() { launcher() = Launcher{}; }

std::filesystem::path launcher_file(std::string_view name) {
    return launcher().folders.var_launcher_path / core::path_from_utf8(name);
}

Size screen_size() { return Size{launcher().screen_width, launcher().screen_height}; }

bool on_gui_thread() { return std::this_thread::get_id() == launcher().gui_thread; }

}  // namespace app
