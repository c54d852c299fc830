// The placement terms as arithmetic: rectangles from natural sizes.
#include <gtest/gtest.h>

#include "app/placement.h"

namespace {

using app::LayoutItem;
using app::Placement;
using app::Rect;

// Each stack(p) item takes p above and p below its height, centred across the parent. Top items go
// down from y 0: item 0 at 10 takes 10+20+10, so item 1 starts at 40 and ends at 70, where item 3
// starts. Bottom items go up from 300: item 2 takes 5+10+5, so the last item ends at 280 and
// starts at 264.
TEST(Placement, StackedItemsShareTheFreeAreaFromTopAndBottomInTheOrderGiven) {
    const std::vector<LayoutItem> items = {
        {Placement::stack(10), {50, 20}},
        {Placement::stack(), {80, 30}},
        {Placement::stack_bottom(5), {60, 10}},
        {Placement::stack(), {40, 10}},
        // Wider than the parent: narrowed to it, above the earlier bottom strip.
        {Placement::stack_bottom(), {300, 16}},
    };
    const auto rects = app::lay_out(items, Rect{0, 0, 200, 300});
    EXPECT_EQ(rects[0], (Rect{75, 10, 50, 20}));
    EXPECT_EQ(rects[1], (Rect{60, 40, 80, 30}));
    EXPECT_EQ(rects[2], (Rect{70, 285, 60, 10}));
    EXPECT_EQ(rects[3], (Rect{80, 70, 40, 10}));
    EXPECT_EQ(rects[4], (Rect{0, 264, 200, 16}));
    // Natural sizes are used, not the narrowed ones: the width is the widest, 300, and the height
    // is 40+30+20+10+16 = 116.
    EXPECT_EQ(app::stacked_size(items), (app::Size{300, 116}));
}

TEST(Placement, PlacedItemsFollowTheirParentsSize) {
    const std::vector<LayoutItem> items = {
        {Placement::sized(0.25, 0.5, 0.4, 0.65), {0, 0}},
        {Placement::at(0.5, 0.9), {30, 10}},
        {Placement::stack(), {100, 20}},
    };
    auto rects = app::lay_out(items, Rect{0, 0, 800, 500});
    // For sized, the width and height are fractions of the parent (0.4*800 = 320, 0.65*500 = 325),
    // centred on the fractional point (200, 250): 250-162.5 = 87.5 comes out as 88. Placed items
    // take no stack room, so the stacked item still starts at y 0.
    EXPECT_EQ(rects[0], (Rect{40, 88, 320, 325}));
    EXPECT_EQ(rects[1], (Rect{385, 445, 30, 10}));
    EXPECT_EQ(rects[2], (Rect{350, 0, 100, 20}));
    rects = app::lay_out(items, Rect{0, 0, 1000, 600});
    EXPECT_EQ(rects[0], (Rect{50, 105, 400, 390}));
    EXPECT_EQ(rects[1], (Rect{485, 535, 30, 10}));
    EXPECT_EQ(rects[2], (Rect{450, 0, 100, 20}));
}

TEST(Placement, StackedItemsGetWhatIsLeftWhenTheParentIsFull) {
    const std::vector<LayoutItem> items = {
        {Placement::stack(10), {20, 30}},
        {Placement::stack(10), {20, 30}},
        {Placement::stack_bottom(), {20, 30}},
    };
    const auto rects = app::lay_out(items, Rect{0, 0, 40, 60});
    EXPECT_EQ(rects[0], (Rect{10, 10, 20, 30}));
    // Ten pixels left: all padding, no room for the widget itself.
    EXPECT_EQ(rects[1], (Rect{10, 60, 20, 0}));
    EXPECT_EQ(rects[2], (Rect{10, 60, 20, 0}));
}

TEST(Placement, HiddenItemsTakeNoRoomAndTheLeftMiddleRuleCentresOnItsPoint) {
    const std::vector<LayoutItem> items = {
        {Placement::stack(), {20, 30}, true},
        {Placement::stack(), {20, 10}},
        {Placement::left_middle(15, 35), {120, 31}},
    };
    const auto rects = app::lay_out(items, Rect{0, 0, 600, 150});
    EXPECT_EQ(rects[1], (Rect{290, 0, 20, 10}));
    // The hidden item, flagged by the third field, is skipped, so the next item starts at 0. The
    // left_middle y is 35-15.5 = 19.5, which comes out as 20.
    EXPECT_EQ(rects[2], (Rect{15, 20, 120, 31}));
}

TEST(Placement, CentredWindowsDropTheHalfPixel) {
    EXPECT_EQ(app::centred_on_screen({800, 600}, {400, 200}), (app::Point{200, 200}));
    EXPECT_EQ(app::centred_on_screen({800, 600}, {800, 500}), (app::Point{0, 50}));
    EXPECT_EQ(app::centred_on_screen({801, 600}, {800, 500}), (app::Point{0, 50}));
    EXPECT_EQ(app::centred_on_screen({801, 601}, {401, 251}), (app::Point{200, 175}));
    // Offsets are halved in integers toward zero: 1/2 gives 0, and a screen smaller than the
    // window gives negative offsets, with -101/2 giving -50.
    EXPECT_EQ(app::centred_on_screen({300, 200}, {401, 251}), (app::Point{-50, -25}));
}

}  // namespace
