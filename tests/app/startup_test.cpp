// The start-up sequence and the main window's table on the fake frontend.
#include <gtest/gtest.h>

#include "app/dialogs.h"
#include "app/launcher.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "tests/app/app_world.h"

namespace fs = std::filesystem;

namespace {

using Start = AppWorld;

// Each pixel is opaque and holds its own x (mod 256) in the red byte and its y (mod 256) in the
// green byte. Every shrunk pixel thus shows which source pixel it came from.
app::Pixels position_image(int width, int height) {
    app::Pixels image{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.argb.push_back(0xff000000u | static_cast<std::uint32_t>(x % 256) << 16 |
                                 static_cast<std::uint32_t>(y % 256) << 8);
        }
    }
    return image;
}

// The shrunk size is the source size divided by four and rounded up: 13 keeps columns 0, 4, 8 and
// 12, giving 4; 11 keeps 0, 4 and 8, giving 3; 1 keeps its only pixel.
TEST(ShrinkByFour, KeepsTheFirstPixelAndEveryFourthAfterIt) {
    const struct {
        app::Size size;
        app::Size shrunk;
    } rows[] = {
        {{800, 400}, {200, 100}},  // a multiple of four
        {{13, 9}, {4, 3}},         // one more
        {{11, 7}, {3, 2}},         // one less
        {{1, 1}, {1, 1}},          // one pixel
    };
    for (const auto& row : rows) {
        const app::Pixels source = position_image(row.size.width, row.size.height);
        const app::Pixels result = app::shrink_by_four(source);
        ASSERT_EQ(result.width, row.shrunk.width);
        ASSERT_EQ(result.height, row.shrunk.height);
        for (int y = 0; y < result.height; ++y) {
            for (int x = 0; x < result.width; ++x) {
                // Pixel (x, y) of the result must be source pixel (4x, 4y), read in the source's
                // row width.
                EXPECT_EQ(result.argb[static_cast<std::size_t>(y * result.width + x)],
                          source.argb[static_cast<std::size_t>(4 * y * row.size.width + 4 * x)]);
            }
        }
    }
}

TEST_F(Start, TheSplashIsABlackBorderlessWindowCentredWithTheImageAtAQuarter) {
    ASSERT_TRUE(start_up());
    // The check's own lines (pinned in the verification tests), then its end.
    const auto lines = log_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "verification...");
    EXPECT_EQ(lines.back(), "end of verification");
    // The start-up leaves no history file behind in the launcher folder.
    EXPECT_FALSE(fs::exists(launcher_dir / "history"));
    EXPECT_EQ(app::launcher().screen_width, 800);
    EXPECT_EQ(app::launcher().screen_height, 600);
    const auto splash = screen.newest_window("win_loading");
    ASSERT_TRUE(splash);
    const FakeFrontend::Window& window = screen.window(*splash);
    EXPECT_EQ(window.title, "load");
    EXPECT_TRUE(window.plan.frameless);
    EXPECT_EQ(window.plan.background, "black");
    // The 400x200 splash is centred on the 800x600 screen: (800-400)/2 = 200 and (600-200)/2 =
    // 200.
    EXPECT_EQ(window.plan.geometry, (app::Rect{200, 200, 400, 200}));
    ASSERT_EQ(window.widgets.size(), 1u);
    EXPECT_EQ(window.widgets[0].plan.kind, app::WidgetPlan::Kind::image);
    EXPECT_EQ(window.widgets[0].plan.image.width, 2);
    EXPECT_EQ(window.widgets[0].plan.image.height, 1);
    // One 5000 ms timer is pending; firing it replaces the splash with the main window.
    EXPECT_EQ(screen.pending_timers(5000), 1);
}

TEST_F(Start, ASplashImageThatCannotBeReadEndsTheStartUpAfterTheCheck) {
    for (const bool as_folder : {false, true}) {
        SCOPED_TRACE(as_folder ? "a folder in its place" : "bytes that are no PNG");
        fs::remove_all(launcher_dir / "loading.png");
        if (as_folder) {
            fs::create_directory(launcher_dir / "loading.png");
        } else {
            write_file(launcher_dir / "loading.png", "GIF89a not a png");
        }
        log.clear();
        // Start-up fails once the check has finished: the check's last line is logged, the save
        // store exists, and no splash is open.
        EXPECT_FALSE(start_up());
        EXPECT_EQ(log_lines().back(), "end of verification");
        EXPECT_TRUE(fs::is_directory(saves_dir()));
        EXPECT_TRUE(screen.open_windows("win_loading").empty());
        // The launcher state is reset so that the second case starts fresh.
        app::reset_launcher();
    }
}

TEST_F(Start, AfterFiveSecondsTheMainWindowReplacesTheSplashAndTheFirstPassRuns) {
    ASSERT_TRUE(start_up());
    screen.fire_timers(5000);
    EXPECT_TRUE(screen.open_windows("win_loading").empty());
    ASSERT_EQ(screen.open_windows("win_menu").size(), 1u);
    EXPECT_EQ(app::launcher().passes, 1);
    // The first pass has scheduled the next one on the 700 ms period.
    EXPECT_EQ(screen.pending_timers(700), 1);
}

TEST_F(Start, TheMainWindowIsCentredResizableAndItsCloseButtonQuits) {
    ASSERT_TRUE(open_main_window());
    const FakeFrontend::Window& window = screen.window(app::launcher().win_menu);
    EXPECT_EQ(window.title, "Fennowick BETA 2");
    // The 800x500 window is centred on the 800x600 screen, giving x 0 and y (600-500)/2 = 50.
    EXPECT_EQ(window.plan.geometry, (app::Rect{0, 50, 800, 500}));
    EXPECT_TRUE(window.plan.resizable);
    EXPECT_EQ(window.plan.background, "#000000");

    // Even while a dialog is open, every window goes.
    app::new_save();
    log.clear();
    // Pressing close with the new-save dialog open logs only the closing line and quits. It closes
    // the dialog too, clears the poll timer handle and leaves no poll pending.
    screen.press_close(app::launcher().win_menu);
    EXPECT_TRUE(screen.quit_called);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"Fermeture en cours.."});
    EXPECT_TRUE(screen.open_windows("win_newsave").empty());
    EXPECT_EQ(app::launcher().poll_timer, 0);
    EXPECT_EQ(screen.pending_timers(700), 0);
}

}  // namespace
