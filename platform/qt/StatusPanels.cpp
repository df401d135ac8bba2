// Status panels as framed labels in a status bar.
#include "platform/qt/StatusPanels.h"

#include "platform/qt/Child.h"
#include "platform/qt/QtText.h"

#include <QLabel>

namespace platform::qt {

// Builds the bar from labels kept in panels_ in the order added, so the index AddPanel returns
// serves the text and width methods; an index past the end changes nothing and reads as empty text
// or 0.
TStatusPanels::TStatusPanels(QWidget* parent) : QStatusBar(parent) { setSizeGripEnabled(false); }

size_t TStatusPanels::AddPanel(int width)
{
    auto* label = MakeChild<QLabel>(this, QString());
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    label->setTextFormat(Qt::PlainText);
    if (width > 0) {
        label->setFixedWidth(width);
        addWidget(label, 0);
    } else {
        label->setMinimumWidth(0);
        // Ignored keeps a long text from widening the window: the label is clipped, and the
        // stretch of 1 gives it the width left.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        addWidget(label, 1);
    }
    panels_.push_back(label);
    return panels_.size() - 1;
}

void TStatusPanels::SetPanelText(size_t index, std::string_view sjis)
{
    if (index < panels_.size())
        panels_[index]->setText(ToQ(sjis));
}

std::string TStatusPanels::PanelText(size_t index) const
{
    return index < panels_.size() ? FromQ(panels_[index]->text()) : std::string();
}

int TStatusPanels::PanelWidth(size_t index) const { return index < panels_.size() ? panels_[index]->width() : 0; }

} // namespace platform::qt
