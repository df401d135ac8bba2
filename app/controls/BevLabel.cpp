// Painting of the bevelled label.
#include "app/controls/BevLabel.h"

#include "platform/qt/QtText.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace app::controls {

// Draws a frame and then the caption, either as one line that may be rotated or as a block that
// may wrap. The single-line path leaves measuring and placing to the shared OneLine helpers, while
// the block path measures the text and works out its position itself. Mouse events go to the
// OnClick and OnDblClick callbacks, which may be unset.
TBevelLabel::TBevelLabel(QWidget* parent) : TBevelFrame(parent, QPalette::WindowText)
{
    resize(65, 17);
}

void TBevelLabel::SetDown(bool down)
{
    if (!Change(down_, down))
        return;
    bevelInner_ = down ? TBevelCut::bvLowered : TBevelCut::bvRaised;
    bevelOuter_ = TBevelCut::bvNone;
    update();
}

QString TBevelLabel::DrawnText() const
{
    QString text = platform::qt::ToQ(caption_);
    if (newlines_)
        text.replace(QStringLiteral("\\n"), QStringLiteral("\r\n"));
    return text;
}

void TBevelLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Box r{0, 0, width(), height()};
    DrawFrame(p, r);

    const QString text = DrawnText();
    const bool swap = singleLine_ && (textRotate_ == TTextRotate::trLeft || textRotate_ == TTextRotate::trRight);
    // The text box is in the text's own directions, so a quarter turn swaps the sides: an r of 65
    // by 17 gives 17 by 65.
    Box t{0, 0, swap ? r.Height() : r.Width(), swap ? r.Width() : r.Height()};
    t = {t.left + textBorder_ + textOffset_, t.top + textBorder_, t.right - textBorder_, t.bottom - textBorder_};

    if (singleLine_) {
        const QFont font = OneLineFont(this->font());
        const QFontMetrics fm(font);
        const QPoint origin = OneLineOrigin(textRotate_, r, t, fm.horizontalAdvance(text), fm.height(), alignment_, layout_);
        DrawOneLine(p, font, fontColor_, textRotate_, r, origin, text);
        return;
    }

    int flags = Qt::TextExpandTabs;
    if (wordWrap_)
        flags |= Qt::TextWordWrap;
    if (alignment_ == TAlignment::taRightJustify)
        flags |= Qt::AlignRight;
    else if (alignment_ == TAlignment::taCenter)
        flags |= Qt::AlignHCenter;
    else
        flags |= Qt::AlignLeft;
    QString block = text;
    // Qt breaks lines at "\n" alone; a "\r" left in would be measured and drawn as a character.
    block.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QFontMetrics fm(font());
    // Without word wrap the width is practically unlimited, so lines break only at "\n".
    const QRect bounds = fm.boundingRect(QRect(0, 0, wordWrap_ ? t.Width() : 1 << 20, 1 << 20), flags, block);
    int left = t.left, top = t.top;
    if (layout_ == TTextLayout::tlCenter)
        top += (t.Height() - bounds.height()) / 2;
    else if (layout_ == TTextLayout::tlBottom)
        top = t.bottom - bounds.height();
    // The flags align lines within the block; this moves the block itself. With t.left 4, a width
    // of 100 and a block 60 wide, centring gives 24.
    if (alignment_ == TAlignment::taRightJustify)
        left = t.right - bounds.width();
    else if (alignment_ == TAlignment::taCenter)
        left += (t.Width() - bounds.width()) / 2;
    p.setPen(fontColor_);
    p.setFont(font());
    p.drawText(QRect(left, top, bounds.width(), bounds.height()), flags, block);
}

void TBevelLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
        OnClick(*this);
}

void TBevelLabel::mouseDoubleClickEvent(QMouseEvent*)
{
    if (OnDblClick)
        OnDblClick(*this);
}

} // namespace app::controls
