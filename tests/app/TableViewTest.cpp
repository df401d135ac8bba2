// The table view without a display: tabs and the render of the current table, the
// notation switches and the model options they set, legend and arrival-station
// editing with their enabling rules, the merge popup, and the information window's pages.
#include "ConvProgram.h"

#include <gtest/gtest.h>

using namespace mainwin;
using namespace convtest;

namespace {

// The three tables of the line page, converted in one run.
struct Tables : Conv {
    // Bound to the core that Start returns. This works because the base Conv, with its folder and
    // view, is fully constructed before the members of Tables are.
    TMainCore& core;
    Tables() : core(Start())
    {
        // Two directions of station A and one of station B. The pair at A can be merged, while B
        // has no partner, and the tests below use that difference.
        Pick({kANorth, kASouth, kBNorth});
        core.Execute(TCmd::MakeTable);
    }
    // Turns a heading into its tab index, so tests do not depend on the order of the tabs. An
    // unknown heading fails the expectation but does not stop the test: the result is then the
    // number of tabs, one past the last.
    int Tab(const char* heading)
    {
        const std::vector<std::string> t = Tabs();
        auto it = std::find(t.begin(), t.end(), heading);
        EXPECT_NE(it, t.end()) << heading;
        return static_cast<int>(it - t.begin());
    }
    // Takes the same path as a click on the tab. The index is looked up on every call because
    // merging, undoing and rebuilding can change the tabs.
    void Show(const char* heading) { Run().TabControl1Change(Tab(heading)); }
    std::vector<std::string> Stations() const
    {
        std::vector<std::string> out;
        for (const std::string& s : view.stations) out.push_back(U(s));
        return out;
    }
};

TEST(TableView, WithoutTablesNothingIsShownOrOffered)
{
    Conv c;
    TMainCore& core = c.Start();
    // Rebuilding with no table must leave the page empty and not select a tab. The view and the
    // conversion both report -1 for that.
    c.Run().RebuildTableTabs();
    EXPECT_TRUE(c.view.tabs.empty());
    EXPECT_EQ(c.view.currentTab, -1);
    EXPECT_EQ(c.view.memo, "");
    EXPECT_EQ(U(c.view.status[kPanelSize]), "0 ﾊﾞｲﾄ");
    // Each of these commands needs a current table, so all must be off here. With a table, some
    // depend on the selection as well.
    for (TCmd id : {TCmd::ShowMap, TCmd::CopyData, TCmd::EraseBtn, TCmd::NoteCompact, TCmd::N_Up})
        EXPECT_FALSE(c.view.State(id).Enabled) << Command(id).Name;
    EXPECT_FALSE(c.view.tabPopup);
    EXPECT_TRUE(c.view.mergeEntries.empty());
    EXPECT_EQ(c.view.hints[TCmd::SaveTable], "");
    EXPECT_FALSE(c.view.arriveTab);
    EXPECT_EQ(core.Conversion().CurrentTab(), -1);
}

TEST(TableView, ATabShowsItsTableListsAndCommands)
{
    Tables t;
    t.Show("[A]北町方面");
    // Tab index and table index are the same number, so the current tab can be handed directly to
    // GetOutputText and GetItem.
    const int a = t.core.Conversion().CurrentTab();
    const std::string text = t.core.Tables.GetOutputText(a);
    EXPECT_EQ(t.view.memo, text);
    EXPECT_NE(U(text).find("6: b00 a30"), std::string::npos) << U(text);
    // The size is counted in bytes of the Shift-JIS text, so a Japanese character of two bytes
    // counts as two. Measuring the converted UTF-8 text would give a different number.
    EXPECT_EQ(U(t.view.status[kPanelSize]), std::to_string(text.size()) + " ﾊﾞｲﾄ");
    EXPECT_EQ(U(t.view.timeLabel), "A駅 本線 北町方面");
    EXPECT_EQ(t.view.noteEntries.size(), static_cast<size_t>(t.core.Tables.GetItem(a).Marks.Count()));
    EXPECT_NE(std::find(t.view.noteEntries.begin(), t.view.noteEntries.end(), SJ("快速")), t.view.noteEntries.end());
    EXPECT_EQ(t.Stations(), (std::vector<std::string>{"中町", "北町"}));
    EXPECT_TRUE(t.view.arriveTab);
    EXPECT_TRUE(t.view.State(TCmd::ShowMap).Enabled);
    EXPECT_EQ(t.view.hints[TCmd::ShowMap], "http://map.example.jp/a/");
    EXPECT_EQ(U(t.view.hints[TCmd::SaveTable]), "[A]北町方面を保存する");
    EXPECT_EQ(U(t.view.hints[TCmd::CopyData]), "[A]北町方面をクリップボードにコピー");
    // Built from the station without 駅 and the direction without 方面: A駅 and 北町方面 give A-北町. The
    // ending follows the notation switches.
    EXPECT_EQ(U(t.core.Saving().SaveFileName()), "A-北町.TBL");
    t.core.Execute(TCmd::ShowMap);
    EXPECT_EQ(t.view.opened, (std::vector<std::string>{"http://map.example.jp/a/"}));
    // The other table of the station is offered for merging.
    ASSERT_EQ(t.view.mergeEntries.size(), 1u);
    EXPECT_EQ(U(t.view.mergeEntries[0].Caption), "← [A]南町方面 を結合");
    // The tag is the tab index of the table to merge in, which is what MergePopupClick expects.
    EXPECT_EQ(t.view.mergeEntries[0].Tag, t.Tab("[A]南町方面"));
    EXPECT_TRUE(t.view.tabPopup);
    // A table without arrival stations or map: the page and the map go.
    t.Show("[B]北町方面");
    EXPECT_TRUE(t.view.stations.empty());
    EXPECT_FALSE(t.view.arriveTab);
    EXPECT_FALSE(t.view.State(TCmd::ShowMap).Enabled);
    EXPECT_EQ(t.view.hints[TCmd::ShowMap], "");
    EXPECT_TRUE(t.view.mergeEntries.empty());
    // The text view as the user left it is what is copied.
    t.view.memo = "edited";
    t.core.Execute(TCmd::CopyData);
    EXPECT_EQ(t.ui.clipboard, "edited");
}

TEST(TableView, EachMarkSwitchSetsItsModelOptionAtTheNextRender)
{
    // Pairs a command with a pointer to the model's member, so one loop can check every switch
    // against its own option.
    struct Row {
        TCmd id;
        bool TTimeTable::*option;
    };
    const Row rows[] = {
        {TCmd::MarkLocal, &TTimeTable::AddLocalMark},         {TCmd::MarkRevers, &TTimeTable::ReverseMarkOrder},
        {TCmd::MarkNoTag, &TTimeTable::OmitNoMark},           {TCmd::MarkSymbol, &TTimeTable::UseAbbreviations},
        {TCmd::MarkNoSym, &TTimeTable::NoAbbrInLegend},       {TCmd::MarkForce, &TTimeTable::RebuildAbbreviations},
    };
    // A new program for each row, because some switches turn others off and a shared one would
    // carry that into the next row.
    for (const Row& r : rows) {
        SCOPED_TRACE(Command(r.id).Name);
        Tables t;
        t.Show("[B]北町方面");
        const int current = t.core.Conversion().CurrentTab();
        const bool was = t.core.Checked(r.id);
        // Switch and option have to agree before the first click. Otherwise the toggles below
        // would prove nothing about their link.
        ASSERT_EQ(t.core.Tables.*r.option, was);
        t.core.Execute(r.id);
        EXPECT_EQ(t.core.Checked(r.id), !was);
        EXPECT_EQ(t.core.Tables.*r.option, !was);
        // The current tab stays and is shown under the new option.
        EXPECT_EQ(t.view.currentTab, current);
        EXPECT_EQ(t.view.memo, t.core.Tables.GetOutputText(current));
        // A second click has to restore the option, which shows that the command toggles and does
        // not just set.
        t.core.Execute(r.id);
        EXPECT_EQ(t.core.Tables.*r.option, was);
    }
}

TEST(TableView, AbbreviationsAndNoAbbreviationsExcludeEachOtherAndSetTheFileKind)
{
    Tables t;
    t.Show("[A]北町方面");
    // Abbreviations make the output a text file, so both the filter and the suggested name change
    // from TBL to TXT.
    t.core.Execute(TCmd::MarkSymbol);
    EXPECT_EQ(U(t.core.SaveFilter()), "テキスト(*.txt)|*.txt");
    EXPECT_EQ(U(t.core.Saving().SaveFileName()), "A-北町.TXT");
    // Turning this on switches MarkSymbol off, and with it the file kind returns to TBL. The last
    // step checks the same exclusion from the other side.
    t.core.Execute(TCmd::MarkNoSym);
    EXPECT_FALSE(t.core.Checked(TCmd::MarkSymbol));
    EXPECT_EQ(U(t.core.SaveFilter()), "テーブル(*.tbl)|*.tbl");
    EXPECT_EQ(U(t.core.Saving().SaveFileName()), "A-北町.TBL");
    t.core.Execute(TCmd::MarkSymbol);
    EXPECT_FALSE(t.core.Checked(TCmd::MarkNoSym));
}

TEST(TableView, TheStationListSwitchRebuildsTheTablesWithTheRegisteredStations)
{
    Tables t;
    t.Show("[A]北町方面");
    // Checks the first arrival station, 中町. The fake view does not announce this, so
    // UpdateCommands has to run before the command's enabled state reflects it.
    t.view.checkedStations = {0};
    t.core.UpdateCommands();
    EXPECT_TRUE(t.view.State(TCmd::N_Enter).Enabled);
    t.core.Execute(TCmd::N_Enter);
    t.core.Execute(TCmd::N_Enter); // registered once
    EXPECT_EQ(t.core.Tables.StationList.Items(), (std::vector<std::string>{SJ("中町")}));
    // Switching the list on rebuilds the tables with the registered stations, so 北町, which was not
    // registered, drops out. The tab is shown again by heading after each rebuild to read its new
    // station list.
    t.core.Execute(TCmd::ArriveAction);
    EXPECT_TRUE(t.settings.AutoStation);
    EXPECT_TRUE(t.core.Tables.UseStationList);
    t.Show("[A]北町方面");
    EXPECT_EQ(t.Stations(), (std::vector<std::string>{"中町"}));
    // Switching off has to bring 北町 back, so the filter must not have removed it from the source.
    t.core.Execute(TCmd::ArriveAction);
    EXPECT_FALSE(t.core.Tables.UseStationList);
    t.Show("[A]北町方面");
    EXPECT_EQ(t.Stations(), (std::vector<std::string>{"中町", "北町"}));
    // The transfer notes switch goes to the setting and the model at once.
    t.core.Execute(TCmd::ExchgAction);
    // Compared with the switch and not with a fixed value, so the check holds whichever state the
    // switch started in.
    EXPECT_EQ(t.settings.Norikae, t.core.Checked(TCmd::ExchgAction));
    EXPECT_EQ(t.core.Tables.AddTransferNotes, t.core.Checked(TCmd::ExchgAction));
}

TEST(TableView, DebugTextShowsTheTablesDump)
{
    Tables t;
    t.Show("[B]北町方面");
    const int b = t.core.Conversion().CurrentTab();
    // The first click replaces the table's text with its dump and the second brings the normal
    // output back, both for the same tab.
    t.core.Execute(TCmd::N_Debug);
    EXPECT_EQ(t.view.memo, t.core.Tables.GetDumpText(b));
    t.core.Execute(TCmd::N_Debug);
    EXPECT_EQ(t.view.memo, t.core.Tables.GetOutputText(b));
}

TEST(TableView, LegendEditingActsOnTheCheckedMarksOfTheCurrentTable)
{
    Tables t;
    t.Show("[A]北町方面");
    const int a = t.core.Conversion().CurrentTab();
    TDataItem& table = t.core.Tables.GetItem(a);
    const int marks = table.Marks.Count();
    // Position of 快速 in the legend list, which is also how the view reports checked marks. If it
    // is missing, find returns the end and the position equals the size, so the ASSERT stops the
    // test before a wrong mark is edited.
    const size_t rapid = static_cast<size_t>(
        std::find(t.view.noteEntries.begin(), t.view.noteEntries.end(), SJ("快速")) - t.view.noteEntries.begin());
    ASSERT_LT(rapid, t.view.noteEntries.size());
    // With no mark checked, the two deleting commands are off. NoteCompact works on the whole
    // table and needs no check mark.
    t.core.UpdateCommands();
    EXPECT_FALSE(t.view.State(TCmd::DelNote).Enabled);
    EXPECT_FALSE(t.view.State(TCmd::DoDelCheck).Enabled);
    EXPECT_TRUE(t.view.State(TCmd::NoteCompact).Enabled);
    // The mark and the departures that use it.
    t.view.checkedNotes = {static_cast<int>(rapid)};
    t.core.UpdateCommands();
    EXPECT_TRUE(t.view.State(TCmd::DoDelCheck).Enabled);
    // Removes the mark together with its departures. The table showed "6: b00 a30", and the 30
    // carries the checked mark, so it must vanish from the text.
    t.core.Execute(TCmd::DoDelCheck);
    EXPECT_EQ(t.core.Tables.GetItem(a).Marks.Count(), marks - 1);
    EXPECT_EQ(U(t.view.memo).find("30"), std::string::npos) << U(t.view.memo);
    EXPECT_EQ(t.view.noteEntries.size(), static_cast<size_t>(marks - 1));
    // Undone, then the mark alone.
    t.core.Execute(TCmd::N49);
    t.Show("[A]北町方面");
    t.view.checkedNotes = {static_cast<int>(rapid)};
    t.core.UpdateCommands();
    // Removes the mark alone: the legend is one shorter, as before, but the departure at 30 stays
    // in the text.
    t.core.Execute(TCmd::DelNote);
    EXPECT_EQ(t.core.Tables.GetItem(a).Marks.Count(), marks - 1);
    EXPECT_NE(U(t.view.memo).find("30"), std::string::npos) << U(t.view.memo);
    t.core.Execute(TCmd::NoteCompact);
    EXPECT_EQ(t.view.memo, t.core.Tables.GetOutputText(a));
}

TEST(TableView, ArrivalStationsMoveDeleteAndClampAtTheEnds)
{
    Tables t;
    t.Show("[A]北町方面");
    // An enabled state is as of the last UpdateCommands, so it is refreshed before each reading.
    // Without that, a changed selection would be judged by the old state.
    auto enabled = [&](TCmd id) {
        t.core.UpdateCommands();
        return t.view.State(id).Enabled;
    };
    // With no station selected there is nothing to move, so both directions are off.
    EXPECT_FALSE(enabled(TCmd::N_Up));
    EXPECT_FALSE(enabled(TCmd::N_Down));
    t.view.selectedStation = 0;
    EXPECT_FALSE(enabled(TCmd::N_Up));
    EXPECT_TRUE(enabled(TCmd::N_Down));
    // The selection moves along with the station, from 0 to 1, so pressing again would go on
    // moving the same station. At the last place Down turns off.
    t.core.Execute(TCmd::N_Down);
    EXPECT_EQ(t.Stations(), (std::vector<std::string>{"北町", "中町"}));
    EXPECT_EQ(t.view.selectedStation, 1);
    EXPECT_FALSE(enabled(TCmd::N_Down));
    EXPECT_TRUE(enabled(TCmd::N_Up));
    t.core.Execute(TCmd::N_Up);
    EXPECT_EQ(t.Stations(), (std::vector<std::string>{"中町", "北町"}));
    EXPECT_EQ(t.view.selectedStation, 0);
    // Ctrl+arrows: by one or by five, clamped to the list; other keys are left alone.
    EXPECT_FALSE(t.Run().StationListKeyDown(TArrowKey::Down, false));
    // Left moves towards the start. From place 0 it is clamped and nothing changes, but the key
    // still counts as handled and returns true.
    EXPECT_TRUE(t.Run().StationListKeyDown(TArrowKey::Left, true));
    EXPECT_EQ(t.view.selectedStation, 0);
    EXPECT_EQ(t.Stations(), (std::vector<std::string>{"中町", "北町"}));
    // Right moves towards the end and stops at the last place, which is 1 in a list of two.
    EXPECT_TRUE(t.Run().StationListKeyDown(TArrowKey::Right, true));
    EXPECT_EQ(t.view.selectedStation, 1);
    EXPECT_EQ(t.Stations(), (std::vector<std::string>{"北町", "中町"}));
    t.view.selectedStation = -1;
    // Without a selection even Ctrl with an arrow is not handled, so the key is left to the list
    // itself.
    EXPECT_FALSE(t.Run().StationListKeyDown(TArrowKey::Up, true));
    // Deleting the checked ones.
    t.view.checkedStations = {0};
    t.core.UpdateCommands(); // as the popup does when it opens
    // Deletion follows the check marks, not the selection, which is -1 here. After the moves above
    // place 0 is 北町, so 中町 remains.
    t.core.Execute(TCmd::N_Delete);
    EXPECT_EQ(t.Stations(), (std::vector<std::string>{"中町"}));
}

TEST(TableView, TheMergePopupMergesIntoTheCurrentTabAndIsUndone)
{
    Tables t;
    t.Show("[A]南町方面");
    const int c = t.core.Conversion().CurrentTab();
    ASSERT_EQ(t.view.mergeEntries.size(), 1u);
    const int j = t.view.mergeEntries[0].Tag;
    t.Run().MergePopupClick(j);
    EXPECT_EQ(t.Tabs().size(), 2u);
    // The merged tab j disappears. If it stood before the current tab, the current one slides down
    // by one: c = 1 and j = 0 give 0, while c = 0 and j = 1 stay at 0.
    EXPECT_EQ(t.view.currentTab, j < c ? c - 1 : c);
    EXPECT_EQ(t.core.Conversion().CurrentTab(), t.view.currentTab);
    // The current table's direction comes first in the joined heading, then the one merged in.
    EXPECT_EQ(t.Tabs()[static_cast<size_t>(t.view.currentTab)], "[A]南町・北町方面");
    EXPECT_TRUE(t.view.mergeEntries.empty());
    // "結合・編集を解除する" brings the tables back; "EraseBtn" clears them.
    t.core.Execute(TCmd::N49);
    EXPECT_EQ(t.Tabs().size(), 3u);
    // Clears the sources as well as the tabs, so no table is left to build from.
    t.core.Execute(TCmd::EraseBtn);
    EXPECT_TRUE(t.Tabs().empty());
    EXPECT_EQ(t.core.Tables.Sources.Count(), 0);
}

TEST(TableView, TheMergePopupStartsANewColumnEveryTwentyEntries)
{
    Conv c;
    c.Start();
    std::string text;
    // 45 directions of station Z, D100 to D144, each a small table in text form. With the one of
    // station Y added below there are 46 tabs, and Y must not be offered for merging with Z.
    for (int i = 0; i < 45; ++i) {
        const std::string d = "D" + std::to_string(100 + i) + "方面";
        text += "時刻,本線,Z駅," + d + ",平日\n件名,Z駅 " + d + "\n6,00\n凡例,\n";
    }
    text += "時刻,本線,Y駅,北方面,平日\n6,00\n凡例,\n";
    c.Run().DropFiles({c.TextFile("z.txt", text)});
    ASSERT_EQ(c.view.tabs.size(), 46u);
    c.Run().TabControl1Change(0);
    ASSERT_EQ(c.view.mergeEntries.size(), 44u); // the other tables of Z
    std::vector<int> columns;
    for (size_t i = 0; i < c.view.mergeEntries.size(); ++i)
        if (c.view.mergeEntries[i].NewColumn) columns.push_back(static_cast<int>(i));
    // Positions of the entries that open a new column. The first column holds 19 entries, the
    // second 20 and the third the remaining 5, together 44.
    EXPECT_EQ(columns, (std::vector<int>{19, 39}));
    for (const TMergeEntry& e : c.view.mergeEntries) {
        // The current tab is 0, and a table must not be offered for merging with itself.
        EXPECT_NE(e.Tag, 0);
        EXPECT_EQ(U(e.Caption), "← " + U(c.view.tabs[static_cast<size_t>(e.Tag)]) + " を結合");
    }
}

TEST(TableView, TheInformationWindowsPagesAreChosenFromItsMenu)
{
    Conv c;
    TMainCore& core = c.Start();
    EXPECT_TRUE(core.Checked(TCmd::DbgHTML));
    // Choosing a page from the menu checks its item, clears the one checked before and opens the
    // window on that page, here number 3.
    core.Execute(TCmd::N11);
    EXPECT_EQ(c.view.infoShown, (std::vector<int>{3}));
    EXPECT_TRUE(core.Checked(TCmd::N11));
    EXPECT_FALSE(core.Checked(TCmd::DbgHTML));
    EXPECT_EQ(U(c.view.hints[TCmd::DocDebug]), "スクリプト出力を表示");
    // Shows the page chosen last once more, hence the second 3. N9 then switches to page 2.
    core.Execute(TCmd::DocDebug);
    core.Execute(TCmd::N9);
    EXPECT_EQ(c.view.infoShown, (std::vector<int>{3, 3, 2}));
    EXPECT_EQ(core.Conversion().InfoPage(), 2);
}

} // namespace
