// What the custom controls share: their enumerations, the three-dimensional frame,
// the layout of one-line (possibly rotated) text and the bevelled, captioned frame
// of the two labels.
#pragma once

#include <QColor>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <string>
#include <string_view>

class QPainter;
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

// The frame, colours and caption of the bevel label and the button label: an outer
// bevel, a plain border in the fill colour and an inner bevel.
class TBevelFrame : public QWidget {
    Q_OBJECT
public:
    void SetBevelInner(TBevelCut cut) { Store(bevelInner_, cut); }
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelOuter(TBevelCut cut) { Store(bevelOuter_, cut); }
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelWidth(int width) { Store(bevelWidth_, width); }
    int BevelWidth() const { return bevelWidth_; }
    void SetBorderWidth(int width) { Store(borderWidth_, width); }
    int BorderWidth() const { return borderWidth_; }
    void SetTextRotate(TTextRotate rotate) { StoreOnChange(textRotate_, rotate); }
    TTextRotate TextRotate() const { return textRotate_; }
    // The fill colour; an invalid colour means none (the window background).
    void SetColor(const QColor& color) { Store(color_, color); }
    QColor Color() const { return color_; }
    void SetFontColor(const QColor& color) { Store(fontColor_, color); }
    QColor FontColor() const { return fontColor_; }
    void SetCaption(std::string_view sjis) { Store(caption_, sjis); }
    std::string Caption() const { return caption_; }

protected:
    // The fill colour starts as the palette's button colour, the font colour as fontRole.
    TBevelFrame(QWidget* parent, QPalette::ColorRole fontRole);

    // Stores value in field; false when it was there already.
    template <class T>
    static bool Change(T& field, const T& value)
    {
        if (field == value)
            return false;
        field = value;
        return true;
    }
    // A property setter: stores and repaints.
    template <class T, class V>
    void Store(T& field, const V& value)
    {
        field = value;
        update();
    }
    // A property setter that stores and repaints only when the value changes.
    template <class T>
    void StoreOnChange(T& field, const T& value)
    {
        if (Change(field, value))
            update();
    }

    // Draws the bevels and the border into r, shrinking it by them, and fills the rest.
    void DrawFrame(QPainter& p, Box& r) const;

    TBevelCut bevelInner_ = TBevelCut::bvLowered;
    TBevelCut bevelOuter_ = TBevelCut::bvNone;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    TTextRotate textRotate_ = TTextRotate::trNone;
    QColor color_;
    QColor fontColor_;
    std::string caption_;
};

} // namespace app::controls
