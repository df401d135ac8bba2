// UpdateConfirm: the update confirmation dialog.
#include "app/forms/UpdateConfirm.h"

#include "platform/qt/Child.h"
#include "platform/qt/QtText.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace app::forms {

using platform::qt::MakeChild;
using platform::qt::ToQ;

namespace {

// Shows the files of an update as a checkable list and turns the checks into one yes or no per
// entry. The constructor copies the entries and adds one row for each, in the same order; Answers
// pairs row and entry by position, so the rows must not be sorted or removed. ConfirmUpdate runs
// the dialog and reads the answers only after it was accepted.
QString Utf8(const char* s) { return QString::fromUtf8(s); }

QString ChangeText(mainwin::TUpdateChange c)
{
    switch (c) {
    case mainwin::TUpdateChange::New: return Utf8("新規");
    case mainwin::TUpdateChange::Changed: return Utf8("変更");
    case mainwin::TUpdateChange::Removed: return Utf8("削除");
    }
    // Reached only by a value that no case names; the cell then stays empty.
    return {};
}

} // namespace

TUpdateConfirmForm::TUpdateConfirmForm(const std::vector<mainwin::TUpdateEntry>& entries, QWidget* parent)
    : QDialog(parent), entries_(entries)
{
    setObjectName(QStringLiteral("UpdateConfirmForm"));
    setWindowTitle(Utf8("スクリプト更新の確認"));
    auto* layout = new QVBoxLayout(this);
    auto* label = MakeChild<QLabel>(this, Utf8("次のファイルが更新されました。チェックしたものだけを組込みます。\n"
                                               "コンパイルできないスクリプトは組込まず、元に戻します。"));
    layout->addWidget(label);
    FileList = MakeChild<QTreeWidget>(this);
    FileList->setObjectName(QStringLiteral("FileList"));
    FileList->setRootIsDecorated(false);
    FileList->setHeaderLabels({Utf8("ファイル"), Utf8("変更"), Utf8("サイズ"), Utf8("SHA-256"), Utf8("コンパイル")});
    for (const mainwin::TUpdateEntry& e : entries_) {
        // Compiling matters only for a script that will still exist, so other files and removed
        // scripts get a dash. A script that fails shows its error after the mark.
        QString compiles = !e.IsScript || e.Change == mainwin::TUpdateChange::Removed ? Utf8("－")
                           : e.Compiles                                                ? Utf8("可")
                                                                                       : Utf8("不可: ") + ToQ(e.Error);
        // Passing FileList as parent appends the item and gives the tree ownership of it.
        auto* item = new QTreeWidgetItem(FileList, {ToQ(e.Name), ChangeText(e.Change), QString::number(e.Size),
                                                    QString::fromLatin1(e.Sha256), compiles});
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        Qt::ItemFlags flags = Qt::ItemIsSelectable;
        // A row without ItemIsEnabled is greyed and its box cannot be toggled, so an entry that is
        // not installable stays unchecked.
        if (e.Installable()) flags |= Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
        item->setFlags(flags);
        item->setCheckState(0, Qt::Unchecked);
    }
    for (int c = 0; c < FileList->columnCount(); ++c) FileList->resizeColumnToContents(c);
    layout->addWidget(FileList);
    auto* buttons = MakeChild<QDialogButtonBox>(this);
    OkButton = buttons->addButton(Utf8("組込む"), QDialogButtonBox::AcceptRole);
    CanButton = buttons->addButton(Utf8("取消し"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(760, 320);
}

// Installable() is asked again here, so a check mark alone is not enough. With three installable
// entries and only the second checked, the result is false, true, false.
std::vector<bool> TUpdateConfirmForm::Answers() const
{
    std::vector<bool> out;
    for (int i = 0; i < FileList->topLevelItemCount(); ++i)
        out.push_back(FileList->topLevelItem(i)->checkState(0) == Qt::Checked && entries_[static_cast<size_t>(i)].Installable());
    return out;
}

// Cancelling gives an empty vector, not one false per entry, so check the size before indexing it
// by entry.
std::vector<bool> ConfirmUpdate(QWidget* parent, const std::vector<mainwin::TUpdateEntry>& entries)
{
    TUpdateConfirmForm form(entries, parent);
    if (form.exec() != QDialog::Accepted) return {};
    return form.Answers();
}

} // namespace app::forms
