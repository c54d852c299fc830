// The placement terms every window of the launcher is built with, as
// arithmetic on rectangles: the frontend measures each widget's natural
// size, and these rules say where it goes.
//
// - stacked: laid out top to bottom in the parent in the order given, each
//   centred horizontally at its natural size (narrowed to the parent's
//   width if wider), with `padding` pixels above and below.
// - stacked against the bottom edge: the same, taking the lowest free strip
//   instead. Both kinds share one free area, in the order given, so neither
//   covers a strip the other has taken.
// - placed at (x, y): the widget's centre sits at the fraction (x, y) of the
//   parent's size, at its natural size or, when sized, at the fraction
//   (width, height) of the parent's size. Placed widgets take no part in
//   stacking.
// - left middle at (x, y): the midpoint of the widget's left edge sits at
//   that pixel of the parent.
//
// Where widgets overlap, the one given later is drawn over the earlier one.
#pragma once

#include <vector>

#include "app/window_plan.h"

namespace app {

struct LayoutItem {
    Placement place;
    Size natural;
    bool hidden = false;  // hidden on purpose: takes no room
};

// The rectangle of every item, in the parent's coordinates offset by
// `parent`'s corner. Hidden items get an empty rectangle.
std::vector<Rect> lay_out(const std::vector<LayoutItem>& items, const Rect& parent);

// The size the stacked items need: the widest one, and the heights with
// their padding added up.
Size stacked_size(const std::vector<LayoutItem>& items);

// Where a window W×H centred on a screen goes: (screen_width div 2 − W/2,
// screen_height div 2 − H/2), div rounding down, so on an 801-pixel-wide
// screen an 800-wide window sits at x = 0.
Point centred_on_screen(Size screen, Size window);
Rect centred_rect(Size screen, Size window);

}  // namespace app
