// Frames and one-line text for the custom controls, and the labels' bevelled frame.
#include "app/controls/CustmVCL.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QWidget>

namespace app::controls {

// Draws bevelled frames and one line of text in four right-angle rotations. The frame functions
// shrink the caller's Box as they draw, so calls chain from the outside in, and what remains is
// the area to fill. For text, OneLineOrigin turns alignment and rotation into a start point, and
// DrawOneLine turns the painter about that point.
FrameColors DesktopColors(const QWidget& widget)
{
    const QPalette& pal = widget.palette();
    return {pal.color(QPalette::Dark), pal.color(QPalette::Light), pal.color(QPalette::Base)};
}

void Frame3D(QPainter& p, Box& r, const QColor& topLeft, const QColor& bottomRight, int width)
{
    // The rings stop once the box has no area left. Two rings on 0,0,10,10 leave 2,2,8,8.
    for (int i = 0; i < width && r.Width() > 0 && r.Height() > 0; ++i) {
        const int l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1;
        p.setPen(topLeft);
        p.drawLine(l, t, rr, t);
        p.drawLine(l, t, l, b);
        // Drawn second, so the top right and bottom left corner pixels take this colour.
        p.setPen(bottomRight);
        p.drawLine(rr, t, rr, b);
        p.drawLine(l, b, rr, b);
        r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
}

void DrawBevel(QPainter& p, Box& r, TBevelCut cut, int width, const FrameColors& colors)
{
    if (cut == TBevelCut::bvNone)
        return;
    if (cut == TBevelCut::bvLowered)
        Frame3D(p, r, colors.shadow, colors.highlight, width);
    else
        Frame3D(p, r, colors.highlight, colors.shadow, width);
}

int Escapement(TTextRotate rotate)
{
    switch (rotate) {
    case TTextRotate::trNone: return 0;
    case TTextRotate::trReverse: return 1800;
    case TTextRotate::trLeft: return 900;
    case TTextRotate::trRight: return 2700;
    }
    return 0;
}

QPoint OneLineOrigin(TTextRotate rotate, const Box& r, Box t, int textWidth, int textHeight, TAlignment alignment,
                     TTextLayout layout)
{
    if (layout == TTextLayout::tlCenter)
        t.top += (t.Height() - textHeight) / 2;
    else if (layout == TTextLayout::tlBottom)
        t.top = t.bottom - textHeight;
    if (alignment == TAlignment::taRightJustify)
        t.left = t.right - textWidth;
    else if (alignment == TAlignment::taCenter)
        t.left += (t.Width() - textWidth) / 2;
    // t is relative to r and measured along the turned text. For trLeft the text runs upwards:
    // with r 0,0,20,100 and t starting at 2,3 the origin is x 3, y 98.
    switch (rotate) {
    case TTextRotate::trNone: return {r.left + t.left, r.top + t.top};
    case TTextRotate::trReverse: return {r.right - t.left, r.bottom - t.top};
    case TTextRotate::trLeft: return {r.left + t.top, r.bottom - t.left};
    case TTextRotate::trRight: return {r.right - t.top, r.top + t.left};
    }
    return {};
}

QFont OneLineFont(const QFont& controlFont)
{
    QFont font(controlFont);
    font.setWeight(QFont::Normal);
    return font;
}

void DrawOneLine(QPainter& p, const QFont& font, const QColor& color, TTextRotate rotate, const Box& r,
                 const QPoint& origin, const QString& text)
{
    p.save();
    p.setClipRect(r.ToQRect());
    p.setFont(font);
    p.setPen(color);
    // Moved first, then turned, so the text pivots on its origin. QPainter turns clockwise, so an
    // escapement of 900 becomes -90 degrees.
    p.translate(origin);
    p.rotate(-Escapement(rotate) / 10.0);
    // drawText places the baseline, so the ascent brings the text's top to the origin.
    p.drawText(QPoint(0, QFontMetrics(font).ascent()), text);
    p.restore();
}

// Both colours are copied from the palette here, while DrawFrame looks up the bevel colours at
// each call.
TBevelFrame::TBevelFrame(QWidget* parent, QPalette::ColorRole fontRole)
    : QWidget(parent), color_(palette().color(QPalette::Button)), fontColor_(palette().color(fontRole))
{
}

void TBevelFrame::DrawFrame(QPainter& p, Box& r) const
{
    const FrameColors colors = DesktopColors(*this);
    if (bevelOuter_ != TBevelCut::bvNone)
        DrawBevel(p, r, bevelOuter_, bevelWidth_, colors);
    const QColor fill = color_.isValid() ? color_ : colors.window;
    Frame3D(p, r, fill, fill, borderWidth_);
    DrawBevel(p, r, bevelInner_, bevelWidth_, colors);
    p.fillRect(r.ToQRect(), fill);
}

} // namespace app::controls
