// Message boxes, input box, file and folder dialogs, clipboard, busy cursor, pump.
#include "platform/qt/QtUI.h"

#include "platform/Files.h"
#include "platform/qt/QtText.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <array>
#include <utility>
#include <time.h>

namespace platform::qt {
namespace {

// Puts modal dialogs, the clipboard, the busy cursor and event pumping behind the UI service
// interface, turning Shift-JIS into QString on the way in and back on the way out. The dialog
// methods build their dialog on the stack and run it through Exec, which lists it in open_ while
// its nested event loop runs. EndSession sets ending_ before it cancels what is open, so code
// resumed by a closing dialog gets an immediate answer instead of another dialog. A standard
// exception caught in TApplication::notify goes through MessageDlg as well.
struct ButtonInfo {
    unsigned bit;
    const char* caption; // UTF-8
    DlgResult result;
    // CancelDialog reads the role too: without an escape or Cancel button it presses a NoRole one,
    // and it does not press a lone YesRole button.
    QMessageBox::ButtonRole role;
};

// In the order the buttons stand in a dialog.
constexpr std::array<ButtonInfo, 8> kButtons = {{
    {DlgButton::Yes, "はい(&Y)", DlgResult::Yes, QMessageBox::YesRole},
    {DlgButton::No, "いいえ(&N)", DlgResult::No, QMessageBox::NoRole},
    {DlgButton::OK, "OK", DlgResult::OK, QMessageBox::AcceptRole},
    {DlgButton::Cancel, "キャンセル", DlgResult::Cancel, QMessageBox::RejectRole},
    {DlgButton::Abort, "中止(&A)", DlgResult::Abort, QMessageBox::RejectRole},
    {DlgButton::Retry, "再試行(&R)", DlgResult::Retry, QMessageBox::AcceptRole},
    {DlgButton::Ignore, "無視(&I)", DlgResult::Ignore, QMessageBox::AcceptRole},
    {DlgButton::All, "すべて(&A)", DlgResult::All, QMessageBox::YesRole},
}};

// Null when no window of the program is active; the dialog then has no parent. While a dialog is
// active it becomes the parent of the next one.
QWidget* DialogParent() { return QApplication::activeWindow(); }

QString LocalDir(const std::string& sjisFolder)
{
    return sjisFolder.empty() ? QString() : QString::fromStdString(ToLocalPath(sjisFolder));
}

std::string ProgramPath(const QString& local) { return FromLocalPath(local.toStdString()); }

QMessageBox::Icon IconOf(DlgType type)
{
    switch (type) {
    case DlgType::Warning: return QMessageBox::Warning;
    case DlgType::Error: return QMessageBox::Critical;
    case DlgType::Information: return QMessageBox::Information;
    case DlgType::Confirmation: return QMessageBox::Question;
    case DlgType::Custom: break;
    }
    return QMessageBox::NoIcon;
}

// Qt's catalogue of its own texts, and the smallest size of a file dialog in average
// character widths and line heights: the name, size, type and date columns whole.
constexpr const char* kQtCatalogue = "qtbase_ja";
// The name column keeps at least kLeastNameColumns characters even when the other columns leave it
// less.
constexpr int kDialogColumns = 96, kDialogLines = 26, kLeastNameColumns = 24;

// The widths of the size, type and date columns and of the side bar's places:
// at least what their texts need. Qt's own dialog only; a native one has none of these.
void FitDetails(QFileDialog& dialog)
{
    // The widgets are found by the object names Qt gives them inside its own dialog, so each
    // lookup may come back null and is checked.
    auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree) return;
    QHeaderView* header = tree->header();
    int others = 0;
    for (int c = 1; c < header->count(); ++c) {
        if (header->isSectionHidden(c)) continue;
        // Columns only grow: one 120 wide whose contents need 90 goes back to 120, one that needs
        // 150 gets 150.
        const int was = header->sectionSize(c);
        tree->resizeColumnToContents(c);
        if (header->sectionSize(c) < was) header->resizeSection(c, was);
        others += header->sectionSize(c);
    }
    // The name takes the rest, so that no column lies beyond the list's right edge.
    const int leastName = QFontMetrics(tree->font()).averageCharWidth() * kLeastNameColumns;
    // With a viewport of 700 and 400 taken by the others the name gets 300. With a viewport of 450
    // only 50 would be left, so at 7 pixels a character the minimum of 168 applies and the list
    // scrolls sideways.
    header->resizeSection(0, std::max(leastName, tree->viewport()->width() - others));
    auto* side = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    if (!side || !splitter || splitter->count() != 2) return;
    const int need = side->sizeHintForColumn(0) + side->frameWidth() * 2 + side->verticalScrollBar()->sizeHint().width();
    QList<int> sizes = splitter->sizes();
    if (sizes.size() != 2 || sizes[0] >= need) return;
    // The list gives up what the side bar gains, so the total stays: 100 and 500 with a need of
    // 160 become 160 and 440.
    sizes[1] = std::max(0, sizes[1] - (need - sizes[0]));
    sizes[0] = need;
    splitter->setSizes(sizes);
}

// Sizes a file dialog so that it shows its columns unclipped, fitted again each time
// a folder's entries have been read.
void FitFileDialog(QFileDialog& dialog)
{
    const QFontMetrics fm(dialog.font());
    // At 7 pixels a character and 16 a line this is 672 by 416; a larger size hint wins.
    const QSize least(fm.averageCharWidth() * kDialogColumns, fm.lineSpacing() * kDialogLines);
    dialog.resize(dialog.sizeHint().expandedTo(least));
    if (auto* model = dialog.findChild<QFileSystemModel*>())
        QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [&dialog] { FitDetails(dialog); });
    // Runs on the first turn of the event loop inside exec, when the list has its real width. With
    // the dialog as context, the call is dropped if the dialog is gone by then.
    QTimer::singleShot(0, &dialog, [&dialog] { FitDetails(dialog); });
}

