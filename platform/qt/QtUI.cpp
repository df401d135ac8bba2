// Message boxes, input box, file and folder dialogs, clipboard, busy cursor, pump.
#include "platform/qt/QtUI.h"

#include "platform/Files.h"
#include "platform/qt/QtText.h"

#include <QClipboard>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <array>
#include <utility>
#include <time.h>

namespace platform::qt {
namespace {

struct ButtonInfo {
    unsigned bit;
    const char* caption; // UTF-8
    DlgResult result;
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

} // namespace

QString ConvertFilter(std::string_view sjisFilter)
{
    const QStringList parts = ToQ(sjisFilter).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString desc = parts[i];
        QString masks = parts[i + 1].trimmed();
        masks.replace(u';', u' ');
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
    QMessageBox box(QMessageBox::NoIcon, ToQ(title_), ToQ(text), QMessageBox::NoButton, DialogParent());
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
}

DlgResult QtUIServices::MessageDlg(const std::string& text, DlgType type, unsigned buttons,
                                   const std::string& caption)
{
    const std::string title = caption.empty() ? DlgCaption(type, title_) : caption;
    QMessageBox box(IconOf(type), ToQ(title), ToQ(text), QMessageBox::NoButton, DialogParent());
    std::vector<std::pair<QAbstractButton*, DlgResult>> made;
    for (const auto& b : kButtons) {
        if ((buttons & b.bit) == 0)
            continue;
        QPushButton* button = box.addButton(QString::fromUtf8(b.caption), b.role);
        if (made.empty())
            box.setDefaultButton(button);
        if (b.bit == DlgButton::Cancel)
            box.setEscapeButton(button);
        made.emplace_back(button, b.result);
    }
    if (made.empty())
        made.emplace_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole), DlgResult::OK);
    box.exec();
    for (const auto& [button, result] : made)
        if (box.clickedButton() == button)
            return result;
    return DlgResult::None;
}

bool QtUIServices::InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    QInputDialog dialog(DialogParent());
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(ToQ(caption));
    dialog.setLabelText(ToQ(prompt));
    dialog.setTextValue(ToQ(value));
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("キャンセル"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    value = FromQ(dialog.textValue());
    return true;
}

bool QtUIServices::OpenDialog(const std::string& title, const std::string& filter, const std::string& folder,
                              bool multi, std::vector<std::string>& paths)
{
    QStringList chosen;
    if (multi) {
        chosen = QFileDialog::getOpenFileNames(DialogParent(), ToQ(title), LocalDir(folder), ConvertFilter(filter));
    } else {
        const QString one = QFileDialog::getOpenFileName(DialogParent(), ToQ(title), LocalDir(folder),
                                                         ConvertFilter(filter));
        if (!one.isEmpty())
            chosen << one;
    }
    if (chosen.isEmpty())
        return false;
    paths.clear();
    for (const auto& p : chosen)
        paths.push_back(ProgramPath(p));
    return true;
}

bool QtUIServices::SaveDialog(const std::string& title, const std::string& filter, const std::string& folder,
                              const std::string& fileName, std::string& path)
{
    QString start = LocalDir(folder);
    if (!fileName.empty())
        start = start.isEmpty() ? ToQ(fileName) : start + u'/' + ToQ(fileName);
    const QString chosen = QFileDialog::getSaveFileName(DialogParent(), ToQ(title), start, ConvertFilter(filter));
    if (chosen.isEmpty())
        return false;
    path = ProgramPath(chosen);
    return true;
}

bool QtUIServices::FolderDialog(const std::string& caption, std::string& folder)
{
    const QString chosen = QFileDialog::getExistingDirectory(DialogParent(), ToQ(caption), LocalDir(folder));
    if (chosen.isEmpty())
        return false;
    folder = ProgramPath(chosen);
    return true;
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
    if (!pumpEveryCall_ && CoarseNow() - lastPump_ < kPumpSlice)
        return;
    PumpNow();
}

void QtUIServices::PumpNow()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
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
    UI().MessageDlg(error.what(), DlgType::Error, DlgButton::OK);
}

} // namespace platform::qt
