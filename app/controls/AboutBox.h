// The about box: filled from the program's version block, it shows the product,
// version, copyright and comments, and gives the short version for captions.
#pragma once

#include "app/controls/SingleProc.h"

#include <QDialog>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QToolButton;

namespace app::controls {

class TBevelLabel;

enum class TScreenPosition { spDefault, spFormCenter, spScreenCenter, spTopLeft, spTopRight, spBottomLeft, spBottomRight };

// Key and Shift-JIS value pairs of a version block.
using VersionStrings = std::vector<std::pair<std::string, std::string>>;
// The program's own version block, as the build wrote it.
VersionStrings ProgramVersionBlock();

// Where a box of a size goes on a screen, beside or over the main window.
QPoint PlaceBox(TScreenPosition position, const QRect& screen, const QSize& box, const QRect& mainWindow);

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QLabel* Icon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Rights;
    TBevelLabel* Comments;
    QToolButton* OpenWeb;
    QToolButton* MailTo;
    QPushButton* OKButton;
};

class TAboutDialog {
public:
    // The ten keys, in the order they are read.
    static constexpr std::array<const char*, 10> kKeys = {
        "CompanyName",      "FileDescription", "FileVersion", "InternalName",   "LegalCopyright",
        "LegalTradeMarks", "OriginalFilename", "ProductName", "ProductVersion", "Comments"};

    // Reads the version block (none: every field stays empty) and takes the
    // application's title as caption.
    explicit TAboutDialog(const std::optional<VersionStrings>& block = ProgramVersionBlock(),
                          TAppControl& launcher = AppControl());

    std::string Caption;
    TScreenPosition Position = TScreenPosition::spDefault;
    std::string CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, LegalTradeMarks,
        OriginalFilename, ProductName, ProductVersion, Comments;
    std::string HomePage, MailAddr, MoreWEB, ButtonCaption;

    // FileVersion without its last "." and what follows.
    std::string ShortVersion() const;
    // ProductName, a line break and "Version. 1.2.3 (Build 4)".
    std::string VersionText() const;

    // Shows the about box modally over the main window.
    void Execute(QWidget* mainWindow = nullptr);
    // The about box as Execute shows it, placed but not shown.
    std::unique_ptr<TAboutForm> MakeForm(QWidget* mainWindow = nullptr);

    void MailToClick();
    void OpenWebClick();

private:
    std::string& Field(size_t key);
    TAppControl& launcher_;
};

} // namespace app::controls
