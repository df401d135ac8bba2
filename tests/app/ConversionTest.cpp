// The conversion run and the table view without a display: the conversion site's
// script (tests/fixtures/main/libs/conv.pss) through the real host component against
// the loopback server, the run's early ends, dropped files, tabs and rendering, the
// notation switches, legend and arrival-station editing and the merge popup.
#include "ConvProgram.h"

#include "platform/Files.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace mainwin;
using platform::SJ;
using testsupport::kConvLine;
using namespace convtest;

namespace {


// ---- The run

TEST(ConversionRun, SelectedItemsBecomeOneTabEachInKeyOrder)
{
    Conv c;
    TMainCore& core = c.Start();
    c.Pick({kANorth, kBNorth, kASouth});
    EXPECT_TRUE(c.view.State(TCmd::MakeTable).Enabled);
    EXPECT_FALSE(c.view.State(TCmd::N_AddConv).Enabled); // nothing to add to yet
    core.Execute(TCmd::MakeTable);
    EXPECT_EQ(core.Tables.Count(), 3);
    EXPECT_EQ(c.Tabs(), c.Headings());
    EXPECT_EQ(c.view.currentTab, 0);
    // The text view shows the first tab in the viewer's format.
    std::string first;
    first = core.Tables.GetOutputText(0);
    EXPECT_EQ(c.view.memo, first);
    EXPECT_EQ(U(c.view.status[kPanelSize]), std::to_string(first.size()) + " ﾊﾞｲﾄ");
    EXPECT_EQ(c.view.timeLabel, core.Tables.GetItemText(0, 5));
    // The script output of the last item went to the information window.
    EXPECT_EQ(U(c.view.infoOutput), "時刻,本線,B駅,北町方面,平日\r\n件名,B駅 本線 北町方面\r\n9,05\r\n凡例,");
    EXPECT_FALSE(core.Busy());
    EXPECT_FALSE(core.ConversionRun);
    EXPECT_FALSE(c.view.listHeld);
    EXPECT_EQ(c.ui.busyDepth, 0);
    EXPECT_TRUE(c.view.State(TCmd::EraseBtn).Enabled);
    EXPECT_TRUE(c.view.State(TCmd::CopyData).Enabled);
    EXPECT_TRUE(c.view.State(TCmd::N_AddConv).Enabled);
}

TEST(ConversionRun, TheRunPassesTheItemAndTheCacheSwitchToTheScript)
{
    Conv c;
    TMainCore& core = c.Start();
    c.Pick({kANorth});
    auto fetches = [&] {
        const auto seen = c.server.Requests();
        return std::count_if(seen.begin(), seen.end(), [](const auto& r) { return r.target == "/ctt/a_north.txt"; });
    };
    // With the cache switch the second run reads the page cache; "データ取得(キャッシュ無)" fetches.
    ASSERT_TRUE(core.Checked(TCmd::CacheEnable));
    EXPECT_EQ(c.Run().N_ConvClick(TConvSender::MakeTable), TRunEnd::Normal);
    EXPECT_EQ(c.Run().N_ConvClick(TConvSender::MakeTable), TRunEnd::Normal);
    EXPECT_EQ(fetches(), 1);
    EXPECT_EQ(c.Run().N_Conv2Click(), TRunEnd::Normal);
    EXPECT_EQ(fetches(), 2);
    core.Execute(TCmd::CacheEnable);
    EXPECT_EQ(c.Run().N_ConvClick(TConvSender::MakeTable), TRunEnd::Normal);
    EXPECT_EQ(fetches(), 3);
    EXPECT_EQ(core.Tables.Count(), 1);
    // Pages 1 and 3 of the information window are cleared by the plain command, page 1
    // by the one without the cache (and by every run that replaces the tables).
    EXPECT_EQ(c.view.infoCleared, (std::vector<int>{1, 3, 1, 1, 3, 1, 1, 1, 1, 3, 1}));
    // The progress line names the item's node, the item and its URL.
    EXPECT_EQ(U(c.view.memo).find("→"), std::string::npos); // replaced by the table
}

TEST(ConversionRun, AddingRunsAndDroppedRowsKeepThePresentTabs)
{
    Conv c;
    TMainCore& core = c.Start();
    c.Pick({kANorth});
    core.Execute(TCmd::MakeTable);
    c.Pick({kBNorth});
    core.Execute(TCmd::N_AddConv);
    EXPECT_EQ(c.Tabs().size(), 2u);
    c.Pick({kASouth});
    EXPECT_EQ(c.Run().TimeMemoDragDrop(false), TRunEnd::Nothing); // only rows of the item list
    EXPECT_EQ(c.Run().TimeMemoDragDrop(true), TRunEnd::Normal);
    EXPECT_EQ(c.Tabs().size(), 3u);
    // A plain run replaces them.
    c.Pick({kBNorth});
    core.Execute(TCmd::MakeTable);
    EXPECT_EQ(c.Tabs(), (std::vector<std::string>{"[B]北町方面"}));
}

// Each early end: the run stops at the second item; the first item's table stays in
// the model; only an error rebuilds the tabs, and shows the error's own text.
TEST(ConversionRun, EveryEarlyEndKeepsTheTablesMadeBefore)
{
    struct Row {
        const char* second;
        TRunEnd end;
        bool tabs;
        const char* memo; // the text view's start, UTF-8
    };
    const Row rows[] = {
        {"空の駅", TRunEnd::Empty, false, "本線/A駅 北町方面→http://127.0.0.1:"},
        {"壊れた駅", TRunEnd::Failed, true, "; A駅 本線 北町方面"},
        {"止まる駅", TRunEnd::Stopped, false, "処理を中断しました"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.second);
        Conv c;
        TMainCore& core = c.Start();
        c.ui.onPump = [&] {
            if (c.Requested("/ctt/stall.txt") && core.Running()) core.Execute(TCmd::StopBtn);
        };
        c.Pick({kANorth, r.second});
        EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), r.end);
        c.ui.onPump = nullptr;
        EXPECT_EQ(c.Headings(), (std::vector<std::string>{"[A]北町方面"}));
        EXPECT_EQ(c.Tabs().size(), r.tabs ? 1u : 0u);
        EXPECT_EQ(U(c.view.memo).rfind(r.memo, 0), 0u) << U(c.view.memo);
        EXPECT_EQ(c.Shown("データの取得・変換に失敗しました\r\n"), r.end == TRunEnd::Failed);
        EXPECT_EQ(c.Shown("リストの添字が負です: -1"), r.end == TRunEnd::Failed); // the script's error
        EXPECT_EQ(core.Tables.Sources.Count(), 1);
        EXPECT_FALSE(core.Busy());
        EXPECT_FALSE(core.Running());
        EXPECT_FALSE(core.ConversionRun);
        EXPECT_FALSE(c.view.listHeld);
        // The tables of the early end show at the next rebuild.
        core.Execute(TCmd::N49);
        EXPECT_EQ(c.Tabs(), (std::vector<std::string>{"[A]北町方面"}));
    }
}

