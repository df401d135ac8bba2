// DebugCommands: the table and the enabling rules.
#include "app/DebugCommands.h"

namespace debugwin {
namespace {

using enum TDebugCmd;
using enum TRule;

// clang-format off
constexpr std::array<TDebugCommandInfo, kDebugCommandCount> kCommands = {{
    // id, name, caption, hint, shortcut, rule
    {Close, "CloseBtn", "閉じる", "ウィンドウを閉じる", "", Always},
    {Reload, "ReloadScript", "再読込み", "", "", NeedsScript},
    {Save, "SaveScript", "上書き保存", "", "", Always},
    {SaveAs, "SaveScriptAs", "名前を付けて保存", "", "", Engine},
    {Remove, "RemoveScript", "削除", "", "", NeedsScript},
    {Help, "HelpCmd", "ヘルプ", "", "F1", HelpFile},
    {Version, "VersionCmd", "バージョン情報", "", "", Always},
    {SwitchScript, "SwitchScript", "スクリプト：", "スクリプト切換", "", Engine},
    {ScriptList, "ScriptList", "", "", "", Engine},
    {RunTop, "RunTop", "実行", "スクリプト実行", "", NeedsScript},
    {RemoveBtn, "RemoveBtn", "削除", "スクリプトの削除", "", NeedsScript},
    {Compile, "CompileBtn", "コンパイル", "コンパイル", "", NeedsScript},
    {Stop, "StopBtn", "中止", "処理を中断する", "", StopSkip},
    {Skip, "SkipBtn", "スキップ", "スキップ", "", StopSkip},
    {Run, "RunBtn", "実行", "スクリプト実行", "", NeedsScript},
    {Step, "StepBtn", "ステップ実行", "一行ステップ実行", "", NeedsScript},
    {Trace, "TraceBtn", "トレース", "１命令実行", "", NeedsScript},
    {Reset, "ResetBtn", "リセット", "リセット", "", NeedsScript},
    {SearchBox, "SearchBox", "", "検索したい文字列を入力", "", Always},
    {Find, "FindBtn", "検索", "文字列を検索", "", Always},
    {FindNext, "FindNextBtn", "次を検索", "次を検索", "", Always},
    {FindPrev, "FindPrevBtn", "前を検索", "前を検索", "", Always},
    {SymbolBtn, "SymbolBtn", "シンボル", "シンボルウィンドウ表示", "", Always},
    {HexDump, "HexDump", "HexDump", "", "", Always},
    {PanelBtn, "PanelBtn", "×", "", "", Always},
    {BreakSet, "BreakSet", "設定", "", "", Breaks},
    {BreakClear, "BreakClear", "解除", "", "", Breaks},
    {BreakClearAll, "BreakClearAll", "全解除", "", "", Breaks},
    {Cut, "CutCmd", "切取り(&T)", "", "Ctrl+X", Editor},
    {Copy, "CopyCmd", "コピー(&C)", "", "Ctrl+C", Editor},
    {Paste, "PasteCmd", "貼付け(&P)", "", "Ctrl+V", Editor},
    {Delete, "DeleteCmd", "削除(&D)", "", "Del", Editor},
    {Undo, "UndoCmd", "直前の取消(&U)", "", "Ctrl+Z", Editor},
    {ClearLineBreaks, "ClearLineBreaks", "ブレーク行全解除(&R)", "", "Ctrl+R", Breaks},
    {CheckAll, "CheckAll", "全チェック", "", "", Always},
    {UncheckAll, "UncheckAll", "全解除", "", "", Always},
    {CheckSelected, "CheckSelected", "選択行チェック", "", "", Always},
    {UncheckSelected, "UncheckSelected", "選択行解除", "", "", Always},
}};
// clang-format on

constexpr bool InTableOrder()
{
    for (size_t i = 0; i < kCommands.size(); ++i)
        if (Index(kCommands[i].Id) != i) return false;
    return true;
}
// DebugCommand reads kCommands by the id's number, so a row out of enum order would hand one
// command another's rule and texts. A missing row also stops the build here: the array's unfilled
// last element has Id 0 (Close) at a place that is not 0.
static_assert(InTableOrder(), "every command stands at the place of its id");

// Cut, Copy and Delete need a selection, Paste needs text on the clipboard, Undo something to
// undo. The five Editor rows of the table are all handled, so a new Editor row without a case here
// would simply be enabled.
bool EditorRule(TDebugCmd id, const TDebugState& s)
{
    switch (id) {
    case Cut:
    case Copy:
    case Delete: return s.Selection;
    case Paste: return s.ClipboardText;
    case Undo: return s.CanUndo;
    default: return true;
    }
}

} // namespace

const std::array<TDebugCommandInfo, kDebugCommandCount>& DebugCommands() { return kCommands; }

const TDebugCommandInfo& DebugCommand(TDebugCmd id) { return kCommands[Index(id)]; }

TDebugStates DebugCommandStates(const TDebugState& s)
{
    // Each entry starts as Enabled false and Visible true, from the member defaults.
    TDebugStates out{};
    // The rule gives a first answer, the busy state may then take it away, and Save and Trace are
    // adjusted by id after the loop. With Busy false, MainRun and ScriptShown true, Step
    // (NeedsScript) comes out disabled while BreakSet (Breaks) stays enabled.
    for (const TDebugCommandInfo& c : kCommands) {
        bool on = true;
        switch (c.Rule) {
        case Always: on = true; break;
        case StopSkip: on = s.Busy; break;
        case Engine: on = !s.MainRun; break;
        case NeedsScript: on = !s.MainRun && s.ScriptShown; break;
        case Breaks: on = s.ScriptShown; break;
        case HelpFile: on = s.HelpAvailable; break;
        case Editor: on = EditorRule(c.Id, s); break;
        }
        // While the window runs a script only Stop and Skip are enabled.
        if (s.Busy && c.Rule != StopSkip) on = false;
        // Stored by id rather than by a running position, the way callers look a state up.
        out[Index(c.Id)].Enabled = on;
    }
    // Saving over the file needs none of the engine; saving without a file asks for one
    // and names the script's new path, which waits while a run is active.
    out[Index(Save)].Enabled = !s.Busy && (s.HasPath || !s.MainRun);
    // Only visibility depends on hidden mode. Enabled keeps what the NeedsScript rule gave, so a
    // hidden Trace can still be an enabled one.
    out[Index(Trace)].Visible = s.HiddenMode;
    return out;
}

} // namespace debugwin
