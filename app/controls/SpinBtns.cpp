// Typing rules, value reading and showing, and the spin control.
#include "app/controls/SpinBtns.h"

#include "platform/qt/Child.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace app::controls {
namespace valuerules {
namespace {

// Edits a number as text and steps it with buttons or keys. The text is the value's only store:
// Read turns it into an unsigned 32-bit number, Show writes it back, and Classify decides what
// each typed or pasted character does. Fixed-point values are whole numbers of the smallest
// decimal, so 12.34 with two decimals is 1234; times are seconds. The spin control's buttons go
// through Step and its arrow keys through keyPressEvent, both ending in SetValue, which raises
// OnChange once per change. This constant is the cap for values read.
constexpr uint64_t kMaxValue = std::numeric_limits<uint32_t>::max();

char Separator(bool timeEdit) { return timeEdit ? ':' : '.'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits of a run as one number, stopping at the largest value.
uint64_t Digits(std::string_view s)
{
    // Capping one above the limit still marks the number as too large and keeps v * 10 well inside
    // 64 bits for the next digit.
    uint64_t v = 0;
    for (char c : s)
        if (IsDigit(c))
            v = std::min<uint64_t>(v * 10 + static_cast<uint64_t>(c - '0'), kMaxValue + 1);
    return v;
}

} // namespace

Typed Classify(std::string_view text, size_t caret, char c, int pointNum, bool timeEdit)
{
    const char sep = Separator(timeEdit);
    const size_t at = text.find(sep);
    if (c == kBackspace || c == kDelete)
        return Typed::Usual;
    if (c == sep)
        return at == std::string_view::npos ? Typed::Usual : Typed::Dropped;
    if (!IsDigit(c))
        return Typed::Dropped;
    // True when the caret is behind the separator and the decimals are full. With "1.25" and
    // pointNum 2, a digit at caret 2 replaces the 2 and one at caret 4 is dropped; at caret 1 it
    // is inserted into the whole part.
    if (at != std::string_view::npos && caret > at && text.size() - at - 1 >= static_cast<size_t>(std::max(pointNum, 0)))
        return caret >= text.size() ? Typed::Dropped : Typed::Overwrite;
    return Typed::Usual;
}

uint32_t Read(std::string_view text, int pointNum, bool timeEdit)
{
    uint64_t v = 0;
    if (timeEdit) {
        const size_t at = text.find(':');
        const uint64_t minutes = Digits(text.substr(0, at));
        const uint64_t seconds = at == std::string_view::npos ? 0 : Digits(text.substr(at + 1));
        // The limit is tested before multiplying; seconds above 59 are simply added, so "1:75"
        // reads as 135.
        v = minutes > kMaxValue / 60 ? kMaxValue : minutes * 60 + seconds;
    } else {
        v = Digits(text);
        // Without a point the digits are whole units: "3" with pointNum 2 reads as 300, just as
        // "3.00" does.
        if (text.find('.') == std::string_view::npos)
            for (int i = 0; i < pointNum && v <= kMaxValue; ++i)
                v *= 10;
    }
    return static_cast<uint32_t>(std::min(v, kMaxValue));
}

std::string Show(uint32_t value, int pointNum, bool timeEdit)
{
    if (timeEdit) {
        char buf[32];
        // Seconds take two digits: 125 becomes "2:05".
        std::snprintf(buf, sizeof buf, "%u:%2.2u", value / 60, value % 60);
        return buf;
    }
    std::string digits = std::to_string(value);
    if (pointNum <= 0)
        return digits;
    const auto n = static_cast<size_t>(pointNum);
    if (digits.size() > n)
        return digits.insert(digits.size() - n, ".");
    // Pads up to the point: 5 with pointNum 2 becomes "0.05", while 1234 has already left above as
    // "12.34".
    return "0." + std::string(n - digits.size(), '0') + digits;
}

} // namespace valuerules

using platform::qt::MakeChild;

TValueEditEx::TValueEditEx(QWidget* parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setText(QStringLiteral("0"));
    resize(40, sizeHint().height());
}

uint32_t TValueEditEx::Value() const { return valuerules::Read(text().toStdString(), pointNum_, timeEdit_); }

void TValueEditEx::ShowValue(uint32_t value)
{
    setText(QString::fromStdString(valuerules::Show(value, pointNum_, timeEdit_)));
}

void TValueEditEx::SetPointNum(int n)
{
    if (n == pointNum_)
        return;
    // Read under the old setting, since the same text can mean another value under the new one. A
    // 5 shown without decimals becomes "0.5" with one.
    const uint32_t value = Value();
    pointNum_ = n;
    ShowValue(value);
}

void TValueEditEx::SetTimeEdit(bool on)
{
    if (on == timeEdit_)
        return;
    // Must be read before the mode changes: "90" is 90 and then shows as "1:30".
    const uint32_t value = Value();
    timeEdit_ = on;
    pointNum_ = 2;
    ShowValue(value);
}

void TValueEditEx::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        // Pasted text goes through the typing rules one character at a time.
        for (QChar ch : QGuiApplication::clipboard()->text()) {
            // Characters outside ASCII become a zero character, which Classify drops.
            const char c = ch.unicode() < 128 ? static_cast<char>(ch.unicode()) : '\0';
            const auto typed = valuerules::Classify(text().toStdString(), static_cast<size_t>(cursorPosition()), c,
                                                    pointNum_, timeEdit_);
            // Classify answers Usual for the two control codes, which must not be inserted as
            // text, so they are skipped here.
            if (typed == valuerules::Typed::Dropped || c == valuerules::kBackspace || c == valuerules::kDelete)
                continue;
            // insert replaces the selection, so selecting one character makes it an overwrite.
            if (typed == valuerules::Typed::Overwrite)
                setSelection(cursorPosition(), 1);
            insert(QString(QChar(c)));
        }
        return;
    }
    const QString t = event->text();
    const bool typedChar = t.size() == 1 && (t[0].isPrint() || t[0].unicode() == valuerules::kBackspace ||
                                             t[0].unicode() == valuerules::kDelete);
    // Editing keys, shortcuts and keys without a printable character bypass the typing rules and
    // go to QLineEdit.
    if (!typedChar || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ||
        event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const char c = t[0].unicode() < 128 ? static_cast<char>(t[0].unicode()) : '\0';
    switch (valuerules::Classify(text().toStdString(), static_cast<size_t>(cursorPosition()), c, pointNum_, timeEdit_)) {
    case valuerules::Typed::Dropped: return;
    case valuerules::Typed::Overwrite: {
        const int at = cursorPosition();
        setSelection(at, 1);
        insert(t);
        setCursorPosition(at + 1);
        return;
    }
    case valuerules::Typed::Usual: QLineEdit::keyPressEvent(event); return;
    }
}

