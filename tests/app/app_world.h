// A world of its own for the launcher's logic: a temporary launcher folder
// that is the working directory, a Wine prefix holding the live save
// folder, a splash image, and the fake frontend the logic draws on.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/frontend.h"
#include "tests/app/fake_frontend.h"
#include "tests/fixtures/test_support.h"

class AppWorld : public ::testing::Test {
protected:
    AppWorld();
    ~AppWorld() override;

    std::filesystem::path saves_dir() const { return launcher_dir / "saves"; }
    std::filesystem::path versions_dir() const { return launcher_dir / "versions"; }
    // The live save folder, as the launcher resolves it for this process.
    std::filesystem::path live_dir() const;

    // The start-up sequence without the event loop.
    bool start_up();
    // start_up, then the main window at once instead of after the splash,
    // with the periodic schedule stopped so that the test runs each pass
    // itself with run_pass().
    bool open_main_window();
    // One poll pass, with the periodic schedule stopped afterwards.
    void run_pass();

    // A widget of the main window; its current text.
    FakeFrontend::Widget& menu(std::string_view name);
    std::string menu_text(std::string_view name) { return menu(name).text; }
    void type_in_menu(std::string_view name, std::string_view text);

    std::vector<std::string> log_lines() const { return log.lines(); }
    bool logged(std::string_view start, std::string_view inside = {}) const;
    long count_lines(std::string_view line) const;

    TempDir temp;
    std::filesystem::path launcher_dir;
    FakeFrontend screen;
    LogCapture log;

private:
    std::filesystem::path previous_dir_;
    std::string previous_prefix_;
    bool had_prefix_ = false;
};
