// A strip of flat tabs that wraps onto as many rows as its width needs, and the
// page control made of such a strip over a stack of pages.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QButtonGroup;
class QStackedWidget;
class QToolButton;

namespace platform::qt {

class FlowLayout;

class TFlatTabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TFlatTabStrip(QWidget* parent = nullptr);

    int AddTab(std::string_view sjisCaption);
    void SetTabCaption(int index, std::string_view sjis);
    std::string TabCaption(int index) const;
    // Removes every tab.
    void Clear();
    int TabCount() const { return static_cast<int>(tabs_.size()); }
    // -1 when there are no tabs.
    int CurrentIndex() const { return current_; }
    // Selecting changes the current tab without raising OnChange.
    void SetCurrentIndex(int index);
    // The number of rows the tabs take at the current width.
    int RowCount() const;
    QToolButton* Tab(int index) const { return tabs_.at(static_cast<size_t>(index)); }

    // Raised when the user picks another tab, with its index.
    std::function<void(int)> OnChange;

signals:
    void currentChanged(int index);

private:
    void Picked(int index);

    FlowLayout* flow_;
    QButtonGroup* group_;
    std::vector<QToolButton*> tabs_;
    int current_ = -1;
};

class TPageControl : public QWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget* parent = nullptr);

    // Adds a page under a tab; the control takes the page over. Returns its index.
    int AddPage(std::string_view sjisCaption, QWidget* page);
    int PageCount() const { return strip_->TabCount(); }
    QWidget* Page(int index) const;
    int ActivePageIndex() const { return strip_->CurrentIndex(); }
    void SetActivePageIndex(int index);
    TFlatTabStrip& Strip() const { return *strip_; }

    // Raised when the user picks another page.
    std::function<void(int)> OnChange;

private:
    TFlatTabStrip* strip_;
    QStackedWidget* stack_;
};

} // namespace platform::qt
