/*
 * Implements stack, stack_against_bottom and place_at with one custom QLayout per parent widget,
 * created at the first placement in that parent and reused after. Each call appends a Placement
 * holding the widget's layout item and its kind. On each geometry pass, setGeometry walks the
 * placements in call order: stacked kinds take strips from the top or the bottom of one shared
 * free area, and placed kinds are centred at fractions of the parent's rectangle. Widgets hidden
 * explicitly are skipped and take no space.
 */
#include "ui/layout.h"

#include <QLayout>
#include <QWidget>
#include <QWidgetItem>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// The two stacked kinds use up the shared free area; the two placed kinds ignore it, and
// placed_sized also takes its size from fractions.
enum class Kind { stacked, stacked_bottom, placed, placed_sized };

// padding is read only for stacked kinds; x, y, width and height only for placed kinds, all as
// fractions of the parent's rectangle.
struct Placement {
    std::unique_ptr<QLayoutItem> item;
    Kind kind = Kind::stacked;
    int padding = 0;
    double x = 0, y = 0, width = 0, height = 0;
};

QSize natural_size(const QWidget* widget) {
    QSize size = widget->sizeHint();
    // An invalid size hint is (-1, -1) in Qt, so negative parts become zero before the minimum and
    // maximum are applied.
    size = QSize(std::max(size.width(), 0), std::max(size.height(), 0));
    return size.expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
}

// Both flags are needed: a widget that is hidden only because its window has not been shown yet
// lacks the explicit flag and keeps its place.
bool hidden_on_purpose(const QWidget* widget) {
    return widget->testAttribute(Qt::WA_WState_Hidden) &&
           widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// Qt's layout machinery already calls setGeometry on every resize of the
// parent and after any child's size hint changes; this layout only supplies
// the placement rules.
class PlacementLayout final : public QLayout {
public:
    explicit PlacementLayout(QWidget* parent) : QLayout(parent) {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(0);
        setSizeConstraint(QLayout::SetNoConstraint);
    }
    ~PlacementLayout() override = default;

    void add(QWidget* widget, Placement placement) {
        addChildWidget(widget);
        placement.item = std::make_unique<QWidgetItem>(widget);
        placements_.push_back(std::move(placement));
        // Invalidating makes the next layout pass include the new placement.
        invalidate();
    }

    // Items added through the generic QLayout interface get a default Placement: stacked with no
    // padding.
    void addItem(QLayoutItem* item) override {
        Placement placement;
        placement.item.reset(item);
        placements_.push_back(std::move(placement));
        invalidate();
    }
    int count() const override { return static_cast<int>(placements_.size()); }
    QLayoutItem* itemAt(int index) const override {
        if (index < 0 || index >= count()) {
            return nullptr;
        }
        return placements_[static_cast<std::size_t>(index)].item.get();
    }
    // Releasing the unique_ptr before erasing hands ownership of the item to the caller, as
    // QLayout::takeAt requires.
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count()) {
            return nullptr;
        }
        auto position = placements_.begin() + index;
        QLayoutItem* item = position->item.release();
        placements_.erase(position);
        return item;
    }

    // A zero minimum lets the parent shrink freely; stacked widgets then get shorter strips.
    QSize minimumSize() const override { return QSize(0, 0); }
    // Only visible stacked widgets count: the width is the widest of them and the height is the
    // sum of each natural height plus twice its padding. For 100x20 with padding 10 and 150x30
    // with padding 0, the hint is 150x70.
    QSize sizeHint() const override {
        int width = 0;
        int height = 0;
        for (const Placement& placement : placements_) {
            QWidget* widget = placement.item->widget();
            if (widget == nullptr || hidden_on_purpose(widget)) {
                continue;
            }
            if (placement.kind == Kind::stacked || placement.kind == Kind::stacked_bottom) {
                const QSize size = natural_size(widget);
                width = std::max(width, size.width());
                height += size.height() + 2 * placement.padding;
            }
        }
        return QSize(width, height);
    }
    Qt::Orientations expandingDirections() const override { return {}; }

    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        int top = rect.top();
        // rect.bottom() is the last pixel row, so bottom is one past it, and bottom - top is the
        // free height.
        int bottom = rect.bottom() + 1;
        for (Placement& placement : placements_) {
            QWidget* widget = placement.item->widget();
            if (widget == nullptr || hidden_on_purpose(widget)) {
                continue;
            }
            const QSize natural = natural_size(widget);
            switch (placement.kind) {
                case Kind::stacked:
                case Kind::stacked_bottom: {
                    const int free_height = std::max(bottom - top, 0);
                    // The strip is the natural height plus both paddings, cut to what is still
                    // free. With natural height 30, padding 10 and 40 pixels free, parcel is 40,
                    // the widget gets height 20 at top + 10, and top moves down by 40; a later
                    // stacked widget then finds no free height and gets height 0.
                    const int parcel =
                        std::min(natural.height() + 2 * placement.padding, free_height);
                    const int height =
                        std::clamp(parcel - 2 * placement.padding, 0, natural.height());
                    const int width = std::min(natural.width(), rect.width());
                    // Centred horizontally; when the spare width is odd, the extra pixel goes to
                    // the right side.
                    const int x = rect.left() + (rect.width() - width) / 2;
                    int y = 0;
                    if (placement.kind == Kind::stacked) {
                        y = top + std::min(placement.padding, parcel);
                        top += parcel;
                    } else {
                        // The strip is taken from the bottom first, so the padding lies above the
                        // widget inside it.
                        bottom -= parcel;
                        y = bottom + std::min(placement.padding, parcel);
                    }
                    widget->setGeometry(x, y, width, height);
                    break;
                }
                case Kind::placed:
                case Kind::placed_sized: {
                    QSize size = natural;
                    if (placement.kind == Kind::placed_sized) {
                        // For example, width 0.4 in an 800-pixel-wide parent gives 320 pixels.
                        size =
                            QSize(static_cast<int>(std::lround(placement.width * rect.width())),
                                  static_cast<int>(std::lround(placement.height * rect.height())));
                    }
                    // The centre is rounded from the fractions and the top-left corner is the
                    // centre minus half the size: x 0.25 in 800 pixels puts the centre at 200, so
                    // a 100-pixel-wide widget starts at 150.
                    const long centre_x = std::lround(placement.x * rect.width());
                    const long centre_y = std::lround(placement.y * rect.height());
                    widget->setGeometry(rect.left() + static_cast<int>(centre_x) - size.width() / 2,
                                        rect.top() + static_cast<int>(centre_y) - size.height() / 2,
                                        size.width(), size.height());
                    break;
                }
            }
        }
    }

