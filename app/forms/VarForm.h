// VarForm: TVarDisp, the debugger's small value window: one variable or register in
// full, in a read-only text box that can wrap at its right edge.
#pragma once

#include <QWidget>

#include <string>

class QCheckBox;
class QPlainTextEdit;
class QToolButton;

namespace app::forms {

class TVarDisp final : public QWidget {
    Q_OBJECT
public:
    explicit TVarDisp(QWidget* parent = nullptr);

    QPlainTextEdit* Memo;
    QToolButton* CloseBtn;
    QCheckBox* WrapCheck;

    // The name of the variable it shows ('' at first).
    std::string VarName;

    void ShowText(const std::string& caption, const std::string& text);
    void SetWrap(bool on);
    bool Wrap() const;

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace app::forms
