// The standard file and folder dialogs as the program shows them on the offscreen
// platform: Qt's own texts in Japanese, a size that shows the columns whole, and the
// options dialog's CFG button starting on the file it names; with a picture of the
// save dialog.
#include "QtEnv.h"
#include "support/TempDir.h"

#include "app/controls/EditButton.h"
#include "app/forms/SetupUnit.h"
#include "platform/Text.h"
#include "platform/UIServices.h"
#include "platform/qt/QtUI.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using platform::SJ;

namespace {

// The real UI services, with Qt's Japanese texts, for one test. Qt's dialogs keep
// their column widths among the user's settings: here in a folder of the test's own,
// so that every run starts from Qt's defaults.
struct RealDialogs {
    testsupport::TempDir settings;
    std::unique_ptr<QTranslator> texts = platform::qt::InstallQtTranslations();
    platform::qt::QtUIServices ui;
    platform::UIServices* previous = platform::SetUI(&ui);
    RealDialogs() { qttest::SetSettingsFolder(QString::fromStdString(settings.Path())); }
    ~RealDialogs()
    {
        platform::SetUI(previous);
        qttest::SetSettingsFolder(qttest::SettingsFolder());
    }
};

// Runs f on the file dialog once it is up; f closes it.
void WhenFileDialog(std::function<void(QFileDialog&)> f)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        QApplication::processEvents();
        f(*d);
    });
    timer->start(10);
}

// Every label and button text of a dialog, one a line.
QString TextsOf(QWidget& dialog)
{
    QStringList texts;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        if (l->isVisible()) texts << l->text();
    for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
        if (b->isVisible() && !b->text().isEmpty()) texts << b->text();
    return texts.join(u'\n');
}

bool HasEnglish(const QString& texts)
{
    for (const char* word : {"Look in", "File name", "File type", "Files of type", "Save", "Open", "Cancel",
                             "Directory", "Choose"})
        if (texts.contains(QString::fromLatin1(word))) return true;
    return false;
}

} // namespace

TEST(StandardDialog, QtsOwnTextsAreInstalledFromQtsFolder)
{
    const auto texts = platform::qt::InstallQtTranslations();
    ASSERT_NE(texts, nullptr) << "qtbase_ja.qm in Qt's translations folder";
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("アドレス:"));
}

TEST(StandardDialog, SaveDialogSpeaksJapaneseWithItsColumnsWhole)
{
    RealDialogs real;
    testsupport::TempDir dir;
    dir.Write("時刻表.txt", "x");
    QString texts;
    bool clipped = true;
    WhenFileDialog([&](QFileDialog& d) {
        texts = TextsOf(d);
        auto* tree = d.findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* side = d.findChild<QListView*>(QStringLiteral("sidebar"));
        if (!tree || !side) return d.reject();
        // The folder's entries are read on Qt's own thread: wait until they are in.
        for (int i = 0; i < 1000 && tree->model()->rowCount(tree->rootIndex()) == 0; ++i) {
            QThread::msleep(2);
            QApplication::processEvents();
        }
        QApplication::processEvents();
        clipped = tree->model()->rowCount(tree->rootIndex()) == 0;
        int used = 0;
        for (int c = 0; c < tree->header()->count(); ++c) {
            if (tree->header()->isSectionHidden(c)) continue;
            used += tree->header()->sectionSize(c);
            if (tree->header()->sectionSize(c) < static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(c))
                clipped = true;
        }
        if (used > tree->viewport()->width()) clipped = true;
        if (side->viewport()->width() < side->sizeHintForColumn(0)) clipped = true;
        qttest::SaveShot(d, QStringLiteral("dialog-save"));
        d.reject();
    });
    std::string path;
    EXPECT_FALSE(real.ui.SaveDialog(SJ("名前を付けて保存"), SJ("テキストファイル(*.txt)|*.txt|全て(*.*)|*.*"),
                                    dir.Sjis(), SJ("a.txt"), path));
    EXPECT_FALSE(texts.isEmpty());
    EXPECT_FALSE(HasEnglish(texts)) << texts.toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8("キャンセル"))) << texts.toStdString();
    EXPECT_FALSE(clipped) << "every column and place shows its text whole";
}

TEST(StandardDialog, FolderDialogSpeaksJapanese)
{
    RealDialogs real;
    testsupport::TempDir dir;
    QString texts;
    WhenFileDialog([&](QFileDialog& d) {
        texts = TextsOf(d);
        qttest::SaveShot(d, QStringLiteral("dialog-folder"));
        static_cast<QDialog&>(d).accept();
    });
    std::string folder = dir.Sjis();
    ASSERT_TRUE(real.ui.FolderDialog(SJ("保存先フォルダ"), folder));
    EXPECT_FALSE(HasEnglish(texts)) << texts.toStdString();
    EXPECT_EQ(platform::SjisToUtf8(folder) + "/", platform::SjisToUtf8(dir.Sjis()));
}

TEST(StandardDialog, TheCfgButtonStartsOnTheFileItNames)
{
    RealDialogs real;
    testsupport::TempDir dir;
    dir.Write("表示/viewer.cfg", "x");
    dir.Write("表示/other.cfg", "y");
    app::forms::TSetupForm form;
    form.CFGFile->SetText(dir.Sjis("表示/viewer.cfg"));
    QString folder, name;
    WhenFileDialog([&](QFileDialog& d) {
        folder = d.directory().absolutePath();
        if (auto* edit = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            name = edit->text();
            // The user types another file.
            edit->setText(QString::fromStdString(platform::SjisToUtf8(dir.Sjis("表示/other.cfg"))));
        }
        static_cast<QDialog&>(d).accept();
    });
    form.CFGFileBtnClick();
    EXPECT_EQ(folder.toStdString() + "/", platform::SjisToUtf8(dir.Sjis("表示/")));
    EXPECT_EQ(name, QStringLiteral("viewer.cfg"));
    EXPECT_EQ(platform::SjisToUtf8(form.CFGFile->Text()), platform::SjisToUtf8(dir.Sjis("表示/other.cfg")));
}
