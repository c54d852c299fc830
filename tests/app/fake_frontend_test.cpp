// The fake frontend is strict, so that a widget name typed wrong in the
// launcher's logic cannot pass a test: asking a window for a widget it was
// never given fails, as the real frontends would do nothing at all.
#include "tests/app/fake_frontend.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "app/widget_names.h"

namespace {

app::WindowPlan window_with_a_box() {
    app::WindowPlan plan;
    plan.name = std::string(app::names::win_menu);
    app::WidgetPlan box;
    box.kind = app::WidgetPlan::Kind::box;
    box.name = std::string(app::names::combobox_winmenu_saveslist);
    box.text = "Save";
    plan.widgets.push_back(box);
    return plan;
}

TEST(FakeFrontend, AMistypedWidgetNameFailsTheTest) {
    FakeFrontend screen;
    const app::WindowId window = screen.open_window(window_with_a_box());

    EXPECT_NONFATAL_FAILURE(screen.set_text({window, "combobox_winmenu_savelist"}, "Ann"),
                            "combobox_winmenu_savelist");
    EXPECT_NONFATAL_FAILURE(screen.text({window, "combobox_winmenu_savelist"}),
                            "never had one of that name");
    EXPECT_NONFATAL_FAILURE(screen.set_choices({window, "Combobox_winmenu_saveslist"}, {"Ann"}),
                            "Combobox_winmenu_saveslist");
    EXPECT_NONFATAL_FAILURE(screen.checked({window + 1, app::names::combobox_winmenu_saveslist}),
                            "never opened");
}

TEST(FakeFrontend, TheRightNameAndAClosedWindowPassQuietly) {
    FakeFrontend screen;
    const app::WindowId window = screen.open_window(window_with_a_box());

    screen.set_text({window, app::names::combobox_winmenu_saveslist}, "Ann");
    EXPECT_EQ(screen.text({window, app::names::combobox_winmenu_saveslist}), "Ann");
    screen.close_window(window);
    // A report that arrives after its window has closed is dropped.
    screen.set_text({window, app::names::combobox_winmenu_saveslist}, "Bob");
    EXPECT_EQ(screen.text({window, app::names::combobox_winmenu_saveslist}), "");
}

}  // namespace
