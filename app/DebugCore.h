// DebugCore: the script debugger window without its widgets. It borrows the main
// window's host component: once attached it owns the host's compile, change, break,
// trace and terminate events, follows the current script into its views, and runs,
// steps, stops and inspects scripts through the host alone.
//
// Busy state: the debugger's own runs (run, step, trace) make the window busy (only
// Stop and Skip enabled) and the engine busy for the main window too, through the
// main core's DebuggerRun and UpdateCommands. While a run of the main window is
// active the debugger's commands that would run, reset, compile, reload, remove or
// switch the script are disabled; breakpoints can still be set and cleared, and the
// run meets them.
//
// While the window is hidden, the host's events mark its views stale instead of
// rebuilding them; showing the window rebuilds them once (and selects a compile error
// met meanwhile). The window comes to the front at a breakpoint and for its own runs
// only; closing it during its own run stops the run, and the window stays closed.
//
// Switching scripts keeps the edited text of the script left as its draft, shown
// again when that script comes back; a compile or a reload of the file drops it.
#pragma once

#include "app/DebugCommands.h"
#include "app/DebugText.h"
#include "app/DebugView.h"
#include "script/ScriptClass.h"

#include <optional>
#include <string>
#include <vector>

namespace mainwin {
class TMainCore;
}

namespace debugwin {

constexpr std::string_view kScriptHelpFile = "Sorbel2.chm";
constexpr std::string_view kScriptHelpTopic = "index.html";
constexpr std::string_view kScriptFilter = "スクリプト(*.pss)|*.pss|V2(*.ppi)|*.ppi"; // UTF-8
constexpr int kSymbolShownImage = 25, kSymbolHiddenImage = 26;

// The layout the settings give, and the settings the layout gives back.
TDebugLayout LayoutFromSettings(const TInitParam& settings);
void StoreLayout(const TDebugLayout& layout, TInitParam& settings);

class TDebugCore {
public:
    // Registers itself as the main core's debugger.
    TDebugCore(TDebugView& view, mainwin::TMainCore& main);
    ~TDebugCore();
    TDebugCore(const TDebugCore&) = delete;
    TDebugCore& operator=(const TDebugCore&) = delete;

    TDebugView& View() { return view_; }
    TScriptCall& Call();

    // ---- Life.
    void FormCreate();
    // Takes over the host's six events and shows the current script; only once.
    void Attach();
    bool Attached() const { return attached_; }
    // The main window's debugger command: attach and show.
    void Open();
    // Shows the window, rebuilding views that went stale while it was hidden.
    void Show();
    // For a run of the main window that paused at a breakpoint: attach, show the
    // paused line and bring the window to the front.
    void BreakIn();
    // Stops the window's own run, writes the layout back and hides the window.
    void FormClose();

    // ---- The host's events.
    void ScriptCompileError(int errStart, int errLength);
    void ScriptCompiled();
    void ScriptChanged(const std::string& name);
    void ScriptBreakLine(int breakLine, int pcc);
    void ScriptTraceExec(int pcc);
    void ScriptTerminate();

    void RefreshStaticViews();
    void RefreshRuntimeViews();
    void RefreshValueWindow();

    // ---- Commands.
    void Execute(TDebugCmd id);
    void UpdateCommands();
    const TDebugStates& States() const { return states_; }
    bool Enabled(TDebugCmd id) const { return states_[Index(id)].Enabled; }
    // The editor's facts that its menu's commands follow.
    void SetEditorFacts(bool selection, bool clipboardText, bool canUndo);

    // ---- Widget events.
    void ScriptListChoose(int index);
    // A press in the source margin with the caret at that place.
    void SourceMarginClick(TEditorPos caret);
    // The code list's double click (as "設定" and "解除"): the selected row's
    // code-address breakpoint toggled.
    void CodeListDblClick();
    void VariablesDblClick(int row);
    void RegistersDblClick(int row);
    void VarLabelClick();
    // The debug tool bar's double click: the debug panel in hidden mode only.
    void DebugBarDblClick();
    void TogglePanel();

    // What the code list draws in a row: "* " and the line in red at a breakpoint,
    // else two spaces and the line.
    struct TCodeRow {
        std::string Text;
        bool Break = false;
    };
    TCodeRow CodeRow(int row) const;

    // ---- State.
    bool Busy() const { return busy_; }
    bool Stale() const { return stale_; }
    bool HiddenMode() const { return hiddenMode_; }
    bool HexDump() const { return hexDump_; }
    int TemplateCounter() const { return templateCounter_; }
    const std::string& ValueName() const { return valueName_; }
    const std::string& ShownName() const { return shownName_; }
    const TDrafts& Drafts() const { return drafts_; }
    const std::vector<std::string>& ScriptNames() const { return names_; }
    const std::string& LastFile() const { return lastFile_; }

private:
    friend class TDebugRun;
    // A compile error met while the window was hidden: selected when it is shown.
    struct TPendingError {
        std::string Script;
        int Start = 0, Length = 0;
    };
    void FollowCompile();
    void SelectError(const TPendingError& error);
    void RunControl(TControlCmd cmd);
    void ResetExecute();
    void CompileExecute();
    void ReloadExecute();
    void RemoveExecute();
    void SaveExecute();
    void SaveAsExecute();
    void SwitchExecute();
    void VersionExecute();
    void HexDumpExecute();
    void FindExecute(TDebugCmd id);
    void SetSymbolChecks(bool on, bool selectedOnly);
    void FillScriptNames();
    void MarkAllBreakLines();
    void SelectSourceLine(int line);
    // The editor's text, or none (with the refusal shown) when a line holds a
    // character without a Shift-JIS form.
    bool TakeEditorText(std::vector<std::string>& lines);
    void WriteScript(const std::string& path, const std::vector<std::string>& lines);
    bool MainRunActive() const;
    // A script's draft: its lines, and the editor's exact copy in the view.
    void KeepDraft(const std::string& name);
    bool RestoreDraft(const std::string& name);
    void DropDraft(const std::string& name);

    TDebugView& view_;
    mainwin::TMainCore& main_;
    TDebugStates states_{};
    TDebugState facts_{};
    bool attached_ = false;
    bool busy_ = false;
    bool resetting_ = false; // inside the window's own reset
    bool stale_ = false;
    bool hiddenMode_ = false;
    bool helpAvailable_ = false;
    bool hexDump_ = false;
    bool panelVisible_ = false, tabsVisible_ = false;
    int templateCounter_ = -1;
    std::string valueName_;
    std::string shownName_;
    std::string lastFile_;
    std::vector<std::string> names_;
    std::vector<std::string> codeLines_;
    std::vector<TSymbolRow> symbols_;
    // The ticks last marked as watched in the symbol table; marking again is skipped
    // while they stay the same (the marks stay in the table until it is rebuilt).
    std::vector<bool> marked_;
    std::vector<std::string> variableNames_;
    TDrafts drafts_;
    std::optional<TPendingError> pendingError_;
};

} // namespace debugwin
