// The conversion run and the table view in the main window on the offscreen platform:
// a station item of the conversion site converted from the loopback server into a tab
// whose text equals a golden viewer file, automatic merging by a rule of
// "AutoMerge.lst", tabs wrapping onto rows, the merge popup, dropped files and the
// arrival-station keys, with pictures of a converted table and of the merge popup.
#include "QtEnv.h"
#include "WindowFixture.h"
#include "support/ConvSite.h"
#include "support/FakeUI.h"
#include "support/NoSecrets.h"
#include "support/ProgramFolder.h"
#include "support/TempDir.h"

#include "app/forms/DataForm.h"
#include "app/forms/NaviMain.h"
#include "app/forms/SiteTreeModel.h"
#include "common/StrLibs.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUI.h"
#include "platform/qt/StatusPanels.h"
#include "platform/qt/TabStrip.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QWidgetAction>
#include <gtest/gtest.h>

#include <set>

using app::forms::TMainForm;
using mainwin::TCmd;
using platform::SJ;
using platform::qt::ToQ;

namespace {

struct Window : qttest::MainWindow {
    Window() : MainWindow({"conv.pss"}) { pages = testsupport::ConvPage; }
    // Opens the window and reads the conversion site's line into the list.
    TMainForm& Open()
    {
        OpenWindow(QSize(1000, 720));
        const QModelIndex line = Node(testsupport::kConvLine);
        EXPECT_TRUE(line.isValid());
        form->TreeView1->setCurrentIndex(line);
        form->Action(TCmd::AllRefresh)->trigger();
        QApplication::processEvents();
        return *form;
    }
    // Selects the list rows of these captions (UTF-8).
    void Pick(std::initializer_list<const char*> captions) { EXPECT_TRUE(MainWindow::Pick(captions)); }
    std::string Memo() const { return app::TDataDispForm::TextOf(*form->TimeMemo); }
    // A file of intermediate text with n tables of one station.
    std::string ManyTables(int n, const char* name)
    {
        std::string text;
        for (int i = 0; i < n; ++i) {
            const std::string d = "第" + std::to_string(100 + i) + "方面";
            text += "時刻,本線,中央駅," + d + ",平日\n件名,中央駅 本線 " + d + "\n6,00\n凡例,\n";
        }
        dir.Write(name, SJ(text));
        return dir.Sjis(name);
    }
};

// Writes what a test got beside its pictures, for a person to compare.
void KeepArtifact(const std::string& bytes, const QString& name)
{
    QDir().mkpath(QStringLiteral("qt-shots"));
    QFile f(QStringLiteral("qt-shots/") + name);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

} // namespace

TEST(ConversionForm, AStationItemBecomesATabWhoseTextIsTheViewerFile)
{
    Window w;
    TMainForm& f = w.Open();
    w.Pick({"A駅 北町方面"});
    ASSERT_TRUE(f.Action(TCmd::MakeTable)->isEnabled());
    f.Action(TCmd::MakeTable)->trigger();
    ASSERT_EQ(f.TabControl1->TabCount(), 1);
    EXPECT_EQ(f.TabControl1->CurrentIndex(), 0);
    EXPECT_EQ(platform::SjisToUtf8(f.TabControl1->TabCaption(0)), "[A]北町方面");
    const std::string golden = testsupport::ReadFixture("conv/a_north.tbl");
    const std::string memo = w.Memo();
    KeepArtifact(memo, QStringLiteral("conv-a_north.tbl"));
    EXPECT_EQ(memo, golden);
    EXPECT_EQ(memo, f.Core().Tables.GetOutputText(0)); // the text view holds the viewer text unchanged
    // Panel 3: the Shift-JIS bytes of the text with CR LF line ends.
    EXPECT_EQ(f.StatusBar1->PanelText(3), FormatThousands(static_cast<int32_t>(golden.size())) + SJ(" ﾊﾞｲﾄ"));
    EXPECT_EQ(platform::SjisToUtf8(platform::qt::FromQ(f.TimeLabel->text())), "A駅 本線 北町方面");
    EXPECT_EQ(f.NoteList->count(), 2);
    EXPECT_EQ(f.StationList->count(), 2);
    EXPECT_TRUE(f.NoteEditPage->isTabVisible(1));
    EXPECT_TRUE(f.Action(TCmd::ShowMap)->isEnabled());
    EXPECT_TRUE(f.Action(TCmd::EraseBtn)->isEnabled());
    // The script output is on the information window's last page.
    EXPECT_NE(app::TDataDispForm::TextOf(*f.InfoForm->OutputData).find(SJ("北町方面")), std::string::npos);
    // With the notes panel shown beside the text view.
    if (!f.Action(TCmd::DestEdit)->isChecked()) f.Action(TCmd::DestEdit)->trigger();
    EXPECT_TRUE(f.NoteEditPage->isVisible());
    QApplication::processEvents();
    qttest::SaveShot(f, QStringLiteral("conv-table"));
    // Copy takes the text view's text.
    f.Action(TCmd::CopyData)->trigger();
    EXPECT_EQ(w.ui.clipboard, golden);
    f.Action(TCmd::EraseBtn)->trigger();
    EXPECT_EQ(f.TabControl1->TabCount(), 0);
    EXPECT_EQ(w.Memo(), "");
    EXPECT_EQ(f.StatusBar1->PanelText(3), SJ("0 ﾊﾞｲﾄ"));
}

TEST(ConversionForm, AMergeRuleMakesTwoDirectionItemsOneTab)
{
    Window w;
    w.Data("AutoMerge.lst", "A,北町方面,南町方面\r\n");
    w.Ini("ATUOMERGE=1\r\n");
    TMainForm& f = w.Open();
    w.Pick({"A駅 北町方面", "A駅 南町方面"});
    f.Action(TCmd::MakeTable)->trigger();
    ASSERT_EQ(f.TabControl1->TabCount(), 1);
    EXPECT_EQ(platform::SjisToUtf8(f.TabControl1->TabCaption(0)), "[A]南町・北町方面");
    EXPECT_TRUE(f.Action(TCmd::MergeAction)->isChecked());
}

TEST(ConversionForm, TabsWrapOntoSeveralRowsAndTheMergePopupHasColumns)
{
    Window w;
    TMainForm& f = w.Open();
    f.Core().Conversion().DropFiles({w.ManyTables(45, "many.txt")});
    ASSERT_EQ(f.TabControl1->TabCount(), 45);
    QApplication::processEvents();
    EXPECT_GT(f.TabControl1->RowCount(), 1);
    qttest::SaveShot(f, QStringLiteral("conv-tabs"));
    // A right click on the tab strip opens the merge popup: one grid with three columns.
    ASSERT_TRUE(f.TabPopup());
    emit f.TabControl1->customContextMenuRequested(QPoint(4, 4));
    QApplication::processEvents();
    ASSERT_TRUE(f.MergePopup->isVisible());
    QList<QToolButton*> entries = f.MergePopup->findChildren<QToolButton*>();
    ASSERT_EQ(entries.size(), 44);
    std::set<int> columns;
    for (QToolButton* b : entries) columns.insert(b->x());
    EXPECT_EQ(columns.size(), 3u);
    qttest::SaveShot(*f.MergePopup, QStringLiteral("conv-merge-popup"));
    // Choosing an entry merges it into the current tab.
    QTest::mouseClick(entries.last(), Qt::LeftButton);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(f.MergePopup->isVisible());
    EXPECT_EQ(f.TabControl1->TabCount(), 44);
}

TEST(ConversionForm, AFewMergeEntriesAreAPlainMenu)
{
    Window w;
    TMainForm& f = w.Open();
    w.Pick({"A駅 北町方面", "A駅 南町方面", "B駅 北町方面"});
    f.Action(TCmd::MakeTable)->trigger();
    ASSERT_EQ(f.TabControl1->TabCount(), 3);
    // The tab strip picks a tab as the user clicks it.
    int a = -1;
    for (int i = 0; i < 3; ++i)
        if (platform::SjisToUtf8(f.TabControl1->TabCaption(i)) == "[A]北町方面") a = i;
    ASSERT_GE(a, 0);
    QTest::mouseClick(f.TabControl1->Tab(a), Qt::LeftButton);
    EXPECT_EQ(platform::SjisToUtf8(platform::qt::FromQ(f.TimeLabel->text())), "A駅 本線 北町方面");
    const QList<QAction*> entries = f.MergePopup->actions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->text().toStdString(), "← [A]南町方面 を結合");
    entries[0]->trigger();
    QApplication::processEvents();
    EXPECT_EQ(f.TabControl1->TabCount(), 2);
}

