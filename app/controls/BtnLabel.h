// A focusable label that acts as a button: pressed while the left button is held
// over it, clicked by the mouse, Enter or Space.
#pragma once

#include "app/controls/CustmVCL.h"

#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

namespace app::controls {

class TButtonLabel : public QWidget {
    Q_OBJECT
public:
    explicit TButtonLabel(QWidget* parent = nullptr);

    void SetBevelInner(TBevelCut cut);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelOuter(TBevelCut cut);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelWidth(int width);
    int BevelWidth() const { return bevelWidth_; }
    void SetBorderWidth(int width);
    int BorderWidth() const { return borderWidth_; }
    void SetAlignment(TAlignment alignment);
    TAlignment Alignment() const { return alignment_; }
    void SetLayout(TTextLayout layout);
    TTextLayout Layout() const { return layout_; }
    void SetDrawFocusRect(bool on);
    bool DrawFocusRect() const { return drawFocusRect_; }
    void SetTextRotate(TTextRotate rotate);
    TTextRotate TextRotate() const { return textRotate_; }
    void SetColor(const QColor& color);
    QColor Color() const { return color_; }
    void SetFontColor(const QColor& color);
    QColor FontColor() const { return fontColor_; }
    void SetCaption(std::string_view sjis);
    std::string Caption() const { return caption_; }
    void SetTabStop(bool on) { setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus); }

    bool Pressed() const { return pressed_; }
    // Where the caption starts when drawn now (its unrotated top-left corner).
    QPoint CaptionOrigin() const;

    std::function<void(TButtonLabel&)> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    Box FrameRect() const;
    void SetPressed(bool on);
    void Click();

    TBevelCut bevelInner_ = TBevelCut::bvLowered;
    TBevelCut bevelOuter_ = TBevelCut::bvNone;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    TTextLayout layout_ = TTextLayout::tlTop;
    bool drawFocusRect_ = false;
    TTextRotate textRotate_ = TTextRotate::trNone;
    QColor color_;
    QColor fontColor_;
    std::string caption_;
    bool pressed_ = false;
};

} // namespace app::controls