private:
    std::vector<Placement> placements_;
};

// A new PlacementLayout is installed on the parent by the QLayout(parent) constructor, so later
// placements in the same parent share it and its free area.
PlacementLayout* placement_layout_of(QWidget* parent) {
    if (auto* existing = dynamic_cast<PlacementLayout*>(parent->layout())) {
        return existing;
    }
    Q_ASSERT_X(parent->layout() == nullptr, "placement", "the parent has a layout of another kind");
    return new PlacementLayout(parent);
}

// The widget must already have its parent, since the layout is looked up on that parent.
void add_placement(QWidget* widget, Placement placement) {
    QWidget* parent = widget->parentWidget();
    Q_ASSERT_X(parent != nullptr, "placement", "the widget needs a parent first");
    placement_layout_of(parent)->add(widget, std::move(placement));
}

}  // namespace

void stack(QWidget* widget, int padding) {
    // The item is left empty here; add fills it with the widget's own layout item.
    add_placement(widget, Placement{.item = {}, .kind = Kind::stacked, .padding = padding});
}

void stack_against_bottom(QWidget* widget, int padding) {
    add_placement(widget, Placement{.item = {}, .kind = Kind::stacked_bottom, .padding = padding});
}

void place_at(QWidget* widget, double x, double y) {
    add_placement(widget, Placement{.item = {}, .kind = Kind::placed, .x = x, .y = y});
}

void place_at(QWidget* widget, double x, double y, double width, double height) {
    add_placement(widget, Placement{.item = {},
                                    .kind = Kind::placed_sized,
                                    .x = x,
                                    .y = y,
                                    .width = width,
                                    .height = height});
}