TEST(ConversionForm, FilesDroppedOnTheTextViewAddTables)
{
    Window w;
    TMainForm& f = w.Open();
    const std::string path = w.ManyTables(2, "two.txt");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(platform::SjisToUtf8(path)))});
    QWidget* target = f.TimeMemo->viewport();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_EQ(f.TabControl1->TabCount(), 2);
    // Not as text: the view shows the first table.
    EXPECT_EQ(w.Memo(), f.Core().Tables.GetOutputText(0));
}

TEST(ConversionForm, CtrlArrowsMoveTheSelectedArrivalStation)
{
    Window w;
    TMainForm& f = w.Open();
    w.Pick({"A駅 北町方面"});
    f.Action(TCmd::MakeTable)->trigger();
    ASSERT_EQ(f.StationList->count(), 2);
    EXPECT_EQ(f.StationList->item(0)->text().toStdString(), "中町");
    f.StationList->setCurrentRow(0);
    qttest::Key(*f.StationList, Qt::Key_Down, Qt::ControlModifier);
    ASSERT_EQ(f.StationList->count(), 2);
    EXPECT_EQ(f.StationList->item(0)->text().toStdString(), "北町");
    EXPECT_EQ(f.StationList->currentRow(), 1);
    // Without Ctrl the key only moves the selection.
    qttest::Key(*f.StationList, Qt::Key_Up);
    EXPECT_EQ(f.StationList->item(0)->text().toStdString(), "北町");
    EXPECT_EQ(f.StationList->currentRow(), 0);
    // A checked station is deleted from the popup.
    f.StationList->item(0)->setCheckState(Qt::Checked);
    emit f.StationList->customContextMenuRequested(QPoint(2, 2));
    QApplication::processEvents();
    EXPECT_TRUE(f.Action(TCmd::N_Delete)->isEnabled());
    f.EditPopup->close();
    f.Action(TCmd::N_Delete)->trigger();
    ASSERT_EQ(f.StationList->count(), 1);
    EXPECT_EQ(f.StationList->item(0)->text().toStdString(), "中町");
}

