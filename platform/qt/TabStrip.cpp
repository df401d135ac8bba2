// Flat tabs laid out in rows, left to right, wrapping at the strip's width.
#include "platform/qt/TabStrip.h"

#include "platform/qt/Child.h"
#include "platform/qt/QtText.h"

#include <QButtonGroup>
#include <QLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace platform::qt {

// Items in rows; the height follows the width.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    void addItem(QLayoutItem* item) override { items_.emplace_back(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override
    {
        return index >= 0 && index < count() ? items_[static_cast<size_t>(index)].get() : nullptr;
    }
    // Ownership passes to the caller. QLayout::removeWidget, which Clear of the strip relies on,
    // takes the item out this way and deletes it.
    QLayoutItem* takeAt(int index) override
    {
        if (index < 0 || index >= count())
            return nullptr;
        QLayoutItem* item = items_[static_cast<size_t>(index)].release();
        items_.erase(items_.begin() + index);
        return item;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return Arrange(QRect(0, 0, width, 0), false).height; }
    QSize sizeHint() const override { return minimumSize(); }
    // The widest and the tallest minimum among the items, since the strip can shrink until each
    // row holds a single tab.
    QSize minimumSize() const override
    {
        QSize size;
        for (const auto& item : items_)
            size = size.expandedTo(item->minimumSize());
        return size;
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        Arrange(rect, true);
    }
    int Rows(int width) const { return Arrange(QRect(0, 0, width, 0), false).rows; }

private:
    struct Result {
        int height;
        int rows;
    };

    // The one routine for measuring and placing: heightForWidth and Rows run it with place false,
    // setGeometry with true, so the measured height matches the layout. Three items of 40 by 20 in
    // a width of 100 put the third on a second row, as 80 + 40 exceeds 100, giving height 40 and 2
    // rows. No items give 0 and 0.
    Result Arrange(const QRect& rect, bool place) const
    {
        int x = rect.x(), y = rect.y(), rowHeight = 0, rows = 0;
        for (const auto& item : items_) {
            const QSize hint = item->sizeHint();
            if (rows == 0)
                rows = 1;
            // The first test keeps an item wider than the strip from leaving an empty row before
            // it. QRect::right() is one less than x plus width, hence the + 1.
            if (x > rect.x() && x + hint.width() > rect.right() + 1) {
                x = rect.x();
                y += rowHeight;
                rowHeight = 0;
                ++rows;
            }
            if (place)
                item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width();
            rowHeight = std::max(rowHeight, hint.height());
        }
        return {y + rowHeight - rect.y(), rows};
    }

    std::vector<std::unique_ptr<QLayoutItem>> items_; // the layout owns its items
};

TFlatTabStrip::TFlatTabStrip(QWidget* parent)
    : QWidget(parent), flow_(MakeChild<FlowLayout>(this)), group_(MakeChild<QButtonGroup>(this))
{
    group_->setExclusive(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int TFlatTabStrip::AddTab(std::string_view sjisCaption)
{
    auto* tab = MakeChild<QToolButton>(this);
    tab->setText(ToQ(sjisCaption));
    tab->setCheckable(true);
    tab->setAutoRaise(true);
    tab->setFocusPolicy(Qt::TabFocus);
    // Tabs are only appended or all removed together, so the index captured by the click handler
    // stays right for the tab's life.
    const int index = TabCount();
    group_->addButton(tab, index);
    flow_->addWidget(tab);
    tabs_.push_back(tab);
    connect(tab, &QToolButton::clicked, this, [this, index] { Picked(index); });
    // The first tab becomes current by itself, which emits currentChanged but does not call
    // OnChange.
    if (current_ < 0)
        SetCurrentIndex(0);
    updateGeometry();
    return index;
}

void TFlatTabStrip::SetTabCaption(int index, std::string_view sjis)
{
    if (index >= 0 && index < TabCount()) {
        Tab(index)->setText(ToQ(sjis));
        // A new caption changes the tab's width and may change where the rows break.
        flow_->invalidate();
    }
}

std::string TFlatTabStrip::TabCaption(int index) const
{
    return index >= 0 && index < TabCount() ? FromQ(Tab(index)->text()) : std::string();
}

void TFlatTabStrip::Clear()
{
    for (auto* tab : tabs_) {
        group_->removeButton(tab);
        flow_->removeWidget(tab);
        // Deferred, because Clear may be called from the click handler of one of these tabs.
        tab->deleteLater();
    }
    tabs_.clear();
    current_ = -1;
    updateGeometry();
}

void TFlatTabStrip::SetCurrentIndex(int index)
{
    if (index < 0 || index >= TabCount())
        return;
    current_ = index;
    Tab(index)->setChecked(true);
    // Emitted even when the index was already current.
    emit currentChanged(index);
}

int TFlatTabStrip::RowCount() const { return flow_->Rows(width()); }

void TFlatTabStrip::Picked(int index)
{
    // A click on the current tab ends here; the exclusive group keeps that tab checked.
    if (index == current_)
        return;
    // Comes before OnChange, so the callback already sees the new index, and in a page control the
    // new page.
    SetCurrentIndex(index);
    if (OnChange)
        OnChange(index);
}

TPageControl::TPageControl(QWidget* parent)
    : QWidget(parent), strip_(MakeChild<TFlatTabStrip>(this)), stack_(MakeChild<QStackedWidget>(this))
{
    auto* box = MakeChild<QVBoxLayout>(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(strip_);
    box->addWidget(stack_, 1);
    connect(strip_, &TFlatTabStrip::currentChanged, stack_, &QStackedWidget::setCurrentIndex);
    // The page control uses the strip's OnChange for itself, so users set the one of the page
    // control. It is read at each call and may be assigned later.
    strip_->OnChange = [this](int index) {
        if (OnChange)
            OnChange(index);
    };
}

int TPageControl::AddPage(std::string_view sjisCaption, QWidget* page)
{
    // The page goes in before its tab, because adding the first tab selects index 0 at once and
    // the stack must have that page by then. Adding both here keeps tab and page indexes equal.
    stack_->addWidget(page);
    return strip_->AddTab(sjisCaption);
}

QWidget* TPageControl::Page(int index) const { return stack_->widget(index); }

void TPageControl::SetActivePageIndex(int index) { strip_->SetCurrentIndex(index); }

} // namespace platform::qt
