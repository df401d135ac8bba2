// Layout and behaviour of the edit-and-button control.
#include "app/controls/EditButton.h"

#include "platform/UIServices.h"
#include "platform/qt/Child.h"
#include "platform/qt/QtText.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QToolButton>

namespace app::controls {

using platform::qt::MakeChild;

// Joins a line edit and a tool button into one control with a single tab stop. Tab reaches the
// control, which passes the focus on to the edit box; the button does not take focus. The edit box
// holds the text and the modified flag, and each change of its text, typed or set, raises
// OnChange. A click runs through ButtonClicked, and a change of size, side or bevel width runs
// through LayOut.
TEditButton::TEditButton(QWidget* parent)
    : QWidget(parent), edit_(MakeChild<QLineEdit>(this)), button_(MakeChild<QToolButton>(this))
{
    edit_->setFocusPolicy(Qt::ClickFocus);
    button_->setFocusPolicy(Qt::NoFocus);
    button_->setText(QStringLiteral("..."));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(button_, &QToolButton::clicked, this, [this] { ButtonClicked(); });
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            OnChange(*this);
    });
    resize(121, 21);
    LayOut();
}

// The button is as wide as the control is high. The bevel width insets the edit box at its left,
// top and bottom: at 121 x 21 with bevel 1 and the button on the right, the edit box is 99 x 19 at
// 1,1 and touches the button at x 100.
void TEditButton::LayOut()
{
    const int w = width(), h = height(), b = bevelWidth_;
    const int buttonWidth = h;
    if (btnAlignment_ == TButtonAlignment::baRight) {
        button_->setGeometry(w - buttonWidth, 0, buttonWidth, h);
        edit_->setGeometry(b, b, w - buttonWidth - b, h - 2 * b);
    } else {
        button_->setGeometry(0, 0, buttonWidth, h);
        edit_->setGeometry(buttonWidth + b, b, w - buttonWidth - b, h - 2 * b);
    }
}

void TEditButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayOut();
}

void TEditButton::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (edit_->isEnabled())
        edit_->setFocus(event->reason());
}

void TEditButton::ButtonClicked()
{
    // Copied before OnBtnClick runs, so the clipboard gets the text as it was before the handler
    // could change it.
    if (autoCopy_)
        platform::UI().SetClipboardText(Text());
    if (OnBtnClick)
        OnBtnClick(*this);
    // Checked after the handler, so a text it put in with SetText also brings the focus to the
    // edit box.
    if (edit_->isModified())
        edit_->setFocus(Qt::OtherFocusReason);
}

void TEditButton::SetBtnAlignment(TButtonAlignment alignment)
{
    btnAlignment_ = alignment;
    LayOut();
}

void TEditButton::SetEnabled(bool on)
{
    // The QWidget itself stays enabled, because disabling it would disable the button too, even
    // with validButton_ set.
    enabled_ = on;
    edit_->setEnabled(on);
    button_->setEnabled(on || validButton_);
}

void TEditButton::SetValidButton(bool on)
{
    validButton_ = on;
    button_->setEnabled(enabled_ || on);
}

void TEditButton::SetText(std::string_view sjis)
{
    const QString text = platform::qt::ToQ(sjis);
    if (text == edit_->text())
        return;
    // setText clears the modified flag, so it is set afterwards; OnChange runs inside setText,
    // before that.
    edit_->setText(text);
    edit_->setModified(true);
}

std::string TEditButton::Text() const { return platform::qt::FromQ(edit_->text()); }

bool TEditButton::Modified() const { return edit_->isModified(); }

void TEditButton::SetModified(bool on) { edit_->setModified(on); }

void TEditButton::SetReadOnly(bool on) { edit_->setReadOnly(on); }

bool TEditButton::ReadOnly() const { return edit_->isReadOnly(); }

void TEditButton::SetPasswordChar(char c)
{
    passwordChar_ = c;
    edit_->setEchoMode(c == 0 ? QLineEdit::Normal : QLineEdit::Password);
}

void TEditButton::SetEditColor(const QColor& color)
{
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Base, color);
    edit_->setPalette(pal);
}

void TEditButton::SetGlyph(const QIcon& glyph)
{
    button_->setIcon(glyph);
    button_->setText(glyph.isNull() ? QStringLiteral("...") : QString());
    update();
}

void TEditButton::SetFlatButton(bool on) { button_->setAutoRaise(on); }

bool TEditButton::FlatButton() const { return button_->autoRaise(); }

void TEditButton::SetTag(long tag)
{
    tag_ = tag;
    setProperty("Tag", QVariant::fromValue(tag));
    edit_->setProperty("Tag", QVariant::fromValue(tag));
    button_->setProperty("Tag", QVariant::fromValue(tag));
}

void TEditButton::SetBevelWidth(int width)
{
    bevelWidth_ = width;
    LayOut();
}

} // namespace app::controls