TEST(ConversionForm, ADoubleClickOnAnItemConvertsIt)
{
    Window w;
    TMainForm& f = w.Open();
    const QAbstractItemModel* m = f.ListIcons->model();
    QModelIndex b;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toString() == QStringLiteral("B駅 北町方面")) b = m->index(r, 0);
    ASSERT_TRUE(b.isValid());
    const QPoint at = f.ListIcons->visualRect(b).center();
    QTest::mouseClick(f.ListIcons->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(f.ListIcons->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(f.TabControl1->TabCount(), 1);
    EXPECT_EQ(platform::SjisToUtf8(f.TabControl1->TabCaption(0)), "[B]北町方面");
}

TEST(ConversionForm, NoMergeEntryNoPopupAndTheNextClickReachesTheTabs)
{
    Window w;
    TMainForm& f = w.Open();
    w.Pick({"A駅 北町方面", "B駅 北町方面"});
    f.Action(TCmd::MakeTable)->trigger();
    ASSERT_EQ(f.TabControl1->TabCount(), 2);
    ASSERT_TRUE(f.TabPopup()) << "two tabs: the strip has its popup";
    ASSERT_TRUE(f.MergePopup->actions().isEmpty()) << "no other table of the same station";
    emit f.TabControl1->customContextMenuRequested(QPoint(4, 4));
    QApplication::processEvents();
    EXPECT_FALSE(f.MergePopup->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    const int other = f.TabControl1->CurrentIndex() == 0 ? 1 : 0;
    QTest::mouseClick(f.TabControl1->Tab(other), Qt::LeftButton);
    EXPECT_EQ(f.TabControl1->CurrentIndex(), other);
    EXPECT_EQ(f.TimeLabel->text(), ToQ(f.Core().Tables.GetItemText(other, 5)));
}
