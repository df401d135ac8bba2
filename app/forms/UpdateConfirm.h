// UpdateConfirm: the list of script files an update touched (file, change, size,
// SHA-256, whether it compiles), each to be confirmed before it is installed.
#pragma once

#include "app/ScriptUpdate.h"

#include <QDialog>

#include <vector>

class QTreeWidget;
class QPushButton;

namespace app::forms {

class TUpdateConfirmForm final : public QDialog {
    Q_OBJECT
public:
    explicit TUpdateConfirmForm(const std::vector<mainwin::TUpdateEntry>& entries, QWidget* parent = nullptr);
    // One answer per entry: checked and installable.
    std::vector<bool> Answers() const;

    QTreeWidget* FileList;
    QPushButton *OkButton, *CanButton;

private:
    std::vector<mainwin::TUpdateEntry> entries_;
};

// Shows the list modally; the confirmed entries, or none on Cancel.
std::vector<bool> ConfirmUpdate(QWidget* parent, const std::vector<mainwin::TUpdateEntry>& entries);

} // namespace app::forms
