#include "tests/app/app_world.h"

#include <algorithm>
#include <cstdlib>

#include "app/downloads.h"
#include "app/launcher.h"
#include "app/main_window.h"
#include "app/poll.h"
#include "app/startup.h"
#include "platform/platform.h"

AppWorld::AppWorld()
    : launcher_dir(temp.path() / "launcher"), previous_dir_(std::filesystem::current_path()) {
    if (const char* prefix = std::getenv("WINEPREFIX")) {
        previous_prefix_ = prefix;
        had_prefix_ = true;
    }
    std::filesystem::create_directories(launcher_dir);
    setenv("WINEPREFIX", (temp.path() / "wine").c_str(), 1);
    std::filesystem::current_path(launcher_dir);
    write_file(launcher_dir / "loading.png", "\x89PNG the fake frontend reads any such bytes");
    screen.png = app::Pixels{8, 4, std::vector<std::uint32_t>(32, 0xff000000u)};
}

AppWorld::~AppWorld() {
    app::stop_every_install();
    app::reset_launcher();
    std::filesystem::current_path(previous_dir_);
    if (had_prefix_) {
        setenv("WINEPREFIX", previous_prefix_.c_str(), 1);
    } else {
        unsetenv("WINEPREFIX");
    }
}

std::filesystem::path AppWorld::live_dir() const {
    const auto account = platform::account_name();
    return platform::live_save_folder(account ? *account : std::string("root"));
}

bool AppWorld::start_up() { return app::start_up(screen).has_value(); }

bool AppWorld::open_main_window() {
    if (!start_up()) {
        return false;
    }
    app::start_win_menu();
    screen.cancel_timer(app::launcher().poll_timer);
    return app::launcher().win_menu != 0;
}

void AppWorld::run_pass() {
    app::main_update();
    screen.cancel_timer(app::launcher().poll_timer);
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

bool AppWorld::logged(std::string_view start, std::string_view inside) const {
    const auto lines = log.lines();
    return std::ranges::any_of(lines, [&](const std::string& line) {
        return line.starts_with(start) && line.find(inside) != std::string::npos;
    });
}

long AppWorld::count_lines(std::string_view wanted) const {
    const auto lines = log.lines();
    return std::ranges::count(lines, std::string(wanted));
}
