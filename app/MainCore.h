// MainCore: the main window without its widgets: the objects it owns for the whole
// run, start-up and shut-down, the busy state, the command table's dispatch, the
// script host's event handlers and the small commands of the shell.
//
// How the main window is split (the later parts of the window extend it the same way):
//   app/MainCommands  the command table (one row per action, menu item and control:
//                     caption, shortcut, hint, starting state, owner, Now/Later) and
//                     CommandStates, the enabling rules as a pure function of TMainState.
//                     A part that lands flips its rows to Now and gives their rules.
//   app/MainView      TMainView (with TBrowserView): what the cores ask of the window. A
//                     new part adds a small view interface of its own beside TBrowserView
//                     that TMainView inherits, and the form implements it.
//   app/MainCore      TMainCore (this file): owns ScriptCall, Tables, UrlData, ... and one
//                     core class per part of the window, as a member like browser_. Such a
//                     class takes TMainCore& for the shared services below (the busy state
//                     and CallEntry, the template variables, status texts, UpdateCommands),
//                     adds its facts to TMainState when UpdateCommands asks, and gets a
//                     case per command in Execute. The conversion run, saving and export,
//                     and the options values come as such classes; the debugger window gets
//                     a core of its own in app/ and its form in app/forms/, and calls
//                     UpdateCommands when its runs start and end.
//   app/SiteBrowser   TSiteBrowser: the site tree and the item list, the first such part.
//   app/Conversion    TConversion: the conversion run, dropped files and the table view
//                     (view: TConversionView in app/ConversionView); its OnBreakpoint is
//                     the debugger's door into a conversion stopped at a breakpoint.
//   app/AutoMerge     TAutoMerge: the rules of "AutoMerge.lst" and the merge commands.
//   app/forms/NaviMain  TMainForm: the Qt widgets. It makes one action per table row and
//                     sends each to TMainCore::Execute; a widget event is one or two lines
//                     that call the core. Rectangles cross over through app/forms/FormRects.
// Every run of an entry function goes through CallEntry inside a TBusyScope, so that the
// enabling rules see it and closing the window waits for it to unwind.
#pragma once

#include "app/AutoMerge.h"
#include "app/Conversion.h"
#include "app/DataList.h"
#include "app/IniParam.h"
#include "app/MainCommands.h"
#include "app/MainView.h"
#include "app/SaveExport.h"
#include "app/SiteBrowser.h"
#include "common/StringList.h"
#include "script/ScriptClass.h"
#include "timetable/TimeTable.h"
#include "timetable/xCalendar.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace debugwin {
class TDebugCore;
}

namespace mainwin {

// The application title: the caption's start and the title of plain message boxes.
constexpr std::string_view kAppTitle = "Morvesta5 on SORBEL";
// Status bar panels.
enum TPanel : int { kPanelScript = 0, kPanelCounts = 1, kPanelText = 2, kPanelSize = 3 };
// Data-control sub-operations of the engine's DCTL instruction.
enum class TDataCtrlOp : int { Get = 0, Put = 1, Clr = 2, Del = 3, Remv = 4, Count = 5, Sort = 6 };

// The parts of the start-up: before the window is shown, once it is shown, or both.
enum class TStartPart { BeforeShow, Shown, Whole };

// True for an http or https address: the only ones the window opens.
bool IsWebAddress(std::string_view url);

// One list file of the data folder. A file that existed but could not be read, or is
// not Shift-JIS text (a UTF-16 file, say), is never written over.
struct TListFile {
    std::string Path;
    bool Unreadable = false;
};

class TMainCore {
public:
    // exeName: the program file's path (Shift-JIS); its folder is the program folder.
    TMainCore(TMainView& view, TInitParam& settings, std::string exeName);
    ~TMainCore();
    TMainCore(const TMainCore&) = delete;
    TMainCore& operator=(const TMainCore&) = delete;

    // ---- Owned for the whole run (the Overview's fields).
    TScriptCall ScriptCall;
    TTimeTable Tables;
    TDataList UrlData;
    THolidays Holidays;
    TStringList Favorites, MergeRules;
    std::string DataFolder; // the program folder + "data\"
    TListFile FavoritesFile, StationListFile, MergeRulesFile;

    TMainView& View() { return view_; }
    TInitParam& Settings() { return settings_; }
    TSiteBrowser& Browser() { return browser_; }
    TConversion& Conversion() { return conversion_; }
    TAutoMerge& Merging() { return merging_; }
    TSaveExport& Saving() { return saving_; }
    const std::string& ProgramFolder() const { return programFolder_; }

    // ---- Start-up and shut-down.
    // The start-up steps in order; a step that fails shows its message and the next
    // step runs. The window runs them in two parts: those before it is shown, then
    // (once, unless it is closing) those that attach the sites and need them.
    void FormCreate(TStartPart part = TStartPart::Whole);
    static std::vector<std::string> StartStepNames();
    // Asked when the window is to close: true when it may close now (FormClose has
    // run). During a run the run is stopped and the close comes again once the run
    // has unwound.
    bool FormCloseQuery();
    void FormClose();
    bool Closed() const { return closed_; }
    bool ClosePending() const { return closePending_; }
    // Counts the Stop commands: a series of runs ends once it has changed.
    int StopCount() const { return stopCount_; }

