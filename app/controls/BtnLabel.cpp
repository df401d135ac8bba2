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

template <class T>
bool Change(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

constexpr int kPressShift = 2; // how far a pressed caption and frame move right and down

} // namespace

TButtonLabel::TButtonLabel(QWidget* parent)
    : QWidget(parent), color_(palette().color(QPalette::Button)), fontColor_(palette().color(QPalette::ButtonText))
{
    resize(185, 41);
    setFocusPolicy(Qt::StrongFocus);
}

void TButtonLabel::SetBevelInner(TBevelCut cut)
{
    bevelInner_ = cut;
    update();
}

void TButtonLabel::SetBevelOuter(TBevelCut cut)
{
    bevelOuter_ = cut;
    update();
}

void TButtonLabel::SetBevelWidth(int width)
{
    bevelWidth_ = width;
    update();
}

void TButtonLabel::SetBorderWidth(int width)
{
    borderWidth_ = width;
    update();
}

void TButtonLabel::SetAlignment(TAlignment alignment)
{
    if (Change(alignment_, alignment))
        update();
}

void TButtonLabel::SetLayout(TTextLayout layout)
{
    if (Change(layout_, layout))
        update();
}

void TButtonLabel::SetDrawFocusRect(bool on)
{
    if (Change(drawFocusRect_, on))
        update();
}

void TButtonLabel::SetTextRotate(TTextRotate rotate)
{
    if (Change(textRotate_, rotate))
        update();
}

void TButtonLabel::SetColor(const QColor& color)
{
    color_ = color;
    update();
}

void TButtonLabel::SetFontColor(const QColor& color)
{
    fontColor_ = color;
    update();
}

void TButtonLabel::SetCaption(std::string_view sjis)
{
    caption_ = sjis;
    update();
}

Box TButtonLabel::FrameRect() const
{
    Box r{0, 0, width(), height()};
    if (pressed_)
        r = {r.left + kPressShift, r.top + kPressShift, r.right + kPressShift, r.bottom + kPressShift};
    return r;
}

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
    const FrameColors colors = DesktopColors(*this);
    Box r = FrameRect();
    if (bevelOuter_ != TBevelCut::bvNone)
        DrawBevel(p, r, bevelOuter_, bevelWidth_, colors);
    const QColor fill = color_.isValid() ? color_ : colors.window;
    Frame3D(p, r, fill, fill, borderWidth_);
    DrawBevel(p, r, bevelInner_, bevelWidth_, colors);
    p.fillRect(r.ToQRect(), fill);
    DrawOneLine(p, OneLineFont(font()), fontColor_, textRotate_, r, CaptionOrigin(), platform::qt::ToQ(caption_));
    if (drawFocusRect_ && hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = r.ToQRect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}

void TButtonLabel::SetPressed(bool on)
{
    if (Change(pressed_, on))
        update();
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
    if (pressed_ && (at.x() < 0 || at.y() < 0 || at.x() > width() || at.y() > height()))
        SetPressed(false);
}

void TButtonLabel::mouseReleaseEvent(QMouseEvent* event)
{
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
    QWidget::keyPressEvent(event);
}

void TButtonLabel::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TButtonLabel::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

} // namespace app::controls
