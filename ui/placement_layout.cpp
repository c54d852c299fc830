/*
 * Adapts Qt widgets to the placement rules of app/placement.h. One PlacementLayout per parent
 * widget keeps each widget's layout item with its app::Placement, turns them into app::LayoutItems
 * and lets app::stacked_size and app::lay_out compute the size hint and the rectangles.
 * setGeometry applies the rectangle at each widget's index and skips widgets hidden on purpose.
 * place is the entry point; the widget's parent must be set first and must carry no layout of
 * another kind.
 */
#include "ui/placement_layout.h"

#include <QLayout>
#include <QWidget>
#include <QWidgetItem>
#include <algorithm>
#include <memory>
#include <vector>

#include "app/placement.h"

namespace ui {

namespace {

// Each entry's index in placed_ is also its index in items() and in the rectangles lay_out
// returns.
struct Placed {
    std::unique_ptr<QLayoutItem> item;
    app::Placement placement;
};

app::Size natural_size(const QWidget* widget) {
    QSize size = widget->sizeHint();
    // Negative parts of an invalid size hint become zero before the minimum and maximum apply, so
    // a fixed-size widget keeps exactly its size.
    size = QSize(std::max(size.width(), 0), std::max(size.height(), 0));
    size = size.expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize());
    return app::Size{size.width(), size.height()};
}

bool hidden_on_purpose(const QWidget* widget) {
    return widget->testAttribute(Qt::WA_WState_Hidden) &&
           widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// Qt's layout machinery already calls setGeometry on every resize of the
// parent and after any child's size hint changes; this layout only hands
// the natural sizes to the placement rules and applies their rectangles.
class PlacementLayout final : public QLayout {
public:
    explicit PlacementLayout(QWidget* parent) : QLayout(parent) {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(0);
        setSizeConstraint(QLayout::SetNoConstraint);
    }
    ~PlacementLayout() override = default;

    void add(QWidget* widget, const app::Placement& placement) {
        addChildWidget(widget);
        placed_.push_back(Placed{std::make_unique<QWidgetItem>(widget), placement});
        invalidate();
    }

    void addItem(QLayoutItem* item) override {
        // Items added through the generic QLayout interface get a default app::Placement.
        placed_.push_back(Placed{std::unique_ptr<QLayoutItem>(item), app::Placement{}});
        invalidate();
    }
    int count() const override { return static_cast<int>(placed_.size()); }
    QLayoutItem* itemAt(int index) const override {
        if (index < 0 || index >= count()) {
            return nullptr;
        }
        return placed_[static_cast<std::size_t>(index)].item.get();
    }
    QLayoutItem* takeAt(int index) override {
        if (index < 0 || index >= count()) {
            return nullptr;
        }
        auto position = placed_.begin() + index;
        QLayoutItem* item = position->item.release();
        placed_.erase(position);
        return item;
    }

    QSize minimumSize() const override { return QSize(0, 0); }
    QSize sizeHint() const override {
        // The hint comes from app::stacked_size over the same items that lay_out receives.
        const app::Size size = app::stacked_size(items());
        return QSize(size.width, size.height);
    }
    Qt::Orientations expandingDirections() const override { return {}; }

    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const std::vector<app::Rect> rects =
            app::lay_out(items(), app::Rect{rect.x(), rect.y(), rect.width(), rect.height()});
        for (std::size_t index = 0; index < placed_.size(); ++index) {
            QWidget* widget = placed_[index].item->widget();
            // Widgets hidden on purpose, or items with no widget, keep their geometry untouched.
            if (widget == nullptr || hidden_on_purpose(widget)) {
                continue;
            }
            const app::Rect& at = rects[index];
            widget->setGeometry(at.x, at.y, at.width, at.height);
        }
    }

private:
    std::vector<app::LayoutItem> items() const {
        std::vector<app::LayoutItem> items;
        items.reserve(placed_.size());
        for (const Placed& placed : placed_) {
            const QWidget* widget = placed.item->widget();
            if (widget == nullptr || hidden_on_purpose(widget)) {
                // Hidden widgets still get an entry, with an empty size and the flag set, so the
                // indices stay aligned with placed_.
                items.push_back(app::LayoutItem{placed.placement, {}, true});
            } else {
                items.push_back(app::LayoutItem{placed.placement, natural_size(widget), false});
            }
        }
        return items;
    }

    std::vector<Placed> placed_;
};

PlacementLayout* placement_layout_of(QWidget* parent) {
    // Later placements in the same parent reuse this layout; otherwise the QLayout(parent)
    // constructor installs a new one on the parent.
    if (auto* existing = dynamic_cast<PlacementLayout*>(parent->layout())) {
        return existing;
    }
    Q_ASSERT_X(parent->layout() == nullptr, "placement", "the parent has a layout of another kind");
    return new PlacementLayout(parent);
}

}  // namespace

void place(QWidget* widget, const app::Placement& placement) {
    QWidget* parent = widget->parentWidget();
    // The layout is looked up on the parent, so the widget must have one before the call.
    Q_ASSERT_X(parent != nullptr, "placement", "the widget needs a parent first");
    placement_layout_of(parent)->add(widget, placement);
}

}  // namespace ui
