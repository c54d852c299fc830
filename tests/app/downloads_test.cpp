// The download windows' states on the fake frontend, against a local HTTPS
// server: each window knows its own install and whether it failed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/dialogs.h"
#include "app/downloads.h"
#include "app/launcher.h"
#include "core/install/install_settings.h"
#include "tests/app/app_world.h"
#include "tests/fixtures/no_threads.h"
#include "tests/fixtures/release_server.h"

namespace fs = std::filesystem;

namespace {

// Every test in the suite shares one ReleaseServer, made before the first test and deleted after
// the last.
class Downloads : public AppWorld {
protected:
    static void SetUpTestSuite() { server = new ReleaseServer; }
    static void TearDownTestSuite() { delete server; }

    // The launcher forgets its install settings with every other value
    // between tests: each test gives it the local server's again.
    void SetUp() override {
        app::use_install_settings(server->settings());
        // An ASSERT in SetUp stops the test before its body when the main window cannot open.
        ASSERT_TRUE(open_main_window());
    }

    // Opens the new-version dialog, types the name and the tag and clicks
    // Install; returns the download window it opened.
    app::WindowId install(std::string_view name, std::string_view tag) {
        app::new_version();
        // Not checked: new_version is relied on to open the dialog, and the newest one is taken in
        // case an earlier one is still open.
        const app::WindowId dialog = *screen.newest_window("win_newversion");
        screen.type({dialog, "Entry_winnewversion_name"}, name);
        screen.type({dialog, "combobox_winnewversion_version"}, tag);
        screen.click({dialog, "button_winnewversion_install"});
        // No download window means the dialog refused the input; 0 stands for none, as fake window
        // ids start at 1.
        const auto window = screen.newest_window("win_download");
        return window ? *window : 0;
    }

    // Hands the worker's reports to the "GUI thread" until `done`.
    template <typename Done>
    bool pump_until(Done done) {
        // A worker that never reports fails the wait after 30 s instead of hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // The loop sleeps only when nothing was posted, so a run of reports is handed over
            // without delay.
            if (screen.run_posted() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return true;
    }

    static ReleaseServer* server;
};

ReleaseServer* Downloads::server = nullptr;

TEST_F(Downloads, TheWindowOpensCentredWithItsBarAndAFirstTitle) {
    const app::WindowId window = install("Mine", "v1.08");
    ASSERT_NE(window, 0);
    EXPECT_TRUE(screen.open_windows("win_newversion").empty());
    const FakeFrontend::Window& shown = screen.window(window);
    // 0% because no report has been run yet.
    EXPECT_EQ(shown.title, "Chargement 0%");
    // Centred on the fake's 800x600 screen: (800 - 500) / 2 = 150 and (600 - 100) / 2 = 250.
    EXPECT_EQ(shown.plan.geometry, (app::Rect{150, 250, 500, 100}));
    EXPECT_FALSE(shown.plan.resizable);
    ASSERT_TRUE(
        pump_until([&] { return !screen.window(window).open && !app::install_in_progress(); }));
    EXPECT_EQ(read_file(versions_dir() / "Mine" / "UNDERTALE.exe"), "the game");
    EXPECT_TRUE(logged("Fini"));
}

TEST_F(Downloads, ClosingAFailureWindowClosesOnlyItWhileAnotherInstallRuns) {
    const app::WindowId failed = install("Broken one", "broken");
    ASSERT_NE(failed, 0);
    ASSERT_TRUE(pump_until([&] { return screen.window(failed).title == "Chargement échoué"; }));
    // The failure title can show before the install is over; both waits leave no install running
    // when the second one starts.
    ASSERT_TRUE(pump_until([&] { return !app::install_in_progress(); }));
    EXPECT_NE(screen.widget({failed, "label_windownload_failure"}), nullptr);

    const app::WindowId second = install("Mine", "v1.08");
    ASSERT_NE(second, 0);
    // Runs the failed window's own close handler while the second install is still going.
    screen.press_close(failed);
    EXPECT_FALSE(screen.window(failed).open);
    EXPECT_FALSE(screen.quit_called);
    EXPECT_FALSE(logged("Fermeture en cours.."));
    EXPECT_FALSE(logged("install cancelled"));

    ASSERT_TRUE(pump_until([&] { return !app::install_in_progress(); }));
    // pump_until stops once the install is over; reports posted by then and not yet run are run
    // here, before the checks.
    screen.run_posted();
    EXPECT_EQ(read_file(versions_dir() / "Mine" / "UNDERTALE.exe"), "the game");
    EXPECT_FALSE(screen.window(second).open);
    EXPECT_TRUE(screen.window(app::launcher().win_menu).open);
}

TEST_F(Downloads, ClosingARunningWindowQuitsAndStopsItsInstall) {
    // A transfer that never ends by itself: only the stop can end it.
    const app::WindowId window = install("Mine", "stall");
    ASSERT_NE(window, 0);
    // A changed title shows the transfer has started before the window is closed.
    ASSERT_TRUE(pump_until([&] { return screen.window(window).title != "Chargement 0%"; }));
    screen.press_close(window);
    EXPECT_TRUE(screen.quit_called);
    EXPECT_TRUE(logged("Fermeture en cours.."));
    // Checked with no pumping: the close itself ends the install.
    EXPECT_FALSE(app::install_in_progress());
    EXPECT_TRUE(logged("install cancelled"));
    EXPECT_FALSE(fs::exists(versions_dir() / "Mine"));
}

TEST_F(Downloads, AnInstallWithoutAThreadFailsInItsWindowAndTheLauncherRunsOn) {
    // The lambda gives a code instead of expectations: 0 when all held, 1 with no window, 2 for a
    // wrong state, 3 when the close quit or left the window open; no_thread_limit means threads
    // could not be kept from starting.
    const int code = run_where_no_thread_starts([&] {
        const app::WindowId window = install("Mine", "v1.08");
        if (window == 0) {
            return 1;
        }
        const FakeFrontend::Window& shown = screen.window(window);
        const bool failure_shown = shown.open && shown.title == "Chargement échoué" &&
                                   screen.widget({window, "label_windownload_failure"}) != nullptr;
        const bool runs_on = !app::install_in_progress() && !screen.quit_called &&
                             screen.window(app::launcher().win_menu).open;
        if (!failure_shown || !runs_on || !logged("install failed: no thread for the install")) {
            return 2;
        }
        // Its close button now closes only that window.
        screen.press_close(window);
        return !screen.window(window).open && !screen.quit_called ? 0 : 3;
    });
    if (code == no_thread_limit) {
        GTEST_SKIP() << "cannot keep threads from starting here";
    }
    EXPECT_EQ(code, 0);
}

TEST_F(Downloads, ARefusedNameKeepsTheDialogOpenAndOpensNoWindow) {
    // The name "a/b" is refused, so no download window opens and install gives 0.
    EXPECT_EQ(install("a/b", "v1.08"), 0);
    EXPECT_EQ(screen.open_windows("win_newversion").size(), 1u);
    EXPECT_TRUE(logged("install failed: "));
}

}  // namespace