// What a message dialog answers once the session is ending, unshown: Cancel or No
// where it has them, else its only button unless that is Yes, else nothing.
DlgResult SessionEndAnswer(unsigned buttons)
{
    // MessageDlg gives a box without requested buttons a single OK, so the unshown answer is OK
    // too.
    if (buttons == 0) return DlgResult::OK;
    if (buttons & DlgButton::Cancel) return DlgResult::Cancel;
    if (buttons & DlgButton::No) return DlgResult::No;
    // Equality, not a bit test, so this matches a sole button: Abort alone answers Abort, while OK
    // with Retry answers None.
    for (const auto& b : kButtons)
        if (buttons == b.bit && b.bit != DlgButton::Yes) return b.result;
    return DlgResult::None;
}

// A text shown in a line of its own: control characters as their visible symbols.
QString OneLine(const std::string& sjis)
{
    QString text = ToQ(sjis);
    for (QChar& c : text) {
        // A line feed, 0x0A, becomes U+240A, so a line break inside an argument cannot start a new
        // line in the list that ConfirmCommand shows.
        if (c.unicode() < 0x20) c = QChar(char16_t(0x2400 + c.unicode()));
        else if (c.unicode() == 0x7F) c = QChar(char16_t(0x2421));
    }
    return text;
}

// The most modal dialogs cancelled in one go: more would be a dialog that refuses.
constexpr int kMostOpenDialogs = 32;

} // namespace

void CancelDialog(QDialog& dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        const QList<QAbstractButton*> buttons = box->buttons();
        // Finds the Cancel button of MessageDlg, which is added by caption and role and so is
        // unknown to the standard button lookup that follows.
        QAbstractButton* pick = box->escapeButton();
        if (!pick) pick = box->button(QMessageBox::Cancel);
        for (QAbstractButton* b : buttons)
            if (!pick && box->buttonRole(b) == QMessageBox::NoRole) pick = b;
        if (!pick && buttons.size() == 1 && box->buttonRole(buttons.front()) != QMessageBox::YesRole)
            pick = buttons.front();
        if (pick) {
            // A click, unlike reject, records the button, so the code that ran the box reads its
            // answer from clickedButton as if the user had pressed it.
            pick->click();
            return;
        }
    }
    dialog.reject();
}

bool CancelOpenDialogs()
{
    bool any = false;
    QWidget* last = nullptr;
    for (int i = 0; i < kMostOpenDialogs; ++i) {
        // A popup lies above the modal dialog it was opened from, so it has to go first.
        QWidget* top = QApplication::activePopupWidget();
        if (!top) top = QApplication::activeModalWidget();
        // Meeting the same widget twice running means that it did not close, and trying again
        // would not help.
        if (!top || top == last) break;
        last = top;
        any = true;
        if (auto* dialog = qobject_cast<QDialog*>(top)) CancelDialog(*dialog);
        else top->close();
    }
    return any;
}

std::unique_ptr<QTranslator> InstallQtTranslations()
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QString::fromLatin1(kQtCatalogue), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    // The application keeps only a plain pointer and the translator's destructor takes it out
    // again, so the caller has to hold on to the result.
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

