/*
 * Test helpers that drive the application through a fake frontend. AppWorld builds a world around
 * a FakeFrontend and keeps references to its screen, log and launcher folder. Its helpers find and
 * type into menu widgets, count log lines, set up Ann's stored profile and copy it into the live
 * folder, and imitate the game saving.
 */
#include "tests/app/app_world.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "app/launcher.h"
#include "core/marker.h"

AppWorld::AppWorld()
    : world(std::make_unique<FakeFrontend>(), "\x89PNG the fake frontend reads any such bytes"),
      screen(static_cast<FakeFrontend&>(world.frontend())),
      log(world.log()),
      launcher_dir(world.launcher_dir()) {
    // Eight by four pixels makes 32, all opaque black.
    screen.png = app::Pixels{8, 4, std::vector<std::uint32_t>(32, 0xff000000u)};
}

// Throwing instead of returning null makes a test fail with the widget's name.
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
    // Only whole lines equal to `wanted` are counted.
    return std::ranges::count(lines, std::string(wanted));
}

void AppWorld::start_playing_ann(const std::string& stored_progress) {
    ASSERT_TRUE(open_main_window());
    std::filesystem::create_directories(ann());
    ASSERT_TRUE(core::write_marker(ann(), core::make_marker("Ann")).has_value());
    write_file(ann() / "file0", stored_progress);
    write_summary(ann(), "Ann", "1.000000", "10.000000");
    std::filesystem::create_directories(live_dir());
    // File by file: MinGW's copy of a folder into one that exists fails.
    for (const auto& entry : std::filesystem::directory_iterator(ann())) {
        std::filesystem::copy_file(entry.path(), live_dir() / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    run_pass();
    screen.fire_timers(2500);
    ASSERT_TRUE(logged("sauvegarde dans LOCAL UNDERTALE (Ann)"));
    // Clearing the log means later counts see only what the test itself causes.
    log.clear();
}

void AppWorld::game_saves(const std::string& progress) {
    std::filesystem::create_directories(live_dir());
    // `saves_` grows by one on each call, so each summary differs from the last.
    write_summary(live_dir(), "Ann", "2.000000", std::to_string(++saves_) + ".000000");
    write_file(live_dir() / "file0", progress);
    saved_at_ += std::chrono::seconds(1);
    // Each call moves the time forward one second, so the modification time always changes.
    std::filesystem::last_write_time(live_dir() / "file0", saved_at_);
}
