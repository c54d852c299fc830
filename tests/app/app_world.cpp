#include "tests/app/app_world.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "app/launcher.h"

AppWorld::AppWorld()
    : world(std::make_unique<FakeFrontend>(), "\x89PNG the fake frontend reads any such bytes"),
      screen(static_cast<FakeFrontend&>(world.frontend())),
      log(world.log()),
      launcher_dir(world.launcher_dir()) {
    screen.png = app::Pixels{8, 4, std::vector<std::uint32_t>(32, 0xff000000u)};
}

FakeFrontend::Widget& AppWorld::menu(std::string_view name) {
    FakeFrontend::Widget* widget = screen.widget(app::menu_widget(name));
    if (widget == nullptr) {
        throw std::runtime_error("no widget " + std::string(name) + " in the main window");
    }
    return *widget;
}

void AppWorld::type_in_menu(std::string_view name, std::string_view text) {
    screen.type(app::menu_widget(name), text);
}

long AppWorld::count_lines(std::string_view wanted) const {
    const auto lines = log_lines();
    return std::ranges::count(lines, std::string(wanted));
}