QString ConvertFilter(std::string_view sjisFilter)
{
    const QStringList parts = ToQ(sjisFilter).split(u'|');
    QStringList filters;
    // Takes the parts in pairs and ignores a last description without a mask. "Text|*.txt;*.log"
    // becomes "Text (*.txt *.log)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString desc = parts[i];
        QString masks = parts[i + 1].trimmed();
        masks.replace(u';', u' ');
        // Folds the double blank that "*.a; *.b" leaves once its semicolon is a blank; the
        // comparison with the description below needs this single-blank form.
        masks = masks.simplified();
        if (masks.isEmpty())
            continue;
        // Qt reads the patterns from the last brackets; keep a description that
        // already ends in them as it is.
        if (desc.endsWith(u'(' + masks + u')'))
            filters << desc;
        else
            filters << desc + QStringLiteral(" (") + masks + QChar(u')');
    }
    return filters.join(u";;");
}

std::string DlgCaption(DlgType type, const std::string& appTitle)
{
    switch (type) {
    case DlgType::Warning: return FromQ(QStringLiteral("警告"));
    case DlgType::Error: return FromQ(QStringLiteral("エラー"));
    case DlgType::Information: return FromQ(QStringLiteral("情報"));
    case DlgType::Confirmation: return FromQ(QStringLiteral("確認"));
    case DlgType::Custom: break;
    }
    return appTitle;
}

std::string DlgButtonCaption(unsigned button)
{
    // Matches exactly one bit; a combination of bits or an unknown one gives an empty caption. The
    // "&" that marks the shortcut key stays in the text.
    for (const auto& b : kButtons)
        if (b.bit == button)
            return FromQ(QString::fromUtf8(b.caption));
    return {};
}

QtUIServices::QtUIServices()
    : title_(FromQ(QCoreApplication::applicationName())), lastPump_(CoarseNow())
{
}

void QtUIServices::ShowMessage(const std::string& text)
{
    if (ending_) return;
    QMessageBox box(QMessageBox::NoIcon, ToQ(title_), ToQ(text), QMessageBox::NoButton, DialogParent());
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    Exec(box);
}

DlgResult QtUIServices::MessageDlg(const std::string& text, DlgType type, unsigned buttons,
                                   const std::string& caption)
{
    if (ending_) return SessionEndAnswer(buttons);
    const std::string title = caption.empty() ? DlgCaption(type, title_) : caption;
    QMessageBox box(IconOf(type), ToQ(title), ToQ(text), QMessageBox::NoButton, DialogParent());
    std::vector<std::pair<QAbstractButton*, DlgResult>> made;
    // Buttons are made in table order whatever the order of the bits, and the first one made is
    // the default: Yes, No and Cancel together default to Yes.
    for (const auto& b : kButtons) {
        if ((buttons & b.bit) == 0)
            continue;
        QPushButton* button = box.addButton(QString::fromUtf8(b.caption), b.role);
        if (made.empty())
            box.setDefaultButton(button);
        // Makes the Esc key and CancelDialog both answer Cancel.
        if (b.bit == DlgButton::Cancel)
            box.setEscapeButton(button);
        made.emplace_back(button, b.result);
    }
    if (made.empty())
        made.emplace_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole), DlgResult::OK);
    Exec(box);
    // The result of exec has no defined meaning for buttons added by caption, so the clicked
    // button is looked up instead. Closing the box without a button leaves none clicked and gives
    // None.
    for (const auto& [button, result] : made)
        if (box.clickedButton() == button)
            return result;
    return DlgResult::None;
}

bool QtUIServices::InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    if (ending_) return false;
    QInputDialog dialog(DialogParent());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(ToQ(caption));
    dialog.setLabelText(ToQ(prompt));
    dialog.setTextValue(ToQ(value));
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("キャンセル"));
    if (Exec(dialog) != QDialog::Accepted)
        return false;
    // Written only on acceptance; a cancelled dialog leaves the caller's value as it was.
    value = FromQ(dialog.textValue());
    return true;
}

