/*
 * Turns placement rules and measured natural sizes into widget rectangles, and centres windows on
 * the screen. lay_out walks the items in order and keeps a free vertical band of the parent, from
 * top to bottom, which items stacked from the top and from the bottom both take strips from.
 * Placed items are worked out from fractions of the parent's size, or from pixels, and leave the
 * band alone. stacked_size adds up what the stacked items need, so a parent can be sized before it
 * is laid out.
 */
#include "app/placement.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// Integer division by two rounding down, also for negative numbers.
int floor_half(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

bool is_stacked(const Placement& place) {
    return place.kind == Placement::Kind::stacked || place.kind == Placement::Kind::stacked_bottom;
}

}  // namespace

std::vector<Rect> lay_out(const std::vector<LayoutItem>& items, const Rect& parent) {
    // Hidden items are skipped and keep the default-constructed Rect.
    std::vector<Rect> rects(items.size());
    int top = parent.y;
    int bottom = parent.y + parent.height;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const LayoutItem& item = items[index];
        if (item.hidden) {
            continue;
        }
        const Placement& place = item.place;
        // A negative measured size counts as zero here.
        const Size natural{std::max(item.natural.width, 0), std::max(item.natural.height, 0)};
        switch (place.kind) {
            case Placement::Kind::stacked:
            case Placement::Kind::stacked_bottom: {
                // Once the band is used up, free_height is 0. For example, with height 30, padding
                // 10 and only 15 pixels free, parcel is 15, height is clamp(-5) = 0, and y is top
                // + 10.
                const int free_height = std::max(bottom - top, 0);
                const int parcel = std::min(natural.height + 2 * place.padding, free_height);
                // With 45 pixels free instead, parcel = min(50, 45) = 45, and height is clamped to
                // 45 - 20 = 25 of the natural 30.
                const int height = std::clamp(parcel - 2 * place.padding, 0, natural.height);
                const int width = std::min(natural.width, parent.width);
                // Integer division truncates, so when the spare width is odd, the extra pixel ends
                // up on the right.
                const int x = parent.x + (parent.width - width) / 2;
                int y = 0;
                if (place.kind == Placement::Kind::stacked) {
                    y = top + std::min(place.padding, parcel);
                    top += parcel;
                } else {
                    bottom -= parcel;
                    // The padding is measured from the top of the strip taken off the bottom, so
                    // the widget sits in the same spot within its strip as a top-stacked one
                    // would.
                    y = bottom + std::min(place.padding, parcel);
                }
                rects[index] = Rect{x, y, width, height};
                break;
            }
            case Placement::Kind::placed:
            case Placement::Kind::placed_sized: {
                Size size = natural;
                if (place.kind == Placement::Kind::placed_sized) {
                    // Fractions of the parent, rounded: 0.4 of 800 is 320 pixels.
                    size = Size{static_cast<int>(std::lround(place.width * parent.width)),
                                static_cast<int>(std::lround(place.height * parent.height))};
                }
                const auto centre_x = static_cast<int>(std::lround(place.x * parent.width));
                const auto centre_y = static_cast<int>(std::lround(place.y * parent.height));
                // The widget's centre goes on the rounded point, and half a width is truncated: a
                // width of 321 starts 160 pixels left of the centre.
                rects[index] = Rect{parent.x + centre_x - size.width / 2,
                                    parent.y + centre_y - size.height / 2, size.width, size.height};
                break;
            }
            case Placement::Kind::left_middle_at: {
                // Unlike the placed kinds, x and y here are pixel offsets, not fractions.
                const auto x = static_cast<int>(std::lround(place.x));
                const auto y = static_cast<int>(std::lround(place.y));
                rects[index] = Rect{parent.x + x, parent.y + y - natural.height / 2, natural.width,
                                    natural.height};
                break;
            }
        }
    }
    return rects;
}

Size stacked_size(const std::vector<LayoutItem>& items) {
    Size size;
    for (const LayoutItem& item : items) {
        if (item.hidden || !is_stacked(item.place)) {
            continue;
        }
        size.width = std::max(size.width, item.natural.width);
        // Padding is added twice, above and below, to match lay_out; widths below zero never win
        // because size starts at zero.
        size.height += std::max(item.natural.height, 0) + 2 * item.place.padding;
    }
    return size;
}

Point centred_on_screen(Size screen, Size window) {
    // Each half rounds down, so on an 801-wide screen an 800-wide window gets 400 - 400 = 0.
    return Point{floor_half(screen.width) - floor_half(window.width),
                 floor_half(screen.height) - floor_half(window.height)};
}

Rect centred_rect(Size screen, Size window) {
    const Point corner = centred_on_screen(screen, window);
    return Rect{corner.x, corner.y, window.width, window.height};
}

}  // namespace app
