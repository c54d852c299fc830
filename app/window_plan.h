// The launcher's windows as data: what the app asks a frontend to build.
// Colours are the toolkit colour names or "#rrggbb" texts; an empty colour
// is the toolkit's default. The font family is always "System".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// An image as 0xAARRGGBB pixels, row by row from the top.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
    friend bool operator==(const Pixels&, const Pixels&) = default;
};

// Where a widget goes in its parent (see app/placement.h for the rules).
struct Placement {
    enum class Kind {
        stacked,         // top to bottom, centred, `padding` above and below
        stacked_bottom,  // the same from the bottom of the free area
        placed,          // centre at the fraction (x, y) of the parent, natural size
        placed_sized,    // the same, sized (width, height) as fractions of the parent
        left_middle_at,  // the midpoint of its left edge at the pixel (x, y)
    };
    Kind kind = Kind::stacked;
    int padding = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    static Placement stack(int padding = 0) { return {Kind::stacked, padding}; }
    static Placement stack_bottom(int padding = 0) { return {Kind::stacked_bottom, padding}; }
    static Placement at(double x, double y) { return {Kind::placed, 0, x, y}; }
    static Placement sized(double x, double y, double width, double height) {
        return {Kind::placed_sized, 0, x, y, width, height};
    }
    static Placement left_middle(int x, int y) {
        return {Kind::left_middle_at, 0, 1.0 * x, 1.0 * y};
    }
};

struct WidgetPlan {
    enum class Kind { label, image, frame, button, box, field, check_box, progress_bar };
    Kind kind = Kind::label;
    std::string name;  // the widget's object name
    // Index of an earlier widget of the same window that is its parent;
    // -1 is the window itself.
    int parent = -1;
    std::string text;  // a box's current text, a field's content
    std::string foreground;
    std::string background;
    // Paints the toolkit's default background behind a widget that has no
    // background colour of its own, instead of showing what lies beneath.
    bool opaque = false;
    // Absent: the toolkit's default font. 0: the "System" family at the
    // toolkit's default size. Otherwise the "System" family at this size.
    std::optional<int> font_points;
    Placement place;
    // A size of its own instead of the natural one.
    std::optional<Size> fixed_size;
    std::optional<int> fixed_width;
    // A button as wide as its text (plus the toolkit's margins) rather than
    // the toolkit's minimum button width.
    bool width_of_text = false;
    // A label whose text is wider than this many pixels shows it shortened
    // in the middle, the whole text as its tooltip.
    std::optional<int> elide_to_width;
    std::vector<std::string> choices;  // a box's choices
    Pixels image;                      // an image's pixels
    std::function<void()> on_click;    // a button's action
    // A box's: the user changed its text, by typing or by picking a choice;
    // called once the box holds the new text.
    std::function<void()> on_change;
};

struct WindowPlan {
    enum class Kind { loading, menu, toast, dialog, download };
    Kind kind = Kind::dialog;
    std::string name;  // the window's object name
    std::string title;
    // Top-left corner on the screen (frame included) and size.
    Rect geometry;
    bool frameless = false;
    bool stays_on_top = false;
    bool resizable = false;
    bool takes_focus = true;
    std::string background;
    // The close button's action; empty closes only this window.
    std::function<void()> on_close;
    std::vector<WidgetPlan> widgets;
};

}  // namespace app