TEST(ConversionRun, AnErrorKeepsTheTablesOfAnAddingRunAndTheirEdits)
{
    Conv c;
    TMainCore& core = c.Start();
    c.Pick({kANorth, kASouth});
    core.Execute(TCmd::MakeTable);
    ASSERT_EQ(c.Tabs().size(), 2u);
    c.Run().MergePopupClick(1); // a hand edit
    ASSERT_EQ(c.Tabs().size(), 1u);
    c.Pick({kBNorth, "壊れた駅"});
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::AddConv, false), TRunEnd::Failed);
    // The merged table and the table converted before the error stay.
    EXPECT_EQ(c.Tabs(), (std::vector<std::string>{"[A]南町・北町方面", "[B]北町方面"}));
    EXPECT_EQ(core.Tables.Sources.Count(), 3);
    EXPECT_TRUE(c.Shown("データの取得・変換に失敗しました\r\nリストの添字が負です: -1"));
}

TEST(ConversionRun, ABreakpointCallsTheDebuggerHookAndEndsTheRun)
{
    Conv c;
    TMainCore& core = c.Start();
    ASSERT_TRUE(core.ScriptCall.SelectScript(SJ("変換")));
    const int line = 34; // result := $_;
    ASSERT_TRUE(core.ScriptCall.QueryBreak(line, TBreakKind::CodeLine));
    core.ScriptCall.ToggleBreak(line, TBreakKind::Line);
    int breaks = 0;
    c.Run().OnBreakpoint = [&](TScriptCall& host) {
        ++breaks;
        EXPECT_EQ(&host, &core.ScriptCall);
        EXPECT_EQ(host.GetState(), TRunState::rsBreak);
    };
    c.Pick({kANorth, kBNorth});
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Break);
    EXPECT_EQ(breaks, 1);
    // Nothing of that call reached the model, and the second item was not fetched.
    EXPECT_EQ(core.Tables.Count(), 0);
    EXPECT_FALSE(c.Requested("/ctt/b_north.txt"));
    EXPECT_FALSE(core.Busy());
    // Without a hook the run ends all the same.
    c.Run().OnBreakpoint = nullptr;
    core.ScriptCall.Control(TControlCmd::Skip);
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Break);
}

