// Painting and input of the button label.
#include "app/controls/BtnLabel.h"

#include "platform/qt/QtText.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace app::controls {
namespace {

// Draws a bevelled caption that acts as a push button. A left press sets pressed_, which shifts
// frame and caption together, and a release inside the label calls Click; Enter and space call it
// directly. FrameRect is the common base for painting and for CaptionOrigin, so both follow the
// pressed state.
constexpr int kPressShift = 2; // how far a pressed caption and frame move right and down

} // namespace

TButtonLabel::TButtonLabel(QWidget* parent) : TBevelFrame(parent, QPalette::ButtonText)
{
    resize(185, 41);
    setFocusPolicy(Qt::StrongFocus);
}

// Both corners move, so the size stays the same: 185 by 41 pressed runs from 2,2 to 187,43.
Box TButtonLabel::FrameRect() const
{
    Box r{0, 0, width(), height()};
    if (pressed_)
        r = {r.left + kPressShift, r.top + kPressShift, r.right + kPressShift, r.bottom + kPressShift};
    return r;
}

// Takes off the outer bevel, border and inner bevel in turn, skipping absent bevels. With
// bevelWidth_ 1, borderWidth_ 2 and both bevels, an unpressed 185 by 41 label leaves 4,4 to
// 181,37.
QPoint TButtonLabel::CaptionOrigin() const
{
    Box r = FrameRect();
    auto shrink = [&r](int w) { r = {r.left + w, r.top + w, r.right - w, r.bottom - w}; };
    if (bevelOuter_ != TBevelCut::bvNone)
        shrink(bevelWidth_);
    shrink(borderWidth_);
    if (bevelInner_ != TBevelCut::bvNone)
        shrink(bevelWidth_);
    const bool swap = textRotate_ == TTextRotate::trLeft || textRotate_ == TTextRotate::trRight;
    const Box t{0, 0, swap ? r.Height() : r.Width(), swap ? r.Width() : r.Height()};
    const QString text = platform::qt::ToQ(caption_);
    const QFontMetrics fm(OneLineFont(font()));
    return OneLineOrigin(textRotate_, r, t, fm.horizontalAdvance(text), fm.height(), alignment_, layout_);
}

void TButtonLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    Box r = FrameRect();
    DrawFrame(p, r);
    DrawOneLine(p, OneLineFont(font()), fontColor_, textRotate_, r, CaptionOrigin(), platform::qt::ToQ(caption_));
    if (drawFocusRect_ && hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        // initFrom sets rect to the whole widget, so the narrower one must be assigned after it.
        option.rect = r.ToQRect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

void TButtonLabel::Click()
{
    if (OnClick)
        OnClick(*this);
}

void TButtonLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        SetPressed(true);
    }
}

void TButtonLabel::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Leaving the label cancels the press for good: moving back does not set pressed_ again, so
    // the later release does not click.
    if (pressed_ && (at.x() < 0 || at.y() < 0 || at.x() > width() || at.y() > height()))
        SetPressed(false);
}

void TButtonLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Saved first because SetPressed clears it; OnClick then runs with the label already released.
    const bool wasPressed = pressed_;
    SetPressed(false);
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
}

void TButtonLabel::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    if (text == QStringLiteral("\r") || text == QStringLiteral(" ")) {
        Click();
        return;
    }
    // Other keys go to the base class, which leaves them for the parent widget.
    QWidget::keyPressEvent(event);
}

void TButtonLabel::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Repaints so that the focus rectangle appears; focusOutEvent does the same to remove it.
    update();
}

void TButtonLabel::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

} // namespace app::controls