bool QtUIServices::OpenDialog(const std::string& title, const std::string& filter, const std::string& folder,
                              bool multi, std::vector<std::string>& paths)
{
    if (ending_) return false;
    QFileDialog dialog(DialogParent(), ToQ(title), LocalDir(folder), ConvertFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multi ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    FitFileDialog(dialog);
    if (Exec(dialog) != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return false;
    // Cleared only once there is a choice, so cancelling keeps the caller's earlier list.
    paths.clear();
    for (const auto& p : chosen)
        paths.push_back(ProgramPath(p));
    return true;
}

bool QtUIServices::SaveDialog(const std::string& title, const std::string& filter, const std::string& folder,
                              const std::string& fileName, std::string& path)
{
    if (ending_) return false;
    // Folder and name go in as one start path, from which Qt takes both the folder to open and the
    // name to propose. Without a folder the name stands alone.
    QString start = LocalDir(folder);
    if (!fileName.empty())
        start = start.isEmpty() ? ToQ(fileName) : start + u'/' + ToQ(fileName);
    QFileDialog dialog(DialogParent(), ToQ(title), start, ConvertFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    FitFileDialog(dialog);
    if (Exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = ProgramPath(dialog.selectedFiles().front());
    return true;
}

bool QtUIServices::FolderDialog(const std::string& caption, std::string& folder)
{
    if (ending_) return false;
    QFileDialog dialog(DialogParent(), ToQ(caption), LocalDir(folder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    FitFileDialog(dialog);
    if (Exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    folder = ProgramPath(dialog.selectedFiles().front());
    return true;
}

bool QtUIServices::ConfirmCommand(const std::string& script, const std::vector<std::string>& argv)
{
    // The program name is read from argv.front(), so an empty command is refused before that.
    if (ending_ || argv.empty()) return false;
    // Both texts go in with one arg call, so a "%2" inside the script's name is not taken for the
    // second placeholder.
    QString text = QStringLiteral("スクリプト %1 がプログラムを実行しようとしています。\n\nプログラム: %2\n")
                       .arg(OneLine(script), OneLine(argv.front()));
    if (argv.size() == 1) text += QStringLiteral("引数: なし\n");
    else text += QStringLiteral("引数 (%1 個):\n").arg(argv.size() - 1);
    for (size_t i = 1; i < argv.size(); ++i)
        text += QStringLiteral("  %1: 「%2」\n").arg(i).arg(OneLine(argv[i]));
    text += QStringLiteral("\nこのプログラムはあなたの権限で動きます。実行しますか？");
    QMessageBox box(QMessageBox::Warning, ToQ(DlgCaption(DlgType::Confirmation, title_)), text, QMessageBox::NoButton,
                    DialogParent());
    box.setObjectName(QStringLiteral("CommandConfirm"));
    // By default a message box guesses the format and would render tags found in an argument;
    // plain text shows them as written.
    box.setTextFormat(Qt::PlainText);
    QPushButton* run = box.addButton(QString::fromUtf8(kRunCommand), QMessageBox::AcceptRole);
    QPushButton* dontRun = box.addButton(QString::fromUtf8(kDontRunCommand), QMessageBox::RejectRole);
    // Default and escape button are both the refusal, so Enter, Esc and CancelDialog all leave the
    // command unrun.
    box.setDefaultButton(dontRun);
    box.setEscapeButton(dontRun);
    Exec(box);
    return box.clickedButton() == run;
}

int QtUIServices::Exec(QDialog& dialog)
{
    if (ending_) return QDialog::Rejected;
    open_.emplace_back(&dialog);
    const int result = dialog.exec();
    // Removed by value, so it does not matter whether this dialog is still the last in the list.
    std::erase(open_, QPointer<QDialog>(&dialog));
    return result;
}

void QtUIServices::EndSession()
{
    ending_ = true;
    // Innermost first, since an outer exec cannot return before the inner one. The list keeps its
    // entries during the walk: Exec takes a dialog out only after its loop has returned.
    for (auto it = open_.rbegin(); it != open_.rend(); ++it)
        if (*it) CancelDialog(**it);
    // Reaches the popups and modal dialogs that were not run through Exec.
    CancelOpenDialogs();
}

std::string QtUIServices::ClipboardText() { return FromQ(QGuiApplication::clipboard()->text()); }

void QtUIServices::SetClipboardText(const std::string& text) { QGuiApplication::clipboard()->setText(ToQ(text)); }

void QtUIServices::BeginBusyCursor()
{
    ++busyDepth_;
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void QtUIServices::EndBusyCursor()
{
    // A surplus call is ignored, so it cannot take away an override cursor that other code has
    // set.
    if (busyDepth_ == 0)
        return;
    --busyDepth_;
    QApplication::restoreOverrideCursor();
}

std::chrono::nanoseconds QtUIServices::CoarseNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void QtUIServices::Pump()
{
    if (PumpDue())
        PumpNow();
}

void QtUIServices::PumpNow()
{
    // Handlers, user input included, run inside this call, so the caller's state may have changed
    // on return.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Read after the events, so the next slice starts when the handlers are done, however long
    // they took.
    lastPump_ = CoarseNow();
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    }
    return false;
}

void ShowException(const std::exception& error)
{
    // Once the session is ending MessageDlg returns at once, so the message is not shown.
    UI().MessageDlg(error.what(), DlgType::Error, DlgButton::OK);
}

} // namespace platform::qt