    // ---- Commands.
    // Carries out a command of the table (a menu item, button or shortcut).
    void Execute(TCmd id);
    bool Checked(TCmd id) const { return checked_[Index(id)]; }
    // Sets a check mark without running the command (radio items, start-up).
    void SetChecked(TCmd id, bool on) { checked_[Index(id)] = on; }
    // Recomputes every command's state and shows it.
    void UpdateCommands();
    const TCommandStates& States() const { return states_; }

    // ---- Shared services of the window's parts.
    void BeginBusy();
    void EndBusy();
    bool Busy() const { return busy_ > 0; }
    bool Running() const { return ScriptCall.Manager().IsRunning() || DebuggerRun; }
    // Refuses, with a message, a command that would start a run or free items while a
    // run is active; true when refused.
    bool RefuseWhileRunning();
    void SetScriptVariables();
    // Calls an entry function of the current script. No call is made once the window
    // is closing.
    // A deadline bounds the run (TScriptMgr::CallFunction).
    std::string CallEntry(std::string_view name, const std::vector<TValue>& args,
                          std::optional<TDeadline> deadline = {});
    // The last CallEntry ran to its normal end (not stopped, paused, missing or skipped).
    bool LastRunEnded() const { return lastEnded_; }
    // The last CallEntry was stopped by its deadline.
    bool LastRunTimedOut() const { return lastTimedOut_; }
    // Set while a conversion run goes on: Stop then writes its note to the text view.
    bool ConversionRun = false;
    // The debugger window's core once it exists (it registers itself), and whether it
    // runs a script: the engine is then busy for this window too.
    debugwin::TDebugCore* Debugger = nullptr;
    bool DebuggerRun = false;
    // The debugger command: the selected node's script made current, the debugger
    // attached and shown.
    void DebugViewClick();
    // Status panels 0 and 1 (the engine's status texts, and the site browser's counts).
    void ShowScriptStatus(const std::string& msg1, const std::string& msg2);
    const std::string& SaveFolder() const { return saveFolder_; }
    void SetSaveFolder(const std::string& folder);
    const std::string& SaveFilter() const { return saveFilter_; }
    // Shows a failure's message as the application's default handler does.
    static void ShowError(const std::exception& error);

    // ---- The script host's events.
    int32_t ScriptPutData(int opr, const TValue& a);
    int32_t ScriptGetData(int opr, TValue& a);
    int32_t ScriptDataCtrl(int opr, const TValue& a);
    void ScriptHTTPMesg(const std::string& msg1, const std::string& msg2);
    void ScriptHTTPInfo(int panelNo, const std::string& msg);
    void ScriptHTTPDone(const std::string& url, const std::string& docData, const std::string& rawText);
    void ScriptFormCtrl(int kind);

    // ---- The shell's commands.
    void StopBtnClick();
    void EraseCacheClick(int tag);
    void N16Click(int tag);
    void HelpActionExecute();
    void WHelpActionExecute();
    void DispVersionExecute();
    void AppEndExecute();
    void SaveActionExecute();
    // A double click on the tree refreshes the node (a folder of saved files: exports into it).
    void TreeView1DblClick();
    // A switch's checked state flipped, with what the switch does at once.
    void ToggleSwitch(TCmd id);

private:
    friend class TBusyScope;
    void WireEvents();
    void ReadListFile(TListFile& file, TStringList& list);
    void WriteListFile(const TListFile& file, const TStringList& list);
    void BuildExportMenus();
    void CopySwitchesToSettings();
    // The one place the settings file is written at shut-down.
    void SaveSettings();
    struct TStartStep {
        const char* Name;
        void (*Run)(TMainCore&);
        TStartPart Part = TStartPart::BeforeShow;
    };
    static const std::vector<TStartStep>& StartSteps();

    TMainView& view_;
    TInitParam& settings_;
    std::string exeName_, programFolder_;
    TSiteBrowser browser_;
    TConversion conversion_;
    TAutoMerge merging_;
    TSaveExport saving_;
    std::array<bool, kCommandCount> checked_{};
    TCommandStates states_{};
    std::string saveFolder_, saveFilter_;
    std::vector<std::pair<std::string, int>> exportEntries_;
    bool anyAutoUpdate_ = false;
    bool helpAvailable_ = false;
    int busy_ = 0;
    bool hiddenByScript_ = false;
    bool closePending_ = false;
    bool closed_ = false;
    bool lastEnded_ = false;
    bool lastTimedOut_ = false;
    bool shownPartRun_ = false;
    int stopCount_ = 0;
    bool stopNote_ = false; // Stop's note goes to the status bar again when the run has ended
};

// BeginBusy for a scope; EndBusy however the scope ends.
class TBusyScope {
public:
    explicit TBusyScope(TMainCore& core) : core_(core) { core_.BeginBusy(); }
    ~TBusyScope() { core_.EndBusy(); }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TMainCore& core_;
};

} // namespace mainwin
