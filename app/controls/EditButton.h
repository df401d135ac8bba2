// A one-line edit box with a square button beside it.
#pragma once

#include "app/controls/CustmVCL.h"

#include <QIcon>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

class QLineEdit;
class QToolButton;

namespace app::controls {

class TEditButton : public QWidget {
    Q_OBJECT
public:
    explicit TEditButton(QWidget* parent = nullptr);

    // Which side the button stands on; setting it lays the control out again.
    void SetBtnAlignment(TButtonAlignment alignment);
    TButtonAlignment BtnAlignment() const { return btnAlignment_; }
    // A click on the button first copies the edit box's text to the clipboard.
    void SetAutoCopy(bool on) { autoCopy_ = on; }
    bool AutoCopy() const { return autoCopy_; }
    // Enables the edit box; the button follows Enabled or ValidButton.
    void SetEnabled(bool on);
    bool Enabled() const { return enabled_; }
    void SetValidButton(bool on);
    bool ValidButton() const { return validButton_; }
    // A text that differs replaces the edit box's and marks it modified.
    void SetText(std::string_view sjis);
    std::string Text() const;
    bool Modified() const;
    void SetModified(bool on);
    void SetReadOnly(bool on);
    bool ReadOnly() const;
    // 0 shows the text; any other character hides it.
    void SetPasswordChar(char c);
    char PasswordChar() const { return passwordChar_; }
    void SetEditColor(const QColor& color);
    void SetGlyph(const QIcon& glyph);
    void SetNumGlyphs(int n) { numGlyphs_ = n; }
    int NumGlyphs() const { return numGlyphs_; }
    void SetFlatButton(bool on);
    bool FlatButton() const;
    // Sets the tag of the control, its edit box and its button.
    void SetTag(long tag);
    long Tag() const { return tag_; }
    void SetBevelWidth(int width);
    int BevelWidth() const { return bevelWidth_; }

    QLineEdit& Edit() const { return *edit_; }
    QToolButton& Button() const { return *button_; }

    std::function<void(TEditButton&)> OnBtnClick;
    std::function<void(TEditButton&)> OnChange;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void LayOut();
    void ButtonClicked();

    QLineEdit* edit_;
    QToolButton* button_;
    TButtonAlignment btnAlignment_ = TButtonAlignment::baRight;
    bool autoCopy_ = true;
    bool enabled_ = true;
    bool validButton_ = false;
    char passwordChar_ = 0;
    int numGlyphs_ = 1;
    long tag_ = 0;
    int bevelWidth_ = 1;
};

} // namespace app::controls
