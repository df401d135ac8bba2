// MainCommands: the main window's commands in one table (the 36 actions, then the
// menu items and controls with enabling rules of their own) and the enabling rules
// as one pure function of the window's state.
//
// A command whose owner is not built yet (Later) stays a disabled entry; the helper
// that builds it flips its row to Now and adds its handler to TMainCore::Execute.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mainwin {

enum class TCmd : uint8_t {
    // The actions, in the order of the command table.
    MakeTable, AutoSave, SaveTable, SaveAll, CopyData, Refreshed, OpenPage, OpenSite, AllRefresh, InitData,
    ClearFavorit, DispVersion, HelpAction, AppEnd, ExportAction, MarkAction, MarkLocal, MarkRevers, MarkNoTag,
    MarkSymbol, MarkNoSym, MarkForce, CacheEnable, MergeAction, MemoWrap, ShowMap, DestEdit, OpenExplorer,
    DebugAction, SetupAction, WHelpAction, ArriveAction, ExchgAction, SaveAction, ArrangeAction, UpdateAction,
    AllUpdate,
    // Menu items that are not actions.
    N_NextHol, N20, S2, N7, N8, EraseCache, N16, N_Merge, N_ReMerge, N49, N_DebugSplit, N_Debug, CFG1,
    Refresh1, Delete1, N17, Export1, N_AddConv, URL1, N_Conv2, N_I0, N_I1, N_I2, N_I3, N40, N15, N39,
    P_SaveDlg, P_SaveAs, P_Export, DbgHTML, DbgConv, N9, N11, DoDelCheck, DelNote, NoteCompact, N_Enter,
    N_Delete, N_Up, N_Down,
    // Controls.
    StopBtn, FindString, GoFind, ListBtn, DocDebug, EraseBtn, ConvOption, LeftPanel, MainPanel,
    kCount
};
constexpr size_t kCommandCount = static_cast<size_t>(TCmd::kCount);
constexpr size_t kActionCount = static_cast<size_t>(TCmd::AllUpdate) + 1;

enum class TCmdKind : uint8_t { Action, MenuItem, Control };

// Which part of the window does what the command does.
enum class TOwner : uint8_t { Shell, Browser, Conversion, Merging, Saving, Options, Debugger };

// Now: built and wired; Later: a disabled entry until its owner lands.
enum class TWired : uint8_t { Now, Later };

namespace cmdflag {
constexpr uint8_t StartsEnabled = 1 << 0;
constexpr uint8_t Switch = 1 << 1;     // carries a checked state
constexpr uint8_t Busy = 1 << 2;       // disabled while the window runs a script
constexpr uint8_t IdleEngine = 1 << 3; // starts a run or frees items: disabled while any run is active
} // namespace cmdflag

struct TCommandInfo {
    TCmd Id;
    const char* Name;
    TCmdKind Kind;
    // UTF-8 texts; the menu caption where the menu shows another text than the action.
    const char* Caption;
    const char* MenuCaption;
    const char* ShortCut; // in the portable key form ("Ctrl+Shift+M"); "" for none
    const char* Hint;
    int Tag;
    uint8_t Flags;
    TOwner Owner;
    TWired Wired;
};

const std::array<TCommandInfo, kCommandCount>& Commands();
const TCommandInfo& Command(TCmd id);
constexpr size_t Index(TCmd id) { return static_cast<size_t>(id); }

// What the enabling rules read.
struct TMainState {
    bool Busy = false;    // the window runs a script (between BeginBusy and EndBusy)
    bool Running = false; // a run is active, started here or in the debugger
    bool HelpAvailable = false;
    bool DebugMenu = false;
    // The item list: selected rows that carry an item record.
    int SelectedItems = 0;
    // The selected tree node.
    bool NodeRecord = false;  // carries a database node
    bool NodeURL = false;     // ... with a non-empty URL
    bool NodeAttached = false;
    bool NodeSavedFiles = false; // a folder of saved files (kind 3)
    bool NodeScript = false;     // its site has a script name
    bool NodeAutoUpdate = false; // that script is loaded and declares MzAutoUpdate
    // The later parts of the window.
    int Tables = 0, Tabs = 0, ExportEntries = 0;
    // The text view shows a holiday list: -1 no, 0 an empty one, 1 one with lines.
    int HolidayList = -1;
    bool AnyAutoUpdate = false, SaveFolder = false, MapURL = false;
    // The current table's legend and arrival-station lists.
    int NoteEntries = 0, StationEntries = 0;
    bool NotesChecked = false, StationsChecked = false;
    int StationSelected = -1;
};

struct TCommandState {
    bool Enabled = false;
    bool Visible = true;
    bool Checked = false;
    bool operator==(const TCommandState&) const = default;
};
using TCommandStates = std::array<TCommandState, kCommandCount>;

// Enabled and visible of every command; Checked is left false (the window keeps it).
TCommandStates CommandStates(const TMainState& state);

} // namespace mainwin
