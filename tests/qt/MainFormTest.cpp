// The main window on the offscreen platform: built whole from the command table, a
// node selected with the mouse and refreshed from the loopback server, Stop during a
// stalled fetch, the shortcut keys of the window's actions, and its pictures.
#include "QtEnv.h"
#include "WindowFixture.h"
#include "support/FakeUI.h"
#include "support/NoSecrets.h"
#include "support/ProgramFolder.h"

#include "app/forms/DataForm.h"
#include "app/forms/NaviMain.h"
#include "app/forms/SiteTreeModel.h"
#include "platform/Text.h"
#include "platform/qt/Actions.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUI.h"
#include "platform/qt/StatusPanels.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

#include <chrono>
#include <set>

using app::forms::TMainForm;
using mainwin::Command;
using mainwin::Commands;
using mainwin::TCmd;
using platform::SJ;
using platform::qt::FromQ;
using platform::qt::ToQ;

namespace {

// Dialogs answered from the test's queues; the message loop pumped as the program pumps it.
struct Window : qttest::MainWindow {
    // Without an argument only the script rail.pss is used; PicturesInTheFourListStyles passes a
    // second one.
    explicit Window(std::initializer_list<const char*> scripts = {"rail.pss"}) : MainWindow(scripts) {}
    TMainForm& Open() { return OpenWindow(); }
    // Clicks a tree node as the user does.
    void Click(const std::string& utf8Path)
    {
        const QModelIndex at = Node(utf8Path);
        // A fatal assertion leaves only this helper: the calling test records the failure and goes
        // on without the click.
        ASSERT_TRUE(at.isValid()) << utf8Path;
        // The node must be scrolled into view first, or its rectangle could lie outside the area
        // that can be clicked.
        form->TreeView1->scrollTo(at);
        const QRect r = form->TreeView1->visualRect(at);
        // An item view takes its mouse events on the viewport, and visualRect is in the viewport's
        // coordinates too.
        QTest::mouseClick(form->TreeView1->viewport(), Qt::LeftButton, {}, r.center());
    }
    // The panels hold Shift-JIS; the conversion lets the tests compare with their UTF-8 literals.
    std::string Status(size_t panel) const { return platform::SjisToUtf8(form->StatusBar1->PanelText(panel)); }
};

// The path starts at the root's caption, and a backslash separates the levels.
const char* kMain = "時刻表サイト\\鉄道サイト\\本線 (上り)";

} // namespace

TEST(MainForm, BuiltWholeFromTheCommandTable)
{
    Window w;
    TMainForm& f = w.Open();
    EXPECT_EQ(f.windowTitle().toStdString(), "Morvesta5 on SORBEL (v.5.0.0)");
    for (const mainwin::TCommandInfo& c : Commands()) {
        QAction* a = f.Action(c.Id);
        // These three commands have no QAction, so Action must return null for them.
        if (c.Id == TCmd::LeftPanel || c.Id == TCmd::MainPanel || c.Id == TCmd::FindString) {
            EXPECT_EQ(a, nullptr) << c.Name;
            continue;
        }
        ASSERT_NE(a, nullptr) << c.Name;
        // For the other kinds it is enough that an action exists.
        if (c.Kind != mainwin::TCmdKind::Action) continue;
        // The menu caption wins when there is one. The plain caption is still expected as the icon
        // text below, so the two may differ.
        const char* text = *c.MenuCaption ? c.MenuCaption : c.Caption;
        EXPECT_EQ(a->text().toStdString(), text) << c.Name;
        if (c.Id == TCmd::ExportAction) continue; // a submenu
        EXPECT_EQ(a->iconText().toStdString(), c.Caption) << c.Name;
        // An empty shortcut text gives an empty key sequence, so a command without a key is also
        // checked to have none.
        EXPECT_EQ(a->shortcut(), QKeySequence::fromString(QString::fromLatin1(c.ShortCut), QKeySequence::PortableText))
            << c.Name;
        // Without a hint of its own a QAction derives its tool tip from its text, so empty hints
        // are not compared.
        if (*c.Hint && c.Id != TCmd::OpenExplorer) { // that one names the save folder
            EXPECT_EQ(a->toolTip().toStdString(), c.Hint) << c.Name;
        }
        EXPECT_EQ(a->isCheckable(), (c.Flags & mainwin::cmdflag::Switch) != 0) << c.Name;
        // The actions must mirror the core's state table, which is indexed by command.
        EXPECT_EQ(a->isEnabled(), f.Core().States()[mainwin::Index(c.Id)].Enabled) << c.Name;
    }
    // The menus in their order.
    std::vector<std::string> file;
    for (QAction* a : f.File1->actions()) file.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    EXPECT_EQ(file, (std::vector<std::string>{"最新の情報に更新(&R)", "-", "Velmuir休日データ(&H)", "-",
                                              "テーブルを保存(&S)", "全てのテーブルを保存(&A)", "-",
                                              "保存先のフォルダを開く", "-", "エクスポート", "-",
                                              "スクリプト更新チェック", "全ての更新チェック", "-", "URLデータを保存",
                                              "無駄なツリーを整理", "初期状態に戻す(&I)", "-", "キャッシュ消去(&C)",
                                              "お気に入りを全て消去(&D)", "-", "終了(&X)"}));
    std::vector<std::string> bar;
    for (QAction* a : f.ToolBar1->actions()) bar.push_back(a->text().toStdString());
    EXPECT_EQ(bar, (std::vector<std::string>{"ファイル(&F)", "編集(&E)", "表示(&V)", "設定(&O)", "ヘルプ(&H)"}));
    ASSERT_EQ(f.StatusBar1->PanelCount(), 4u);
    EXPECT_EQ(f.StatusBar1->PanelWidth(0), 120);
    EXPECT_EQ(f.StatusBar1->PanelWidth(3), 100);
    EXPECT_EQ(f.StopBtn->toolTip().toStdString(), "読込みを中断");
    EXPECT_FALSE(f.StopBtn->isEnabled());
    // The debug-text item shows only with the debug menu unlocked.
    EXPECT_FALSE(f.Action(TCmd::N_Debug)->isVisible());
    // The tree: the root, expanded, over the site; the root selected.
    EXPECT_TRUE(w.Node(kMain).isValid());
    EXPECT_TRUE(f.TreeView1->isExpanded(w.Node("時刻表サイト")));
    EXPECT_EQ(f.TreeView1->currentIndex(), w.Node("時刻表サイト"));
}

