// Painting of the bevelled label.
#include "app/controls/BevLabel.h"

#include "platform/qt/QtText.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace app::controls {
namespace {

template <class T>
bool Change(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

TBevelLabel::TBevelLabel(QWidget* parent)
    : QWidget(parent), color_(palette().color(QPalette::Button)), fontColor_(palette().color(QPalette::WindowText))
{
    resize(65, 17);
}

void TBevelLabel::SetBevelInner(TBevelCut cut)
{
    bevelInner_ = cut;
    update();
}

void TBevelLabel::SetBevelOuter(TBevelCut cut)
{
    bevelOuter_ = cut;
    update();
}

void TBevelLabel::SetBevelWidth(int width)
{
    bevelWidth_ = width;
    update();
}

void TBevelLabel::SetBorderWidth(int width)
{
    borderWidth_ = width;
    update();
}

void TBevelLabel::SetDown(bool down)
{
    if (!Change(down_, down))
        return;
    bevelInner_ = down ? TBevelCut::bvLowered : TBevelCut::bvRaised;
    bevelOuter_ = TBevelCut::bvNone;
    update();
}

void TBevelLabel::SetTextBorder(int border)
{
    if (Change(textBorder_, border))
        update();
}

void TBevelLabel::SetTextOffset(int offset)
{
    if (Change(textOffset_, offset))
        update();
}

void TBevelLabel::SetTextRotate(TTextRotate rotate)
{
    if (Change(textRotate_, rotate))
        update();
}

void TBevelLabel::SetSingleLine(bool on)
{
    if (Change(singleLine_, on))
        update();
}

void TBevelLabel::SetNewlines(bool on)
{
    if (Change(newlines_, on))
        update();
}

void TBevelLabel::SetAlignment(TAlignment alignment)
{
    alignment_ = alignment;
    update();
}

void TBevelLabel::SetLayout(TTextLayout layout)
{
    layout_ = layout;
    update();
}

void TBevelLabel::SetWordWrap(bool on)
{
    wordWrap_ = on;
    update();
}

void TBevelLabel::SetColor(const QColor& color)
{
    color_ = color;
    update();
}

void TBevelLabel::SetFontColor(const QColor& color)
{
    fontColor_ = color;
    update();
}

void TBevelLabel::SetCaption(std::string_view sjis)
{
    caption_ = sjis;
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
    const FrameColors colors = DesktopColors(*this);
    Box r{0, 0, width(), height()};
    if (bevelOuter_ != TBevelCut::bvNone)
        DrawBevel(p, r, bevelOuter_, bevelWidth_, colors);
    const QColor fill = color_.isValid() ? color_ : colors.window;
    Frame3D(p, r, fill, fill, borderWidth_);
    DrawBevel(p, r, bevelInner_, bevelWidth_, colors);
    p.fillRect(r.ToQRect(), fill);

    const QString text = DrawnText();
    const bool swap = singleLine_ && (textRotate_ == TTextRotate::trLeft || textRotate_ == TTextRotate::trRight);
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
    block.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QFontMetrics fm(font());
    const QRect bounds = fm.boundingRect(QRect(0, 0, wordWrap_ ? t.Width() : 1 << 20, 1 << 20), flags, block);
    int left = t.left, top = t.top;
    if (layout_ == TTextLayout::tlCenter)
        top += (t.Height() - bounds.height()) / 2;
    else if (layout_ == TTextLayout::tlBottom)
        top = t.bottom - bounds.height();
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
