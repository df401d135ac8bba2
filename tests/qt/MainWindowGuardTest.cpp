// The main window's own widget events on the offscreen platform: a double click on the
// tree, Enter in the search box, a click on a column header, Del on the tree, Ctrl+A
// in the list, the show commands a script sends and closing the window during a run.
#include "QtEnv.h"
#include "WindowFixture.h"

#include "app/forms/NaviMain.h"
#include "platform/Text.h"
#include "platform/qt/QtText.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

using app::forms::TMainForm;
using mainwin::TCmd;
using platform::SJ;

namespace {

// Sends clicks and keys to the main window's widgets and reads the outcome from the tree, the
// list, the loopback server's requests and the recorded dialogs. Each test builds its own Window;
// those that need stored nodes call Database before OpenWindow. A refresh runs inside trigger(),
// so the tests that act during a run do it from a timer, which the pumped message loop fires, and
// only after the server has seen a request. What the timer saw is checked once trigger() has
// returned.
const char* kMain = "時刻表サイト\\鉄道サイト\\本線 (上り)";
// This node comes from the records that Database writes, so the tests using it must call that
// first.
const char* kLink = "時刻表サイト\\鉄道サイト\\本線 (上り)\\リンク先";

struct Window : qttest::MainWindow {
    explicit Window(std::initializer_list<const char*> scripts = {"rail.pss"}) : MainWindow(scripts) {}
    QRect NodeRect(const std::string& utf8Path)
    {
        const QModelIndex at = Node(utf8Path);
        // A fatal assertion needs a void function, so a missing node is only recorded here and the
        // call goes on with an invalid index.
        EXPECT_TRUE(at.isValid()) << utf8Path;
        form->TreeView1->scrollTo(at);
        return form->TreeView1->visualRect(at);
    }
    void Click(const std::string& utf8Path)
    {
        QTest::mouseClick(form->TreeView1->viewport(), Qt::LeftButton, {}, NodeRect(utf8Path).center());
    }
    void DoubleClick(const std::string& utf8Path)
    {
        const QPoint at = NodeRect(utf8Path).center();
        // The single click makes the node current first, as the first half of a user's double
        // click does.
        QTest::mouseClick(form->TreeView1->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(form->TreeView1->viewport(), Qt::LeftButton, {}, at);
    }
    size_t Requests(const std::string& target) const
    {
        size_t n = 0;
        // The comparison counts as 0 or 1. The target must match exactly.
        for (const auto& r : server.Requests()) n += r.target == target;
        return n;
    }
};

// The railway's nodes, a node a link made under the main line, and items of both.
void Database(Window& w)
{
    // The N records carry hexadecimal numbers, the references are decimal: N00000101 is 257 and
    // owns the three D:257 items, and N00000110 is 272 and owns the D:272 item. The link's parent
    // is 257, the main line. The three items are stored out of order so that sorting shows.
    w.Data("Morva5.eki", "N00000100,0,鉄道サイト,-1,1\r\n"
                         "N00000101,256,\"本線 (上り)\",2,1\r\n"
                         "N00000110,257,リンク先,2,0,0," + w.Url("/line/branch.html") + "\r\n"
                         "D:257,0,b駅,1,2004/01/01,http://x.invalid/2,4,0,\r\n"
                         "D:257,0,A駅,1,2004/01/01,http://x.invalid/3,4,0,\r\n"
                         "D:257,0,C駅,1,2004/01/01,http://x.invalid/1,4,0,\r\n"
                         "D:272,0,奥の駅,1,2004/01/01,http://x.invalid/tt/deep.html,4,0,\r\n");
}

TEST(MainWindowEvents, ADoubleClickOnALineRefreshesItAndOnTheRootDoesNothing)
{
    Window w;
    TMainForm& f = w.OpenWindow();
    w.DoubleClick(kMain);
    QApplication::processEvents();
    EXPECT_EQ(w.Requests("/line/main.html"), 1u);
    EXPECT_EQ(w.ListCaptions(), (std::vector<std::string>{"A駅 上り", "B駅 上り"}));
    // The root has no node record: nothing is refreshed, not even the line selected before.
    w.DoubleClick("時刻表サイト");
    QApplication::processEvents();
    // Counts all requests since the start, so it still being 1 shows that the second double click
    // fetched nothing.
    EXPECT_EQ(w.server.RequestCount(), 1u);
    EXPECT_TRUE(w.ui.shown.empty());
    EXPECT_FALSE(f.Core().Busy());
    EXPECT_EQ(f.TreeView1->currentIndex(), w.Node("時刻表サイト"));
}

TEST(MainWindowEvents, EnterInTheSearchBoxSearches)
{
    Window w;
    Database(w);
    TMainForm& f = w.OpenWindow();
    // The search box can only take the focus and the Return key in an active window.
    QApplication::setActiveWindow(&f);
    QLineEdit* edit = f.FindString->lineEdit();
    edit->setFocus();
    qttest::Type(*edit, QString::fromUtf8("奥"));
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    // The item belongs to the link's node, below the main line, and is found although no node was
    // clicked.
    EXPECT_EQ(w.ListCaptions(), (std::vector<std::string>{"奥の駅"}));
    const QModelIndex current = f.TreeView1->currentIndex();
    // The result becomes a node of its own in the tree and is made the current one.
    EXPECT_EQ(current.data().toString(), QString::fromUtf8("【 奥 】の検索結果"));
}

TEST(MainWindowEvents, AColumnHeaderClickSorts)
{
    Window w;
    Database(w);
    TMainForm& f = w.OpenWindow();
    w.Click(kMain);
    f.Core().Execute(TCmd::N_I3); // details: the view with the headers
    QApplication::processEvents();
    ASSERT_EQ(f.ListView1->currentWidget(), f.ListDetails);
    // Already in ascending order, and without regard to case: by plain byte order "C" would come
    // before "b".
    ASSERT_EQ(w.ListCaptions(), (std::vector<std::string>{"A駅", "b駅", "C駅"}));
    QHeaderView* header = f.ListDetails->header();
    // The middle of the first section, away from its edges, where a press would start resizing the
    // column.
    const QPoint first(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, first);
    // The list was ascending by this column before, so the first click reverses it and the second
    // one below restores it.
    EXPECT_EQ(w.ListCaptions(), (std::vector<std::string>{"C駅", "b駅", "A駅"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, first);
    EXPECT_EQ(w.ListCaptions(), (std::vector<std::string>{"A駅", "b駅", "C駅"}));
}

TEST(MainWindowEvents, DelOnTheTreeDeletesAfterItsConfirmation)
{
    Window w;
    Database(w);
    TMainForm& f = w.OpenWindow();
    QApplication::setActiveWindow(&f);
    w.Click(kLink);
    f.TreeView1->setFocus();
    ASSERT_TRUE(f.Action(TCmd::Delete1)->isEnabled());
    // The answer must be waiting before the key is sent, because the question is asked while the
    // key is handled.
    w.ui.dlgAnswers = {platform::DlgResult::No};
    QTest::keyClick(f.TreeView1, Qt::Key_Delete);
    ASSERT_EQ(w.ui.shown.size(), 1u);
    EXPECT_NE(w.ui.shown[0].find(SJ("リンク先 以下のデータは全て消えます！")), std::string::npos);
    // After No the node has to be still there; the same key with Yes then removes it and leaves
    // its parent.
    EXPECT_TRUE(w.Node(kLink).isValid());
    w.ui.dlgAnswers = {platform::DlgResult::Yes};
    QTest::keyClick(f.TreeView1, Qt::Key_Delete);
    EXPECT_FALSE(w.Node(kLink).isValid());
    EXPECT_TRUE(w.Node(kMain).isValid());
}

TEST(MainWindowEvents, CtrlAInTheListSelectsEveryRow)
{
    Window w;
    Database(w);
    TMainForm& f = w.OpenWindow();
    QApplication::setActiveWindow(&f);
    w.Click(kMain);
    ASSERT_EQ(w.ListCaptions().size(), 3u);
    ASSERT_FALSE(f.Action(TCmd::SaveAll)->isEnabled()); // no tables: the key is the list's
    f.ListIcons->setFocus();
    QTest::keyClick(f.ListIcons, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.ListIcons->selectionModel()->selectedRows().size(), 3);
    EXPECT_TRUE(f.Action(TCmd::MakeTable)->isEnabled());
}

TEST(MainWindowEvents, TheShowCommandsOfAScript)
{
    Window w;
    TMainForm& f = w.OpenWindow();
    // The window's state carries over from row to row, so the order matters. -1 and 99 must change
    // nothing: -1 follows a visible window and leaves it visible, 99 follows the hiding 2 and
    // leaves it hidden. The 0 after 3 and after 4 checks the way back from maximized and
    // minimized. A minimized window still counts as visible in Qt.
    struct Row {
        int kind;
        bool visible, maximized, minimized;
    };
    const Row rows[] = {
        {2, false, false, false}, {1, true, false, false}, {3, true, true, false}, {0, true, false, false},
        {4, true, false, true},   {0, true, false, false}, {5, true, false, false}, {-1, true, false, false},
        {2, false, false, false}, {99, false, false, false}, {0, true, false, false},
    };
    for (const Row& r : rows) {
        f.Core().ScriptFormCtrl(r.kind);
        // The window state may change through events, so they are handled before it is read.
        QApplication::processEvents();
        EXPECT_EQ(f.isVisible(), r.visible) << r.kind;
        EXPECT_EQ(f.isMaximized(), r.maximized) << r.kind;
        EXPECT_EQ(f.isMinimized(), r.minimized) << r.kind;
    }
}

TEST(MainWindowEvents, ClosingDuringARunClosesOnceTheRunHasUnwound)
{
    Window w;
    TMainForm& f = w.OpenWindow();
    w.Click("時刻表サイト\\鉄道サイト\\山線"); // its page never answers
    // Each flag starts with the opposite of what is expected below, so the test fails if the timer
    // never acts.
    bool closedAtOnce = true, visibleDuring = false, savedDuring = true;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (w.server.RequestCount() == 0) return;
        poll.stop();
        // Called from inside the running refresh: close() must refuse at first, keep the window
        // visible and write no data yet, but stop the run.
        closedAtOnce = f.close();
        visibleDuring = f.isVisible();
        savedDuring = w.Exists("data/Morva5.eki");
    });
    poll.start();
    f.Action(TCmd::AllRefresh)->trigger();
    EXPECT_FALSE(closedAtOnce);
    EXPECT_TRUE(visibleDuring);
    EXPECT_FALSE(savedDuring);
    EXPECT_EQ(f.Core().ScriptCall.GetState(), TRunState::rsStopped);
    // The close that was put off is completed by the event loop after the run has returned; only
    // then is the data file expected.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(f.isVisible());
    EXPECT_TRUE(f.Core().Closed());
    EXPECT_TRUE(w.Exists("data/Morva5.eki"));
}

TEST(MainWindowEvents, TheToolBarAndTheSearchBoxWaitWhileARunGoesOn)
{
    Window w;
    TMainForm& f = w.OpenWindow();
    w.Click("時刻表サイト\\鉄道サイト\\山線"); // its page never answers until stopped
    struct Widget {
        const char* name;
        QWidget* widget;
    };
    // The names are there for the failure message, which then lists the widgets that stayed
    // enabled.
    const Widget widgets[] = {{"ExitBtn", f.ExitBtn},   {"RefreshBtn", f.RefreshBtn}, {"GoFind", f.GoFind},
                              {"FindString", f.FindString}, {"ListBtn", f.ListBtn},   {"DocDebug", f.DocDebug},
                              {"AboutBtn", f.AboutBtn}, {"LeftPanel", f.LeftPanel},   {"MainPanel", f.MainPanel}};
    // Stays empty as well if the timer never acts; stopDuring, which must become true, rules that
    // case out.
    std::vector<std::string> enabledDuring;
    bool stopDuring = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (w.server.RequestCount() == 0) return;
        poll.stop();
        for (const Widget& x : widgets)
            if (x.widget->isEnabled()) enabledDuring.push_back(x.name);
        // Read before the click, since stopping the run disables the button again.
        stopDuring = f.StopBtn->isEnabled();
        QTest::mouseClick(f.StopBtn, Qt::LeftButton);
    });
    poll.start();
    f.Action(TCmd::AllRefresh)->trigger();
    EXPECT_EQ(enabledDuring, std::vector<std::string>{});
    EXPECT_TRUE(stopDuring);
    // The run has ended here, so all the widgets must have come back.
    for (const Widget& x : widgets) EXPECT_TRUE(x.widget->isEnabled()) << x.name;
    EXPECT_FALSE(f.StopBtn->isEnabled());
}

} // namespace
