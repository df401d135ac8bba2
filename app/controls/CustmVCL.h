// What the custom controls share: their enumerations, the three-dimensional frame
// and the layout of one-line (possibly rotated) text.
#pragma once

#include <QColor>
#include <QPoint>
#include <QRect>

class QPainter;
class QWidget;
class QFont;

namespace app::controls {

enum class TTextRotate { trNone, trReverse, trLeft, trRight };
enum class TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum class TTextLayout { tlTop, tlCenter, tlBottom };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TButtonAlignment { baLeft, baRight };

// Rectangles with an exclusive right and bottom edge, as the drawing rules count.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    QRect ToQRect() const { return QRect(left, top, Width(), Height()); }
    bool operator==(const Box&) const = default;
};

// The desktop colours the frames use.
struct FrameColors {
    QColor shadow, highlight, window;
};
FrameColors DesktopColors(const QWidget& widget);

// Draws width rings of a frame (top and left in topLeft, bottom and right in
// bottomRight) and shrinks r by them.
void Frame3D(QPainter& p, Box& r, const QColor& topLeft, const QColor& bottomRight, int width);
// A bevel of a cut: lowered is shadow over highlight, raised and space the other way.
void DrawBevel(QPainter& p, Box& r, TBevelCut cut, int width, const FrameColors& colors);

// Escapement of a rotation in tenths of a degree, counter-clockwise.
int Escapement(TTextRotate rotate);

// Where one line of text of a size starts, given the frame rectangle r and the
// text rectangle t (already inset and, for trLeft and trRight, swapped).
QPoint OneLineOrigin(TTextRotate rotate, const Box& r, Box t, int textWidth, int textHeight, TAlignment alignment,
                     TTextLayout layout);
// Draws one line from its origin (the top-left corner of the unrotated text),
// rotated by the escapement, clipped to r.
void DrawOneLine(QPainter& p, const QFont& font, const QColor& color, TTextRotate rotate, const Box& r,
                 const QPoint& origin, const QString& text);
// The font one-line text is drawn with: height and face of the control's font,
// normal weight.
QFont OneLineFont(const QFont& controlFont);

} // namespace app::controls
