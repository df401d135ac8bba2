// A label that draws its own bevels, border and (optionally rotated) text.
#pragma once

#include "app/controls/CustmVCL.h"

#include <functional>

namespace app::controls {

class TBevelLabel : public TBevelFrame {
    Q_OBJECT
public:
    explicit TBevelLabel(QWidget* parent = nullptr);

    // True: lowered inner bevel; false: raised; either way no outer bevel.
    void SetDown(bool down);
    bool Down() const { return down_; }
    void SetTextBorder(int border) { StoreOnChange(textBorder_, border); }
    int TextBorder() const { return textBorder_; }
    void SetTextOffset(int offset) { StoreOnChange(textOffset_, offset); }
    int TextOffset() const { return textOffset_; }
    void SetSingleLine(bool on) { StoreOnChange(singleLine_, on); }
    bool SingleLine() const { return singleLine_; }
    // A backslash and "n" in the caption draws as a line break.
    void SetNewlines(bool on) { StoreOnChange(newlines_, on); }
    bool Newlines() const { return newlines_; }
    void SetLineBorder(int border) { lineBorder_ = border; }
    int LineBorder() const { return lineBorder_; }

    void SetAlignment(TAlignment alignment) { Store(alignment_, alignment); }
    TAlignment Alignment() const { return alignment_; }
    void SetLayout(TTextLayout layout) { Store(layout_, layout); }
    TTextLayout Layout() const { return layout_; }
    void SetWordWrap(bool on) { Store(wordWrap_, on); }
    bool WordWrap() const { return wordWrap_; }

    // The text as drawn: the caption with "\n" made a line break when Newlines is on.
    QString DrawnText() const;

    std::function<void(TBevelLabel&)> OnClick;
    std::function<void(TBevelLabel&)> OnDblClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool down_ = false;
    int textBorder_ = 0;
    int textOffset_ = 0;
    bool singleLine_ = false;
    bool newlines_ = false;
    int lineBorder_ = 0;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    TTextLayout layout_ = TTextLayout::tlTop;
    bool wordWrap_ = false;
};

} // namespace app::controls