TValueSpin::TValueSpin(QWidget* parent)
    : QWidget(parent), edit_(MakeChild<TValueEditEx>(this)), up_(MakeChild<QToolButton>(this)),
      down_(MakeChild<QToolButton>(this))
{
    edit_->setFocusPolicy(Qt::ClickFocus);
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setFocusPolicy(Qt::NoFocus);
    down_->setFocusPolicy(Qt::NoFocus);
    up_->setAutoRepeat(true);
    down_->setAutoRepeat(true);
    setFocusPolicy(Qt::TabFocus);
    connect(up_, &QToolButton::clicked, this, [this] { Step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
    // Typing raises OnChange from here; SetValue holds this back and raises it itself.
    connect(edit_, &QLineEdit::textChanged, this, [this] {
        if (!settingValue_)
            Changed();
    });
    resize(edit_->width() + kUpDownWidth + 2, edit_->height());
}

void TValueSpin::Changed()
{
    if (OnChange)
        OnChange(*this);
}

void TValueSpin::SetValue(uint32_t value)
{
    if (value == Value())
        return;
    // Without the flag OnChange would run twice, the first time with the old position_.
    settingValue_ = true;
    edit_->ShowValue(value);
    settingValue_ = false;
    // The position has 16 bits, the text 32: a value of 40000 is shown in full while position_
    // stops at 32767.
    position_ = static_cast<int16_t>(std::clamp<int64_t>(edit_->Value(), std::numeric_limits<int16_t>::min(),
                                                         std::numeric_limits<int16_t>::max()));
    Changed();
}

void TValueSpin::Step(int direction)
{
    // The step starts from what the user typed.
    const int64_t current = std::clamp<int64_t>(edit_->Value(), std::numeric_limits<int16_t>::min(),
                                                std::numeric_limits<int16_t>::max());
    // Computed in 64 bits, so a large increment cannot overflow before the clamp. From 95 with
    // increment 10 and maximum 100, a step up ends at 100.
    const int64_t moved = std::clamp<int64_t>(current + int64_t{direction} * increment_, min_, max_);
    position_ = static_cast<int16_t>(moved);
    SetValue(static_cast<uint32_t>(std::max<int64_t>(moved, 0)));
}

void TValueSpin::SetMin(int16_t min)
{
    min_ = min;
    // A negative minimum is skipped: the value is unsigned and already above it, and the cast
    // would turn -1 into 4294967295.
    if (min >= 0 && Value() < static_cast<uint32_t>(min))
        SetValue(static_cast<uint32_t>(min));
}

void TValueSpin::SetMax(int16_t max)
{
    max_ = max;
    if (max >= 0 && Value() > static_cast<uint32_t>(max))
        SetValue(static_cast<uint32_t>(max));
}

void TValueSpin::SetEditColor(const QColor& color)
{
    QPalette pal = edit_->palette();
    pal.setColor(QPalette::Base, color);
    edit_->setPalette(pal);
}

void TValueSpin::SetEnabled(bool on)
{
    setEnabled(on);
    edit_->setEnabled(on);
    up_->setEnabled(on);
    down_->setEnabled(on);
}

void TValueSpin::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width(), h = height();
    up_->setGeometry(w - kUpDownWidth, 0, kUpDownWidth, h / 2);
    // The lower button takes the odd pixel: a height of 21 splits into 10 and 11.
    down_->setGeometry(w - kUpDownWidth, h / 2, kUpDownWidth, h - h / 2);
    edit_->setGeometry(0, 0, w - kUpDownWidth - 2, h);
}

void TValueSpin::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        const int64_t v = edit_->Value();
        // The arrow keys move by 1 whatever increment_ is. A result outside the range is ignored,
        // not clamped, and the key still counts as handled.
        const int64_t next = event->key() == Qt::Key_Up ? v + 1 : v - 1;
        if (next <= max_ && next >= min_ && next >= 0)
            SetValue(static_cast<uint32_t>(next));
        return;
    }
    QWidget::keyPressEvent(event);
}

void TValueSpin::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    edit_->setFocus(event->reason());
}

} // namespace app::controls
