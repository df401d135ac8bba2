// Conversion: the main window's conversion run and table view. The run turns copies of
// the selected items into tables (MzConvMain for timetable pages, MzGetPageLinks for
// pages of links), dropped files are read into the model, and the table view keeps the
// tab strip, renders the current table under the notation switches, edits its legend
// marks and arrival stations, and merges two tables by hand.
#pragma once

#include "app/ConversionView.h"
#include "app/DataDefs.h"
#include "app/MainCommands.h"

#include <functional>
#include <string>
#include <vector>

class TScriptCall;
class TTreeNode;

namespace mainwin {

class TMainCore;

// Who started a conversion: a plain one replaces the tables, the other two add to them.
enum class TConvSender { MakeTable, AddConv, TextView };

// How a conversion run ended.
enum class TRunEnd {
    Nothing,  // no selected row, or a saved file was opened
    Refused,  // another run was active
    Normal,   // after the last item
    NoScript, // an item's site has no loaded script
    Break,    // the script stopped at a breakpoint
    Empty,    // the script gave no text
    Stopped,  // the user stopped the run
    Failed,   // an exception; its message was shown
};

// Ctrl + an arrow key on the arrival-station list.
enum class TArrowKey { Up, Down, Left, Right };

// The longest path of a dropped file that is read.
constexpr size_t kMaxDropPath = 260;
// Merge popup entries per column.
constexpr int kMergeColumnRows = 20;

class TConversion {
public:
    explicit TConversion(TMainCore& main);

    // Called when a conversion's script stops at a breakpoint, with the host paused
    // there; the debugger window attaches to it. The run ends after the call.
    std::function<void(TScriptCall&)> OnBreakpoint;

    // ---- The run.
    // MakeTable, N_AddConv, a double click on the item list or rows dropped on the text view.
    TRunEnd N_ConvClick(TConvSender sender);
    TRunEnd N_Conv2Click();
    TRunEnd ConvertSelected(TConvSender sender, bool useCache);
    // The tree node of a page of links made under its item's node and filled by the
    // script; none when the item's node is not in the tree.
    TTreeNode* OpenLinkItem(const TDataInfo& item, bool useCache);
    // Only rows of the item list may be dropped on the text view.
    static bool TimeMemoDragOver(bool fromItemList) { return fromItemList; }
    TRunEnd TimeMemoDragDrop(bool fromItemList);
    // Files dropped on the window (Shift-JIS paths). Refused while a run is active.
    void DropFiles(const std::vector<std::string>& paths);

    // ---- Tabs and rendering.
    void RebuildTableTabs();
    void RefreshTableTabs();
    // A tab chosen by the user.
    void TabControl1Change(int index);
    // Shows the current table.
    void TabControl1Change();
    void RenderTable(int index, std::string& text);
    int CurrentTab() const { return current_; }
    const std::vector<std::string>& TabCaptions() const { return tabs_; }
    void EraseBtnClick();
    void N49Click();
    void CopyDataExecute();
    void ShowMapExecute();
    // A switch of the core changed its checked state.
    void SwitchToggled(TCmd id);

    // ---- The HTTP information window's pages (DbgHTML, DbgConv, N9, N11).
    void NArivalClick(TCmd item);
    void DocDebugClick();
    int InfoPage() const { return infoPage_; }

    // ---- Legend marks of the current table.
    void DelNoteClick();
    void DoDelCheckClick();
    void NoteCompactClick();

    // ---- Arrival stations of the current table.
    void N_EnterClick();
    void N_DeleteClick();
    // tag 0 up, 1 down.
    void N_DownClick(int tag);
    // Ctrl + an arrow key; true when the key was used.
    bool StationListKeyDown(TArrowKey key, bool ctrlOnly);

    // ---- Merge by hand.
    void BuildMergePopup();
    const std::vector<TMergeEntry>& MergeEntries() const { return mergeEntries_; }
    void MergePopupClick(int tag);

    // Carries out the commands of this part; false for a command it does not own.
    bool Execute(TCmd id);
    void FillState(TMainState& state) const;

private:
    void ClearTableView();
    // Removes the tables appended since there were tablesBefore, and the source kept
    // since there were sourcesBefore.
    void DropReadTables(int tablesBefore, int sourcesBefore);
    void MoveStation(int step);
    void ShowSize(const std::string& text);

    TMainCore& main_;
    std::vector<std::string> tabs_;
    int current_ = -1;
    std::string mapUrl_;
    bool mapOk_ = false;
    int infoPage_ = 0;
    int noteCount_ = 0, stationCount_ = 0;
    std::vector<TMergeEntry> mergeEntries_;
};

} // namespace mainwin
