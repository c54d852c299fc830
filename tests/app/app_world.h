// The launcher's logic on the fake frontend, in a world of its own (see
// tests/fixtures/launcher_world.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/frontend.h"
#include "tests/app/fake_frontend.h"
#include "tests/fixtures/launcher_world.h"
#include "tests/fixtures/test_support.h"

class AppWorld : public ::testing::Test {
protected:
    AppWorld();

    std::filesystem::path saves_dir() const { return world.saves_dir(); }
    std::filesystem::path versions_dir() const { return world.versions_dir(); }
    std::filesystem::path live_dir() const { return world.live_dir(); }

    bool start_up() { return world.start_up(); }
    bool open_main_window() { return world.open_main_window(); }
    void run_pass() { world.run_pass(); }

    // A widget of the main window; its current text.
    FakeFrontend::Widget& menu(std::string_view name);
    std::string menu_text(std::string_view name) { return menu(name).text; }
    void type_in_menu(std::string_view name, std::string_view text);

    std::vector<std::string> log_lines() const { return world.log_lines(); }
    bool logged(std::string_view start, std::string_view inside = {}) const {
        return world.logged(start, inside);
    }
    long count_lines(std::string_view line) const;

    // The game played from the stored save Ann: the main window, Ann with
    // `stored_progress`, and the live save folder as Ann's launch left it,
    // already copied back once by a first pass, whose toast has closed.
    void start_playing_ann(const std::string& stored_progress);
    // The game saves: its summary, then file0 anew with a time no earlier
    // save had.
    void game_saves(const std::string& progress);
    std::filesystem::path ann() const { return saves_dir() / "Ann"; }

    LauncherWorld world;
    FakeFrontend& screen;
    LogCapture& log;
    const std::filesystem::path launcher_dir;

private:
    int saves_ = 0;
    std::filesystem::file_time_type saved_at_ = std::filesystem::file_time_type::clock::now();
};
