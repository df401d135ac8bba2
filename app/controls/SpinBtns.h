// The numeric edit box (whole numbers, fixed-point numbers or minutes and seconds)
// and the spin control made of it and an up-down button pair.
#pragma once

#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class QToolButton;

namespace app::controls {

// The typing and value rules, on the edit box's text (ASCII).
namespace valuerules {

constexpr char kBackspace = 8, kDelete = 127;

// What a typed character does.
enum class Typed {
    Usual,     // handled as usual: inserted, or backspace and delete at work
    Dropped,   // not taken
    Overwrite, // replaces the character at the caret, the caret moves one on
};
Typed Classify(std::string_view text, size_t caret, char c, int pointNum, bool timeEdit);
// The value of a text: minutes x 60 + seconds in time mode; in number mode the
// digits as one whole number, followed by pointNum zeros when there is no ".".
// Other characters are skipped; the value stops at 4294967295.
uint32_t Read(std::string_view text, int pointNum, bool timeEdit);
// The text that shows a value.
std::string Show(uint32_t value, int pointNum, bool timeEdit);

} // namespace valuerules

class TValueEditEx : public QLineEdit {
    Q_OBJECT
public:
    explicit TValueEditEx(QWidget* parent = nullptr);

    // Keeps the value and shows it again with the new decimals.
    void SetPointNum(int n);
    int PointNum() const { return pointNum_; }
    // Keeps the value, makes the decimals 2 and shows it in the new mode.
    void SetTimeEdit(bool on);
    bool TimeEdit() const { return timeEdit_; }
    uint32_t Value() const;
    // Shows a value in the current mode.
    void ShowValue(uint32_t value);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    int pointNum_ = 0;
    bool timeEdit_ = false;
};

class TValueSpin : public QWidget {
    Q_OBJECT
public:
    static constexpr int kUpDownWidth = 16;

    explicit TValueSpin(QWidget* parent = nullptr);

    uint32_t Value() const { return edit_->Value(); }
    void SetValue(uint32_t value);
    // The up-down pair's range; a value outside is brought inside.
    void SetMin(int16_t min);
    int16_t Min() const { return min_; }
    void SetMax(int16_t max);
    int16_t Max() const { return max_; }
    void SetIncrement(int step) { increment_ = step; }
    int Increment() const { return increment_; }
    void SetPoint(int n) { edit_->SetPointNum(n); }
    int Point() const { return edit_->PointNum(); }
    void SetTimeEdit(bool on) { edit_->SetTimeEdit(on); }
    bool TimeEdit() const { return edit_->TimeEdit(); }
    void SetEditColor(const QColor& color);
    void SetEnabled(bool on);
    // The up-down pair's position.
    int16_t Position() const { return position_; }

    TValueEditEx& Edit() const { return *edit_; }
    QToolButton& UpButton() const { return *up_; }
    QToolButton& DownButton() const { return *down_; }

    // Raised when the value is set or the edit box's text changes.
    std::function<void(TValueSpin&)> OnChange;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void Step(int direction);
    void Changed();

    TValueEditEx* edit_;
    QToolButton* up_;
    QToolButton* down_;
    int16_t min_ = 0;
    int16_t max_ = 100;
    int increment_ = 1;
    int16_t position_ = 0;
    bool settingValue_ = false;
};

} // namespace app::controls
