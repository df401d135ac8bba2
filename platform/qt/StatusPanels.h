// A status bar of panels, each with a fixed width or taking the width left.
#pragma once

#include <QStatusBar>

#include <string>
#include <string_view>
#include <vector>

class QLabel;

namespace platform::qt {

class TStatusPanels : public QStatusBar {
    Q_OBJECT
public:
    // A width of 0 or less makes the panel take the remaining width.
    static constexpr int kStretch = -1;

    explicit TStatusPanels(QWidget* parent = nullptr);

    // Adds a panel; returns its index.
    size_t AddPanel(int width);
    size_t PanelCount() const { return panels_.size(); }
    void SetPanelText(size_t index, std::string_view sjis);
    std::string PanelText(size_t index) const;
    int PanelWidth(size_t index) const;

private:
    std::vector<QLabel*> panels_; // children of the bar
};

} // namespace platform::qt