TEST(ConversionRun, APageOfLinksGetsAChildNodeThatIsSelectedAtTheEnd)
{
    Conv c;
    TMainCore& core = c.Start();
    // The page of links first: the list changes under the run, which works on copies.
    c.Pick({"支線一覧", kANorth, kBNorth});
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Normal);
    EXPECT_EQ(c.Headings(), (std::vector<std::string>{"[B]北町方面", "[A]北町方面"}));
    EXPECT_EQ(U(TSiteBrowser::GetNodePath(c.view.tree.Selected())), std::string(kConvLine) + "\\支線一覧");
    ASSERT_EQ(c.view.Rows().size(), 1u);
    EXPECT_EQ(U(c.view.Rows()[0].Caption), "C駅 東町方面");
    // Converting the new list's item adds to nothing else.
    c.Pick({"C駅 東町方面"});
    core.Execute(TCmd::MakeTable);
    EXPECT_EQ(c.Tabs(), (std::vector<std::string>{"[C]東町方面"}));
}

TEST(ConversionRun, AnItemWhoseScriptIsNotLoadedEndsTheRunWithItsMessage)
{
    Conv c;
    TMainCore& core = c.Start();
    c.Pick({kANorth, kBNorth});
    core.ScriptCall.RemoveScript(SJ("変換"));
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::NoScript);
    EXPECT_TRUE(c.Shown("が組込まれていません"));
    EXPECT_EQ(core.Tables.Count(), 0);
    EXPECT_FALSE(core.Busy());
}

TEST(ConversionRun, NoSelectionDoesNothingAndASavedFileRowIsOpened)
{
    Conv c;
    c.Data("Morva5.eki", "N00000100,0,保存サイト,-1,1\r\nN00000130,256,CSV,2,0,3,\r\n");
    c.dir.Write("save/x.tbl", "x");
    c.Ini("SAVEDIR=" + platform::SjisToUtf8(c.dir.Sjis("save")) + "\r\n");
    TMainCore& core = c.Start();
    c.view.selected.clear();
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Nothing);
    EXPECT_EQ(c.server.Requests().size(), 1u); // only the line page
    // A folder of saved files lists files; converting one opens it.
    c.SelectNode("時刻表サイト\\保存サイト\\CSV");
    ASSERT_EQ(c.view.Rows().size(), 1u);
    c.view.selected = {0};
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Nothing);
    EXPECT_EQ(c.view.openedFiles, (std::vector<std::string>{c.view.Rows()[0].URL}));
    EXPECT_FALSE(core.Busy());
}

// ---- Dropped files

TEST(ConversionDrop, ReadableTimetableFilesAddTablesAndTheRestIsSkipped)
{
    Conv c;
    TMainCore& core = c.Start();
    c.Pick({kBNorth});
    core.Execute(TCmd::MakeTable);
    const std::string a = c.TextFile("in/a.txt", testsupport::ConvText("/ctt/a_north.txt"));
    const std::string other = c.TextFile("in/other.txt", "これは時刻表ではありません\n");
    const std::string longPath = c.dir.Sjis("in/") + std::string(kMaxDropPath, 'x');
    c.view.timeLabel = "old";
    c.Run().DropFiles({c.dir.Sjis("in/missing.txt"), other, a, longPath});
    // Added to the present table, not sorted: the drop's table comes last.
    EXPECT_EQ(c.Tabs(), (std::vector<std::string>{"[B]北町方面", "[A]北町方面"}));
    // A file that holds no timetable adds nothing; the tabs are rebuilt all the same.
    c.Run().DropFiles({other});
    EXPECT_EQ(c.Tabs().size(), 2u);
    EXPECT_EQ(c.view.currentTab, 0);
}

TEST(ConversionDrop, FilesAreRefusedWhileARunIsActive)
{
    Conv c;
    TMainCore& core = c.Start();
    const std::string a = c.TextFile("in/a.txt", testsupport::ConvText("/ctt/a_north.txt"));
    bool dropped = false;
    c.ui.onPump = [&] {
        if (dropped || !c.Requested("/ctt/stall.txt") || !core.Running()) return;
        dropped = true;
        c.Run().DropFiles({a});
        core.Execute(TCmd::StopBtn);
    };
    c.Pick({"止まる駅"});
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Stopped);
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(c.Shown("スクリプトの実行中です"));
    EXPECT_EQ(core.Tables.Count(), 0);
    c.ui.onPump = nullptr;
    c.Run().DropFiles({a});
    EXPECT_EQ(core.Tables.Count(), 1);
}

} // namespace
