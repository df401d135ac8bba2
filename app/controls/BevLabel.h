// A label that draws its own bevels, border and (optionally rotated) text.
#pragma once

#include "app/controls/CustmVCL.h"

#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

namespace app::controls {

class TBevelLabel : public QWidget {
    Q_OBJECT
public:
    explicit TBevelLabel(QWidget* parent = nullptr);

    void SetBevelInner(TBevelCut cut);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelOuter(TBevelCut cut);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelWidth(int width);
    int BevelWidth() const { return bevelWidth_; }
    void SetBorderWidth(int width);
    int BorderWidth() const { return borderWidth_; }
    // True: lowered inner bevel; false: raised; either way no outer bevel.
    void SetDown(bool down);
    bool Down() const { return down_; }
    void SetTextBorder(int border);
    int TextBorder() const { return textBorder_; }
    void SetTextOffset(int offset);
    int TextOffset() const { return textOffset_; }
    void SetTextRotate(TTextRotate rotate);
    TTextRotate TextRotate() const { return textRotate_; }
    void SetSingleLine(bool on);
    bool SingleLine() const { return singleLine_; }
    // A backslash and "n" in the caption draws as a line break.
    void SetNewlines(bool on);
    bool Newlines() const { return newlines_; }
    void SetLineBorder(int border) { lineBorder_ = border; }
    int LineBorder() const { return lineBorder_; }

    void SetAlignment(TAlignment alignment);
    TAlignment Alignment() const { return alignment_; }
    void SetLayout(TTextLayout layout);
    TTextLayout Layout() const { return layout_; }
    void SetWordWrap(bool on);
    bool WordWrap() const { return wordWrap_; }
    // The fill colour; an invalid colour means none (the window background).
    void SetColor(const QColor& color);
    QColor Color() const { return color_; }
    void SetFontColor(const QColor& color);
    QColor FontColor() const { return fontColor_; }
    void SetCaption(std::string_view sjis);
    std::string Caption() const { return caption_; }

    // The text as drawn: the caption with "\n" made a line break when Newlines is on.
    QString DrawnText() const;

    std::function<void(TBevelLabel&)> OnClick;
    std::function<void(TBevelLabel&)> OnDblClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TBevelCut bevelInner_ = TBevelCut::bvLowered;
    TBevelCut bevelOuter_ = TBevelCut::bvNone;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    bool down_ = false;
    int textBorder_ = 0;
    int textOffset_ = 0;
    TTextRotate textRotate_ = TTextRotate::trNone;
    bool singleLine_ = false;
    bool newlines_ = false;
    int lineBorder_ = 0;
    TAlignment alignment_ = TAlignment::taLeftJustify;
    TTextLayout layout_ = TTextLayout::tlTop;
    bool wordWrap_ = false;
    QColor color_;
    QColor fontColor_;
    std::string caption_;
};

} // namespace app::controls