TEST(MainForm, ANodeClickedListsItsItemsAndRefreshFetchesThem)
{
    Window w;
    // The data file is written before the window opens. The node numbers are hexadecimal and the
    // references to them decimal: N00000101 is node 257, so the item "D:257" belongs to the main
    // line, whose parent 256 is N00000100.
    w.Data("Morva5.eki", "N00000100,0,鉄道サイト,-1,1\r\nN00000101,256,\"本線 (上り)\",2,1\r\n"
                         "D:257,0,古い駅,1,2004/01/01,http://x.invalid/old,4,0,\r\n");
    TMainForm& f = w.Open();
    w.Click(kMain);
    EXPECT_EQ(w.ListCaptions(), (std::vector<std::string>{"古い駅"}));
    EXPECT_EQ(w.Status(2), w.Url("/line/main.html"));
    EXPECT_TRUE(f.Action(TCmd::AllRefresh)->isEnabled());
    // The refresh runs to its end inside trigger(), so the list can be compared right after it.
    // The stored item has to give way to the two fetched ones.
    f.Action(TCmd::AllRefresh)->trigger();
    EXPECT_EQ(w.ListCaptions(), (std::vector<std::string>{"A駅 上り", "B駅 上り"}));
    EXPECT_EQ(w.Status(1), "2/ 2 項目");
    // The HTTP information window has the fetched page.
    ASSERT_NE(f.InfoForm, nullptr);
    // The information window is filled even while it is hidden.
    EXPECT_FALSE(f.InfoForm->isVisible());
    EXPECT_TRUE(app::TDataDispForm::TextOf(*f.InfoForm->HTMLText).find(SJ("B駅 上り")) != std::string::npos);
    // Selecting a row shows its address and enables its commands.
    f.ListIcons->selectionModel()->setCurrentIndex(f.ListIcons->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(w.Status(2), w.Url("/tt/b_up.html") + "()"); // its parameter is 2, its text empty
    EXPECT_TRUE(f.Action(TCmd::OpenPage)->isEnabled());
    f.Action(TCmd::OpenPage)->trigger();
    ASSERT_EQ(w.starter.started.size(), 1u);
    EXPECT_EQ(w.starter.started[0].back(), w.Url("/tt/b_up.html"));
}

TEST(MainForm, StopDuringAStalledFetchEndsTheRunAtOnce)
{
    Window w;
    TMainForm& f = w.Open();
    w.Click("時刻表サイト\\鉄道サイト\\山線");
    // Stays false if the timer never gets to act, so the check after the run then fails.
    bool stopShown = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The timer fires from the message loop that is pumped during the refresh. Waiting for the
        // first request makes sure that Stop is pressed while the fetch is under way and not
        // before.
        if (w.server.RequestCount() == 0) return;
        // Stopped before the click, so that Stop is pressed once only.
        poll.stop();
        // Read before the click, because stopping the run turns both states round again.
        stopShown = f.StopBtn->isEnabled() && !f.LeftPanel->isEnabled();
        QTest::mouseClick(f.StopBtn, Qt::LeftButton);
    });
    poll.start();
    const auto started = std::chrono::steady_clock::now();
    f.Action(TCmd::AllRefresh)->trigger();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(stopShown);
    // A generous limit: it only has to tell a stopped fetch from one that waits for the stalled
    // page.
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(f.Core().ScriptCall.GetState(), TRunState::rsStopped);
    EXPECT_EQ(w.Status(2), "処理を中断しました");
    EXPECT_FALSE(f.StopBtn->isEnabled());
    EXPECT_TRUE(f.LeftPanel->isEnabled());
}

