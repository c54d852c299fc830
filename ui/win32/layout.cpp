// Places and z-order of the widgets in their containers. The app's layout
// rules (app::lay_out) run in device pixels: the plans' paddings, pixel
// places and fixed sizes are scaled to the window's DPI first, fractions
// stay as they are.
#include <vector>

#include "app/placement.h"
#include "ui/win32/widgets.h"

namespace ui::win32 {

namespace {

app::Placement at_device_pixels(app::Placement place, Scale scale) {
    place.padding = scale.to_device(place.padding);
    if (place.kind == app::Placement::Kind::left_middle_at) {
        place.x = scale.to_device(static_cast<int>(place.x));
        place.y = scale.to_device(static_cast<int>(place.y));
    }
    return place;
}

// A frame with no widgets of its own is a backdrop: it goes beneath its
// siblings, so it never hides the widgets stacked over it.
bool is_backdrop(const Widget& widget) {
    return widget.kind == app::WidgetPlan::Kind::frame && widget.as_container != nullptr &&
           widget.as_container->children.empty();
}

}  // namespace

void lay_out(Container& container) {
    if (container.children.empty()) {
        return;
    }
    const Scale scale = container.window->scale;
    RECT client;
    ::GetClientRect(container.hwnd, &client);
    std::vector<app::LayoutItem> items;
    items.reserve(container.children.size());
    for (const Widget* child : container.children) {
        items.push_back(
            app::LayoutItem{at_device_pixels(child->place, scale), child->natural, false});
    }
    const std::vector<app::Rect> rects = app::lay_out(
        items, app::Rect{0, 0, client.right - client.left, client.bottom - client.top});
    for (std::size_t index = 0; index < container.children.size(); ++index) {
        const Widget& child = *container.children[index];
        const app::Rect& at = rects[index];
        ::SetWindowPos(child.hwnd, nullptr, at.x, at.y, at.width, at.height + box_list_extra(child),
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void refresh_natural_size(Widget& widget) {
    const app::Size before = widget.natural;
    measure(widget);
    if (widget.natural != before && widget.parent != nullptr) {
        lay_out(*widget.parent);
    }
}

// The z-order of a container's children is their creation order from the
// top, which is the order Tab follows, frames with widgets of their own
// included; backdrops lie beneath.
void place_in_z_order(Container& parent, Widget& widget) {
    HWND after = HWND_TOP;
    for (const Widget* sibling : parent.children) {
        if (!is_backdrop(*sibling)) {
            after = sibling->hwnd;
        }
    }
    ::SetWindowPos(widget.hwnd, after, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void lower_backdrops(const Window& window) {
    // Later backdrops over earlier ones.
    for (auto widget = window.widgets.rbegin(); widget != window.widgets.rend(); ++widget) {
        if (is_backdrop(**widget)) {
            ::SetWindowPos((*widget)->hwnd, HWND_BOTTOM, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
        }
    }
}

void scale_again(Window& window) {
    for (const auto& widget : window.widgets) {
        apply_font(*widget);
        measure(*widget);
    }
    // Outer containers first: a frame's own size comes from its parent.
    lay_out(window);
    for (const auto& widget : window.widgets) {
        if (widget->as_container != nullptr) {
            lay_out(*widget->as_container);
        }
    }
    ::InvalidateRect(window.hwnd, nullptr, TRUE);
}

}  // namespace ui::win32
