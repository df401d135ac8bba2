// A focusable label that acts as a button: pressed while the left button is held
// over it, clicked by the mouse, Enter or Space.
#pragma once

#include "app/controls/CustmVCL.h"

#include <functional>

namespace app::controls {

class TButtonLabel : public TBevelFrame {
    Q_OBJECT
public:
    explicit TButtonLabel(QWidget* parent = nullptr);

    void SetAlignment(TAlignment alignment) { StoreOnChange(alignment_, alignment); }
    TAlignment Alignment() const { return alignment_; }
    void SetLayout(TTextLayout layout) { StoreOnChange(layout_, layout); }
    TTextLayout Layout() const { return layout_; }
    void SetDrawFocusRect(bool on) { StoreOnChange(drawFocusRect_, on); }
    bool DrawFocusRect() const { return drawFocusRect_; }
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
    void SetPressed(bool on) { StoreOnChange(pressed_, on); }
    void Click();

    TAlignment alignment_ = TAlignment::taLeftJustify;
    TTextLayout layout_ = TTextLayout::tlTop;
    bool drawFocusRect_ = false;
    bool pressed_ = false;
};

} // namespace app::controls