TEST(MainForm, EnabledActionsTakeTheirKeysBeforeTheSearchBox)
{
    Window w;
    TMainForm& f = w.Open();
    // Keyboard focus and shortcuts need an active window.
    QApplication::setActiveWindow(&f);
    QLineEdit* edit = f.FindString->lineEdit();
    edit->setFocus();
    edit->setText(QStringLiteral("abc"));
    // Starts without a selection, so that selected text can only come from Ctrl+A.
    edit->deselect();
    int saved = 0;
    QAction* saveAll = f.Action(TCmd::SaveAll);
    // Counts next to the program's own handler and does not replace it.
    QObject::connect(saveAll, &QAction::triggered, [&] { ++saved; });
    // Disabled (no tables yet): the box selects its text.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit->selectedText(), QStringLiteral("abc"));
    EXPECT_EQ(saved, 0);
    edit->deselect();
    // Enabled by hand, as there are no tables. The same key now triggers the action, and the
    // search box must not see it: its text stays unselected.
    saveAll->setEnabled(true);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(edit->selectedText(), QString());
    saveAll->setEnabled(false);
}

TEST(MainForm, ClosingWritesTheDataAndTheSettings)
{
    Window w;
    TMainForm& f = w.Open();
    w.Click(kMain);
    f.resize(1000, 700);
    // The files are read right after this call, so they must have been written by the time close()
    // returns.
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(w.Exists("data/Morva5.eki"));
    const std::string ini = platform::SjisToUtf8(w.Read("morva5.ini"));
    // The line end is part of the search text, so a longer path that merely begins with this one
    // does not match.
    EXPECT_NE(ini.find(std::string("LASTNODE=") + kMain + "\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("HTTPFORM=0,0,600,400\r\n"), std::string::npos) << ini;
}

TEST(MainForm, PicturesInTheFourListStyles)
{
    Window w({"rail.pss", "bus.pss"});
    std::string eki = "N00000100,0,鉄道サイト,-1,1\r\nN00000101,256,\"本線 (上り)\",2,1\r\n";
    const char* stations[] = {"東京", "神田", "御茶ノ水", "水道橋", "飯田橋", "市ケ谷", "四ツ谷", "信濃町",
                              "千駄ケ谷", "代々木", "新宿", "大久保", "東中野", "中野", "高円寺", "阿佐ケ谷"};
    // Numbers the items over both loops: 16 stations with two directions give 0 to 31, hence the
    // 32 captions at the end. Every fifth item, 0, 5 and so on up to 30, gets "2" in its second
    // field and the others "0".
    int n = 0;
    for (const char* s : stations) {
        for (const char* d : {"上り", "下り"}) {
            eki += std::string("D:257,") + (n % 5 == 0 ? "2" : "0") + ",\"" + s + "駅 " + d + "\",1,2004/01/01,http://eki.invalid/tt/" +
                   std::to_string(n) + ".html,4,0,\r\n";
            ++n;
        }
    }
    w.Data("Morva5.eki", eki);
    // A favourite's path begins at the site, without the root's caption that kMain has.
    w.Data("Morva5.fav", "鉄道サイト\\本線 (上り)\\東京駅 上り\r\n");
    TMainForm& f = w.Open();
    f.resize(1100, 720);
    w.Click(kMain);
    QApplication::processEvents();
    const char* names[] = {"main-large-icons", "main-small-icons", "main-list", "main-details"};
    for (int style = 0; style < 4; ++style) {
        f.Core().Execute(style == 0 ? TCmd::N_I0 : style == 1 ? TCmd::N_I1 : style == 2 ? TCmd::N_I2 : TCmd::N_I3);
        // The first three styles share the one list view; only the details switch the stack to the
        // other widget.
        EXPECT_EQ(f.ListView1->currentWidget(), style == 3 ? static_cast<QWidget*>(f.ListDetails) : f.ListIcons);
        // Lets layout and painting catch up with the new style before the picture is taken.
        QApplication::processEvents();
        qttest::SaveShot(f, QString::fromLatin1(names[style]));
    }
    EXPECT_EQ(w.ListCaptions().size(), 32u);
}
