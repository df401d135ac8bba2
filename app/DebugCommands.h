// DebugCommands: the debugger window's commands in one table (caption, hint, shortcut
// and the rule group of each) and their enabling as one pure function of the state.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace debugwin {

enum class TDebugCmd : uint8_t {
    // Tool bar and its drop-downs.
    Close, Reload, Save, SaveAs, Remove, Help, Version, SwitchScript, ScriptList, RunTop, RemoveBtn,
    // Debug tool bar.
    Compile, Stop, Skip, Run, Step, Trace, Reset, SearchBox, Find, FindNext, FindPrev, SymbolBtn,
    // Debug panel.
    HexDump, PanelBtn, BreakSet, BreakClear, BreakClearAll,
    // The editor's menu.
    Cut, Copy, Paste, Delete, Undo, ClearLineBreaks,
    // The symbol table's menu.
    CheckAll, UncheckAll, CheckSelected, UncheckSelected,
    kCount
};
constexpr size_t kDebugCommandCount = static_cast<size_t>(TDebugCmd::kCount);
constexpr size_t Index(TDebugCmd id) { return static_cast<size_t>(id); }

// How a command's enabling is decided.
enum class TRule : uint8_t {
    Always,      // enabled unless the window runs a script
    StopSkip,    // enabled only while the window runs a script
    Engine,      // also disabled while a run of the main window is active
    NeedsScript, // an Engine command that needs a shown script
    Breaks,      // needs a shown script; also during a run of the main window
    HelpFile,    // the help file is usable
    Editor,      // from the editor's facts
};

struct TDebugCommandInfo {
    TDebugCmd Id;
    const char* Name;
    const char* Caption; // UTF-8
    const char* Hint;    // UTF-8
    const char* ShortCut; // portable key text; "" for none
    TRule Rule;
};

const std::array<TDebugCommandInfo, kDebugCommandCount>& DebugCommands();
const TDebugCommandInfo& DebugCommand(TDebugCmd id);

// What the enabling reads.
struct TDebugState {
    bool Busy = false;        // the window runs a script
    bool MainRun = false;     // a run of the main window is active (or the main window is busy)
    bool ScriptShown = false; // the script list has the shown script
    bool HasPath = false;     // the shown script has a file
    bool HelpAvailable = false;
    bool HiddenMode = false;
    // The editor.
    bool Selection = false, ClipboardText = false, CanUndo = false;
};

struct TDebugCommandState {
    bool Enabled = false;
    bool Visible = true;
    bool operator==(const TDebugCommandState&) const = default;
};
using TDebugStates = std::array<TDebugCommandState, kDebugCommandCount>;

TDebugStates DebugCommandStates(const TDebugState& state);

} // namespace debugwin
