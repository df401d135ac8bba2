// DebugCore: attach, the host's events, the views, the commands and the busy state of
// the script debugger.
#include "app/DebugCore.h"

#include "app/MainCore.h"
#include "common/StrCsv.h"
#include "common/StrLibs.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/UIServices.h"

#include <algorithm>

namespace debugwin {

using platform::SJ;

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kTerminate = "Terminate";
// The Japanese texts below pass through SJ where they are used; the plain ASCII ones are handed
// out as they stand.
constexpr std::string_view kStopped = "中断しました";
constexpr std::string_view kSaveTitle = "スクリプト保存";
constexpr std::string_view kRegisterCaption = "Register";
// RegistersDblClick subtracts this from the clicked row and casts the rest to TValueSelector, so
// the dump's rows and that enum must keep the same order.
constexpr int kFirstValueRow = 4;  // the register dump's row of @URL
constexpr int kValueRows = 6;      // @URL, @REF, @AGN, A, B, C
// Compared as prefixes of a symbol's second field: a kind that goes on after "Var" is still
// checked from the start.
constexpr const char* kWatchedKinds[] = {"Args", "Var", "Stack", "Result"};

// The length test comes first, so a text shorter than head is a plain false.
bool StartsWithText(std::string_view text, std::string_view head)
{
    return text.size() >= head.size() && platform::SameText(text.substr(0, head.size()), head);
}

std::vector<std::string> Fields(std::string_view line)
{
    TStringCSV f;
    f.SetCommaText(line);
    std::vector<std::string> out;
    for (int i = 0; i < f.Count(); ++i) out.push_back(f.Get(i));
    return out;
}

// The folder part of a path, with its separator.
std::string FolderOf(std::string_view path)
{
    // Steps by whole characters, because the second byte of a Shift-JIS character can equal the
    // backslash. "C:\lib\a.txt" ends with cut at 7 and gives "C:\lib\"; a path without a separator
    // gives an empty string.
    size_t cut = 0;
    for (size_t i = 0; i < path.size(); i += platform::MbCharLen(path, i))
        if (path[i] == '\\' || path[i] == '/') cut = i + 1;
    return std::string(path.substr(0, cut));
}

} // namespace

// The window's own run: busy for both windows from its start to its end, however it ends.
class TDebugRun {
public:
    // The flags are set before the two UpdateCommands calls, since both windows work out their
    // buttons from them. With busy_ set, MainRunActive also stops counting the engine's running
    // state as a run of the main window.
    explicit TDebugRun(TDebugCore& core) : core_(core)
    {
        core_.busy_ = true;
        platform::UI().BeginBusyCursor();
        core_.main_.DebuggerRun = true;
        core_.UpdateCommands();
        core_.main_.UpdateCommands();
    }
    // Runs on a normal return and during an exception alike, so neither window can stay locked.
    // The flags go down before the commands are worked out again.
    ~TDebugRun()
    {
        core_.busy_ = false;
        core_.main_.DebuggerRun = false;
        platform::UI().EndBusyCursor();
        core_.UpdateCommands();
        core_.main_.UpdateCommands();
        // The main window asked to close during the run: it closes now that it has unwound.
        if (core_.main_.ClosePending()) core_.main_.View().PostClose();
    }
    // A copy's destructor would clear the flags and end the busy cursor a second time.
    TDebugRun(const TDebugRun&) = delete;
    TDebugRun& operator=(const TDebugRun&) = delete;

private:
    TDebugCore& core_;
};

// The register and stack heights travel in CodeView.Rect.Left and Rect.Top, which hold sizes here,
// not coordinates. StoreLayout must use the same places.
TDebugLayout LayoutFromSettings(const TInitParam& s)
{
    TDebugLayout l;
    l.Bounds = s.DebugForm;
    l.PanelWidth = s.CodeView.Size;
    // The stored flag alone is not enough: without Sorbel2 the panel starts hidden.
    l.PanelVisible = s.Sorbel2 && s.CodeView.Flag;
    l.RegisterHeight = s.CodeView.Rect.Left;
    l.StackHeight = s.CodeView.Rect.Top;
    l.TabsHeight = s.SymbolView.Size;
    l.TabsVisible = s.SymbolView.Flag;
    // Derived from the visibility, not read from SymbolView.Rect.Top, so picture and tabs agree at
    // the start.
    l.SymbolImage = l.TabsVisible ? kSymbolShownImage : kSymbolHiddenImage;
    l.TraceVisible = s.Sorbel2;
    l.ValueBounds = s.VarForm;
    l.ValueWrap = s.VarWrap;
    return l;
}

void StoreLayout(const TDebugLayout& l, TInitParam& s)
{
    s.CodeView.Flag = l.PanelVisible;
    // The sizes of a hidden panel are not stored, so the last ones it had while visible survive;
    // the tabs below follow the same rule.
    if (l.PanelVisible) {
        s.CodeView.Size = l.PanelWidth;
        s.CodeView.Rect.Left = l.RegisterHeight;
        s.CodeView.Rect.Top = l.StackHeight;
    }
    s.SymbolView.Flag = l.TabsVisible;
    if (l.TabsVisible) s.SymbolView.Size = l.TabsHeight;
    s.SymbolView.Rect.Top = l.SymbolImage;
    s.VarWrap = l.ValueWrap;
    s.VarForm = l.ValueBounds;
    s.DebugForm = l.Bounds;
}

TDebugCore::TDebugCore(TDebugView& view, mainwin::TMainCore& main) : view_(view), main_(main)
{
    // Only makes the debugger known to the main window. The host's events are connected later, by
    // Attach.
    main_.Debugger = this;
}

TDebugCore::~TDebugCore()
{
    // Another debugger may have registered since; its entry is left alone.
    if (main_.Debugger == this) main_.Debugger = nullptr;
    if (!attached_) return;
    // The host's events point here; nothing may reach this object once it is going.
    TScriptCall& s = Call();
    s.OnCompileError = nullptr;
    s.OnCompiled = nullptr;
    s.OnChanged = nullptr;
    s.OnBreakLine = nullptr;
    s.OnTraceExec = nullptr;
    s.OnTerminate = nullptr;
}

TScriptCall& TDebugCore::Call() { return main_.ScriptCall; }

// ---- Life

void TDebugCore::FormCreate()
{
    const TInitParam& s = main_.Settings();
    hiddenMode_ = s.Sorbel2;
    helpAvailable_ = view_.SetHelpFile(main_.ProgramFolder() + std::string(kScriptHelpFile));
    view_.SetCaption(std::string(mainwin::kAppTitle));
    const TDebugLayout layout = LayoutFromSettings(s);
    // TogglePanel and the symbol button flip these copies, so they must start equal to the layout
    // given to the view.
    panelVisible_ = layout.PanelVisible;
    tabsVisible_ = layout.TabsVisible;
    view_.SetLayout(layout);
    facts_.HiddenMode = hiddenMode_;
    UpdateCommands();
}

void TDebugCore::Attach()
{
    // Open and BreakIn both come through here; a second call changes nothing.
    if (attached_) return;
    TScriptCall& s = Call();
    s.OnCompileError = [this](TScriptCall&, int start, int length) { ScriptCompileError(start, length); };
    s.OnCompiled = [this](TScriptCall&) { ScriptCompiled(); };
    s.OnChanged = [this](TScriptCall&, const std::string& name) { ScriptChanged(name); };
    s.OnBreakLine = [this](TScriptCall&, int line, int pcc) { ScriptBreakLine(line, pcc); };
    s.OnTraceExec = [this](TScriptCall&, int pcc) { ScriptTraceExec(pcc); };
    s.OnTerminate = [this](TScriptCall&) { ScriptTerminate(); };
    // Tells the destructor that there are handlers to take off again.
    attached_ = true;
    // A hidden window fills its views when it is shown.
    if (!view_.Visible()) {
        stale_ = true;
        return;
    }
    // The names come first, because ScriptChanged looks the script up in names_ to select it.
    FillScriptNames();
    ScriptChanged(s.GetString(TStringSelector::ScriptName));
}

void TDebugCore::Open()
{
    Attach();
    Show();
}

void TDebugCore::Show()
{
    if (stale_) {
        // ScriptChanged sets this again if it still finds the window hidden, hence the order here:
        // clear the flag, show the window, then fill the views.
        stale_ = false;
        FillScriptNames();
        // Shown before the window is: its views are rebuilt, not marked again.
        const std::string name = Call().GetString(TStringSelector::ScriptName);
        view_.ShowWindow();
        ScriptChanged(name);
        // ScriptChanged has emptied marked_, so checked symbols become watches here before the
        // variables are listed.
        RefreshRuntimeViews();
        // Needs the refresh above: SelectError compares the error's script with shownName_ and
        // refuses an edited text. The error is dropped afterwards whether or not it was selected.
        if (pendingError_) SelectError(*pendingError_);
        pendingError_.reset();
        return;
    }
    view_.ShowWindow();
}

void TDebugCore::BreakIn()
{
    // Read before Attach, which sets it. A window that was attached and is visible follows breaks
    // through OnBreakLine and needs nothing here.
    const bool was = attached_;
    Attach();
    if (!was || !view_.Visible()) {
        // The place is taken from the engine itself, as no event delivered it to this window.
        const TExecManager& e = Call().Manager().GetExecMgr();
        ScriptBreakLine(e.CurrentLine(), e.PC);
    }
}

void TDebugCore::FormClose()
{
    // The Close command is disabled while busy, so this serves callers that come here directly.
    // Stop only asks the host to end; the TDebugRun further up the stack clears the busy state
    // when its call returns.
    if (busy_) Execute(TDebugCmd::Stop);
    // The window is only hidden: the handlers stay connected, and later events mark the views as
    // stale.
    StoreLayout(view_.Layout(), main_.Settings());
    view_.HideWindow();
}

// ---- The host's events

void TDebugCore::ScriptCompileError(int errStart, int errLength)
{
    // Fills the editor and sets shownName_ first, which SelectError below depends on. With a
    // hidden window it leaves stale_ set, so that the next Show reaches the pending error.
    FollowCompile();
    const std::string name = Call().GetString(TStringSelector::ScriptName);
    if (!view_.Visible()) {
        // Selected when the window is next shown, if that script is still the one shown.
        pendingError_ = {name, errStart, errLength};
        return;
    }
    SelectError({name, errStart, errLength});
}

void TDebugCore::ScriptCompiled()
{
    // The positions of an earlier error no longer fit a source that has compiled.
    pendingError_.reset();
    FollowCompile();
}

void TDebugCore::FollowCompile()
{
    // Before ScriptChanged, which would not find a newly compiled name in an old list and would
    // treat the script as not shown.
    FillScriptNames();
    ScriptChanged(Call().GetString(TStringSelector::ScriptName));
}

void TDebugCore::SelectError(const TPendingError& error)
{
    // The error's offsets count in the compiled source. In another script, or in a text with
    // edits, they would mark the wrong place.
    if (error.Script != shownName_ || view_.EditorModified()) return;
    // The editor shows the source just compiled.
    const TSourceMap map(Call().GetString(TStringSelector::Source));
    view_.SelectInEditor(map.RangeOf(error.Start, error.Length), true);
}

// Moves the window to the named script. The order matters: the old text is kept under the old
// shownName_, then the editor is refilled, then the name changes, and the break marks and views
// follow. If the edited script itself is named again, its text is kept and restored at once, so
// the edits survive.
void TDebugCore::ScriptChanged(const std::string& name)
{
    if (!view_.Visible()) {
        stale_ = true;
        return;
    }
    // The edits of the script left stay as its draft.
    if (view_.EditorModified() && !shownName_.empty()) KeepDraft(shownName_);
    const auto at = std::find(names_.begin(), names_.end(), name);
    // ScriptShown feeds the NeedsScript and Breaks rules, so it is settled before UpdateCommands
    // at the end.
    facts_.ScriptShown = at != names_.end() && !name.empty();
    view_.SelectScriptName(facts_.ScriptShown ? static_cast<int>(at - names_.begin()) : -1);
    if (RestoreDraft(name)) {
        // A restored draft is still uncompiled; the flag makes CompileExecute take the editor's
        // text instead of the host's source.
        view_.SetEditorModified(true);
    } else {
        view_.SetEditorLines(SourceLines(Call().GetString(TStringSelector::Source)));
        view_.SetEditorModified(false);
    }
    shownName_ = name;
    // After the editor is filled, because it asks for a break on each of the editor's lines.
    MarkAllBreakLines();
    RefreshStaticViews();
    UpdateCommands();
}

void TDebugCore::ScriptBreakLine(int breakLine, int pcc)
{
    // A reset keeps the state of the run it replaces: its event is no breakpoint.
    const bool atBreak = Call().GetState() == TRunState::rsBreak && !resetting_;
    if (!view_.Visible()) {
        // Only a breakpoint brings a hidden window up: a reset, a stop or the end of a
        // run the user closed the window on leave it hidden.
        if (!atBreak) {
            stale_ = true;
            return;
        }
        Show();
    }
    view_.SelectCodeRow(pcc);
    RefreshRuntimeViews();
    // Set after the refreshes: Show may have rebuilt the static views, which end on the Symbols
    // tab.
    view_.SetActiveTab(TDebugTab::Variables);
    SelectSourceLine(breakLine);
    // A reset or a stop from elsewhere shows the line without raising the window.
    if (atBreak || busy_) view_.ShowWindow();
}

// One traced instruction moves the code row and the runtime views; the source selection and the
// chosen tab stay as they are.
void TDebugCore::ScriptTraceExec(int pcc)
{
    if (!view_.Visible()) {
        stale_ = true;
        return;
    }
    view_.SelectCodeRow(pcc);
    RefreshRuntimeViews();
}

void TDebugCore::ScriptTerminate()
{
    if (!view_.Visible()) {
        stale_ = true;
        return;
    }
    view_.SelectCodeRow(Call().GetInt(TIntSelector::PC));
    RefreshRuntimeViews();
    view_.SetStatus(1, std::string(kTerminate));
}

// ---- Views

void TDebugCore::RefreshStaticViews()
{
    TScriptCall& c = Call();
    symbols_.clear();
    for (const std::string& line : SourceLines(c.GetString(TStringSelector::SymbolList))) {
        if (line.empty()) continue;
        TSymbolRow row;
        row.Fields = Fields(line);
        // A row without a second field gets an empty kind, which matches none of the watched ones.
        const std::string kind = row.Fields.size() > 1 ? row.Fields[1] : std::string();
        row.Checked = std::any_of(std::begin(kWatchedKinds), std::end(kWatchedKinds),
                                  [&](const char* k) { return StartsWithText(kind, k); });
        symbols_.push_back(std::move(row));
    }
    view_.SetSymbolRows(symbols_);
    marked_.clear(); // a new table: its marks are made at the next runtime refresh

    std::vector<std::vector<std::string>> strings;
    // Numbered by place in the pool, with empty strings left out of the list: "a", "", "b" gives
    // the rows 0 and 2.
    const std::vector<std::string> pool = SourceLines(c.GetString(TStringSelector::StringList));
    for (size_t i = 0; i < pool.size(); ++i)
        if (!pool[i].empty()) strings.push_back({std::to_string(i), pool[i]});
    view_.SetStringRows(strings);

    // The view gets only the number of rows; CodeRow supplies their text from this copy. Copy and
    // count must therefore change together, as in HexDumpExecute.
    codeLines_ = SourceLines(c.GetString(TStringSelector::CodeList));
    view_.SetCodeRowCount(static_cast<int>(codeLines_.size()));
    const int pc = c.GetInt(TIntSelector::PC);
    view_.SelectCodeRow(pc);
    view_.SetStatus(0, "OP: " + std::to_string(codeLines_.size()) + ", PC: " + std::to_string(pc));

    view_.SetStackLines(SourceLines(c.GetString(TStringSelector::StackDump)));
    view_.SetRegisterLines(SourceLines(c.GetString(TStringSelector::RegDump)));
    // Does what a click on the label does: moves on to the next template, or hides the tab when
    // there is none.
    VarLabelClick();
    view_.SetStatus(2, c.GetString(TStringSelector::RelPath));
    view_.SetActiveTab(TDebugTab::Symbols);
}

// Brings the watches in line with the checked symbols, then reads the watch, stack and register
// dumps. The watches must come first, as the variable rows are made from the watch dump.
void TDebugCore::RefreshRuntimeViews()
{
    TScriptCall& c = Call();
    const std::vector<bool> checks = view_.SymbolChecks();
    // The watches are rebuilt only when the checks differ from those last applied; an unchanged
    // set costs no calls to the host at each step.
    if (checks != marked_) {
        c.ClearWatches();
        for (size_t i = 0; i < symbols_.size() && i < checks.size(); ++i) {
            // Fields 0 and 4 are used below, so a row needs at least five.
            if (!checks[i] || symbols_[i].Fields.size() < 5) continue;
            c.AddWatch(symbols_[i].Fields[0], symbols_[i].Fields[4]);
        }
        marked_ = checks;
    }
    std::vector<std::vector<std::string>> rows;
    variableNames_.clear();
    for (const std::string& line : SourceLines(c.GetString(TStringSelector::WatchDump))) {
        if (line.empty()) continue;
        std::vector<std::string> f = Fields(line);
        // Pads a short line with empty fields, so that f[0] to f[2] exist.
        f.resize(3);
        // Runs parallel to rows: VariablesDblClick finds the name by the row's number. Empty lines
        // are skipped for both.
        variableNames_.push_back(f[0]);
        rows.push_back({std::to_string(rows.size()), f[0], f[1], f[2]});
    }
    view_.SetVariableRows(rows);
    view_.SetStackLines(SourceLines(c.GetString(TStringSelector::StackDump)));
    view_.SetRegisterLines(SourceLines(c.GetString(TStringSelector::RegDump)));
    if (view_.ValueVisible()) RefreshValueWindow();
}

// Reads the value again by name, so an open value window follows the variable from step to step.
void TDebugCore::RefreshValueWindow()
{
    TValue v;
    Call().GetVarValue(valueName_, v);
    view_.ShowValue(valueName_, ValueWindowText(valueName_, v, ViewPasswords(Call())));
}

void TDebugCore::VarLabelClick()
{
    TScriptCall& c = Call();
    const int count = c.GetInt(TIntSelector::TemplateCount);
    view_.SetTemplateTabVisible(count > 0);
    if (count <= 0) {
        // The next template shown will then be number 0.
        templateCounter_ = -1;
        view_.SetTemplate("", {});
        return;
    }
    // With 3 templates, 0 goes to 1 and 2 wraps to 0. The comparison also catches a count that has
    // shrunk: from 4 with only 2 left it goes to 0.
    templateCounter_ = templateCounter_ + 1 >= count ? 0 : templateCounter_ + 1;
    std::string name, text;
    c.GetTemplate(templateCounter_, 0, name);
    c.GetTemplate(templateCounter_, 1, text);
    view_.SetTemplate(name, SourceLines(text));
}

TDebugCore::TCodeRow TDebugCore::CodeRow(int row) const
{
    // A row beyond the current list, such as one asked for after it got shorter, is answered with
    // an empty record.
    if (row < 0 || row >= static_cast<int>(codeLines_.size())) return {};
    const std::string& line = codeLines_[static_cast<size_t>(row)];
    // Both prefixes are two characters wide, so the code columns stay aligned. The row number
    // serves as the address of the break.
    if (main_.ScriptCall.QueryBreak(row, TBreakKind::Address)) return {"* " + line, true};
    return {"  " + line, false};
}

void TDebugCore::FillScriptNames()
{
    std::string all;
    Call().GetScriptNames(all);
    TStringCSV f;
    f.SetCommaText(all);
    names_.clear();
    // Blank names are left out before the view gets the list, so an index from the view fits
    // names_ directly in ScriptListChoose.
    for (int i = 0; i < f.Count(); ++i)
        if (!f.Get(i).empty()) names_.push_back(f.Get(i));
    view_.SetScriptNames(names_);
}

void TDebugCore::MarkAllBreakLines()
{
    std::vector<int> lines;
    const TExecManager& e = Call().Manager().GetExecMgr();
    // Without any breakpoint the lines are not asked one by one. The empty list still goes to the
    // view and replaces the marks there.
    if (e.BreakPointCount() > 0) {
        const int count = view_.EditorLineCount();
        for (int i = 0; i < count; ++i)
            if (Call().QueryBreak(i, TBreakKind::Line)) lines.push_back(i);
    }
    view_.MarkBreakLines(lines);
}

void TDebugCore::KeepDraft(const std::string& name)
{
    // A draft is kept twice: its lines here, and a copy held by the view. DropDraft removes both,
    // since a view copy left behind could come back with a later draft of that name.
    drafts_.Keep(name, view_.EditorText().Lines);
    view_.KeepEditorCopy(name);
}

bool TDebugCore::RestoreDraft(const std::string& name)
{
    const std::vector<std::string>* draft = drafts_.Find(name);
    if (!draft) return false;
    // The view's own copy is preferred; the plain lines are the fallback. Marking the editor as
    // modified is left to the caller.
    if (!view_.RestoreEditorCopy(name)) view_.SetEditorLines(*draft);
    return true;
}

void TDebugCore::DropDraft(const std::string& name)
{
    drafts_.Drop(name);
    view_.DropEditorCopy(name);
}

void TDebugCore::SelectSourceLine(int line)
{
    // A line outside the editor's text leaves the selection as it was.
    if (line < 0 || line >= view_.EditorLineCount()) return;
    view_.SelectInEditor({{line, 0}, {line, view_.EditorLineLength(line)}}, true);
}

// ---- Commands

bool TDebugCore::MainRunActive() const
{
    // The engine also counts as running during this window's own run; busy_ takes that case out.
    // Busy main window, or running engine with busy_ false: true. Running engine with busy_ true
    // and the main window idle: false.
    return main_.Busy() || (main_.ScriptCall.Manager().IsRunning() && !busy_);
}

void TDebugCore::UpdateCommands()
{
    facts_.Busy = busy_;
    facts_.MainRun = MainRunActive();
    facts_.HelpAvailable = helpAvailable_;
    facts_.HiddenMode = hiddenMode_;
    // A path counts only for a script found in the list, so ScriptShown has to be current before
    // this is called.
    facts_.HasPath = facts_.ScriptShown && !Call().GetString(TStringSelector::RelPath).empty();
    states_ = DebugCommandStates(facts_);
    view_.ShowCommands(states_);
}

void TDebugCore::SetEditorFacts(bool selection, bool clipboardText, bool canUndo)
{
    facts_.Selection = selection;
    facts_.ClipboardText = clipboardText;
    facts_.CanUndo = canUndo;
    UpdateCommands();
}

// The one entry for commands: the state is worked out afresh, a disabled command is ignored,
// exceptions end in a message, and the buttons are updated afterwards.
void TDebugCore::Execute(TDebugCmd id)
{
    // What the buttons show may be older than the engine's state, so the test below must not rely
    // on it.
    UpdateCommands();
    if (!Enabled(id)) return;
    try {
        switch (id) {
        case TDebugCmd::Close: FormClose(); break;
        case TDebugCmd::Reload: ReloadExecute(); break;
        case TDebugCmd::Save: SaveExecute(); break;
        case TDebugCmd::SaveAs: SaveAsExecute(); break;
        case TDebugCmd::Remove:
        case TDebugCmd::RemoveBtn: RemoveExecute(); break;
        case TDebugCmd::Help: view_.ShowHelp(std::string(kScriptHelpTopic)); break;
        case TDebugCmd::Version: VersionExecute(); break;
        case TDebugCmd::SwitchScript: SwitchExecute(); break;
        case TDebugCmd::RunTop:
            // If the reset throws, the catch below shows it and the run does not start.
            ResetExecute();
            RunControl(TControlCmd::Run);
            break;
        case TDebugCmd::Compile: CompileExecute(); break;
        case TDebugCmd::Stop:
            // Goes straight to the host. RunControl returns at once while busy_ is set, and that
            // is just when Stop is enabled.
            Call().Control(TControlCmd::Stop);
            view_.SetStatus(0, SJ(kStopped));
            break;
        case TDebugCmd::Skip: Call().Control(TControlCmd::Skip); break;
        case TDebugCmd::Run: RunControl(TControlCmd::Run); break;
        case TDebugCmd::Step: RunControl(TControlCmd::Step); break;
        case TDebugCmd::Trace: RunControl(TControlCmd::Trace); break;
        case TDebugCmd::Reset: ResetExecute(); break;
        case TDebugCmd::Find:
        case TDebugCmd::FindNext:
        case TDebugCmd::FindPrev: FindExecute(id); break;
        case TDebugCmd::SymbolBtn:
            tabsVisible_ = !tabsVisible_;
            view_.SetTabsVisible(tabsVisible_, tabsVisible_ ? kSymbolShownImage : kSymbolHiddenImage);
            break;
        case TDebugCmd::HexDump: HexDumpExecute(); break;
        case TDebugCmd::PanelBtn: TogglePanel(); break;
        case TDebugCmd::BreakSet:
        case TDebugCmd::BreakClear: CodeListDblClick(); break;
        case TDebugCmd::BreakClearAll:
        case TDebugCmd::ClearLineBreaks:
            Call().ClearBreaks();
            view_.RepaintCode();
            // Line marks belong to the editor and address marks to the code list, so both are
            // redrawn.
            MarkAllBreakLines();
            break;
        case TDebugCmd::CheckAll: SetSymbolChecks(true, false); break;
        case TDebugCmd::UncheckAll: SetSymbolChecks(false, false); break;
        case TDebugCmd::CheckSelected: SetSymbolChecks(true, true); break;
        case TDebugCmd::UncheckSelected: SetSymbolChecks(false, true); break;
        default: break; // the editor's own commands, the list and the search box
        }
    } catch (const std::exception& e) {
        mainwin::TMainCore::ShowError(e);
    }
    UpdateCommands();
}

void TDebugCore::RunControl(TControlCmd cmd)
{
    // A nested TDebugRun would clear busy_ at its end while the outer run is still going.
    if (busy_) return;
    // Stands outside the try, so the busy state also covers the error message.
    TDebugRun run(*this);
    try {
        Call().Control(cmd);
    } catch (const std::exception& e) {
        // The run's failure is shown; the window leaves its busy state.
        mainwin::TMainCore::ShowError(e);
    }
}

void TDebugCore::ResetExecute()
{
    // Read by ScriptBreakLine, so a break event during the reset does not bring up a hidden
    // window. It must go down on failure too, or later real breakpoints would be ignored as well.
    resetting_ = true;
    try {
        Call().Control(TControlCmd::Reset);
    } catch (...) {
        resetting_ = false;
        throw;
    }
    resetting_ = false;
    templateCounter_ = -1;
    view_.ClearInfoRawText();
}

// On a line that cannot be converted it selects that line, shows a message and returns false with
// lines untouched; callers then stop before compiling or writing anything.
bool TDebugCore::TakeEditorText(std::vector<std::string>& lines)
{
    TEditorText text = view_.EditorText();
    if (text.BadLine >= 0) {
        view_.SelectInEditor(TSourceMap::FromLines(text.Lines).LineRange(text.BadLine), true);
        platform::UI().ShowMessage(UnmappableMessage(text.BadLine));
        return false;
    }
    lines = std::move(text.Lines);
    return true;
}

void TDebugCore::CompileExecute()
{
    // Without edits the host compiles the source it already has.
    if (!view_.EditorModified()) {
        Call().Recompile();
        return;
    }
    std::vector<std::string> lines;
    if (!TakeEditorText(lines)) return;
    // Done only once the text is in hand, and before the source is set: if the compile's events
    // reach ScriptChanged with the flag still up, it would keep the text as a draft and restore it
    // as modified.
    DropDraft(shownName_);
    view_.SetEditorModified(false);
    Call().SetString(TStringSelector::Source, EditorSource(lines));
}

void TDebugCore::ReloadExecute()
{
    const std::string path = Call().GetString(TStringSelector::RelPath);
    if (path.empty()) return;
    const bool modified = view_.EditorModified();
    // Remembered because the draft is dropped before the load, which may fail.
    const bool hadDraft = drafts_.Find(shownName_) != nullptr;
    // The file's text replaces the edits: no draft is kept by the compile's refresh.
    DropDraft(shownName_);
    view_.SetEditorModified(false);
    try {
        Call().LoadScript(path);
    } catch (...) {
        // Nothing was read and the editor is as it was: the edits stay.
        view_.SetEditorModified(modified);
        if (hadDraft) KeepDraft(shownName_);
        // Passed on to Execute, which shows it.
        throw;
    }
}

void TDebugCore::RemoveExecute()
{
    if (shownName_.empty() || names_.empty()) return;
    // A copy, because shownName_ is emptied before the host is called.
    const std::string name = shownName_;
    DropDraft(name);
    view_.SetEditorModified(false);
    // Keeps ScriptChanged from saving a draft under the removed name. It also serves as a sign: if
    // it is still empty after the removal, no event has shown another script, and that is done at
    // the end.
    shownName_.clear();
    Call().RemoveScript(name);
    FillScriptNames();
    const std::string current = Call().GetString(TStringSelector::ScriptName);
    const auto at = std::find(names_.begin(), names_.end(), current);
    view_.SelectScriptName(at == names_.end() ? -1 : static_cast<int>(at - names_.begin()));
    if (names_.empty()) {
        // Nothing left to show.
        facts_.ScriptShown = false;
        view_.SetEditorLines({});
        RefreshStaticViews();
    } else if (shownName_.empty()) {
        ScriptChanged(current);
    }
}

void TDebugCore::WriteScript(const std::string& path, const std::vector<std::string>& lines)
{
    // Throwing keeps the callers from recording a path that was not written.
    if (!platform::WriteFileAtomic(path, FileBytes(lines)))
        throw platform::EFileError(SJ("ファイルに書き込めません: ") + path);
}

void TDebugCore::SaveExecute()
{
    if (Call().GetString(TStringSelector::RelPath).empty()) {
        SaveAsExecute();
        return;
    }
    std::vector<std::string> lines;
    if (!TakeEditorText(lines)) return;
    const std::string path = Call().GetString(TStringSelector::FullPath);
    // The modified flag stays up: it tells whether the text differs from the host's source, and
    // saving does not hand the text to the host.
    WriteScript(path, lines);
    lastFile_ = path;
}

void TDebugCore::SaveAsExecute()
{
    // SaveExecute also leads here, and Save is enabled by other conditions than SaveAs.
    if (MainRunActive()) return;
    std::vector<std::string> lines;
    if (!TakeEditorText(lines)) return;
    const std::string full = Call().GetString(TStringSelector::FullPath);
    // The dialog starts in the script's own folder, or in the library folder for a script without
    // a file.
    const std::string folder = full.empty() ? Call().GetString(TStringSelector::LibsFolder) : FolderOf(full);
    std::string path;
    if (!platform::UI().SaveDialog(SJ(kSaveTitle), SJ(kScriptFilter), folder,
                                   Call().GetString(TStringSelector::RelPath), path))
        return;
    // Before the new path is set, so a failed write leaves the script with its old one.
    WriteScript(path, lines);
    Call().SetString(TStringSelector::RelPath, path);
    lastFile_ = path;
    // Read back from the host, which may hold the path in another form than the dialog gave.
    view_.SetStatus(2, Call().GetString(TStringSelector::RelPath));
}

void TDebugCore::SwitchExecute()
{
    if (names_.empty()) return;
    const auto at = std::find(names_.begin(), names_.end(), shownName_);
    // Wraps round: with 3 names, place 2 goes to (2 + 1) % 3 = 0. A shown name missing from the
    // list starts at the first.
    const size_t next = at == names_.end() ? 0 : (static_cast<size_t>(at - names_.begin()) + 1) % names_.size();
    Call().SelectScript(names_[next]);
}

void TDebugCore::ScriptListChoose(int index)
{
    UpdateCommands();
    // The list passes an index, so it does not go through Execute and has to test its own
    // enabling.
    if (!Enabled(TDebugCmd::ScriptList) || index < 0 || index >= static_cast<int>(names_.size())) return;
    Call().SelectScript(names_[static_cast<size_t>(index)]);
    UpdateCommands();
}

void TDebugCore::VersionExecute()
{
    const TEngineInfo& e = Call().EngineInfo;
    // The version is packed: the bits from 12 up, then four bits, then the low eight. 0x1203 reads
    // as 1.2.3.
    const std::string text = std::string(e.Name) + " Version " + std::to_string(e.Version >> 12) + "." +
                             std::to_string((e.Version >> 8) & 15) + "." + std::to_string(e.Version & 255) +
                             std::string(kCrLf) + e.Copyright + std::string(kCrLf) + "URL:" + e.URL;
    platform::UI().MessageDlg(text, platform::DlgType::Information, platform::DlgButton::OK);
}

void TDebugCore::HexDumpExecute()
{
    hexDump_ = !hexDump_;
    Call().SetHexDump(hexDump_);
    // The dump's text changes with the mode, so the copy behind CodeRow is fetched again.
    codeLines_ = SourceLines(Call().GetString(TStringSelector::CodeList));
    view_.SetCodeRowCount(static_cast<int>(codeLines_.size()));
    view_.SelectCodeRow(Call().GetInt(TIntSelector::PC));
}

void TDebugCore::FindExecute(TDebugCmd id)
{
    const TEditorText text = view_.EditorText();
    const TSourceMap map = TSourceMap::FromLines(text.Lines);
    const TEditorRange sel = view_.EditorSelection();
    if (id == TDebugCmd::Find && view_.SearchText().empty() && !sel.Empty()) {
        const int a = map.OffsetOf(sel.Start), b = map.OffsetOf(sel.End);
        // The selection may have been made backwards, with its end before its start.
        const size_t from = static_cast<size_t>(std::min(a, b));
        view_.SetSearchText(TrimMB(map.Text().substr(from, static_cast<size_t>(std::abs(b - a)))));
    }
    const std::string needle = view_.SearchText();
    int found = -1;
    if (id == TDebugCmd::FindPrev) {
        // Searching back from the selection's start passes over the hit now selected.
        found = FindBackward(map.Text(), needle, map.OffsetOf(sel.Start));
    } else {
        // Goes on behind the selection, or from the top without one. In "ab ab" with the first
        // "ab" selected, the search starts at 2 and finds 3, which is then selected for the next
        // step.
        const int from = sel.Empty() ? 0 : map.OffsetOf(sel.End);
        found = FindForward(map.Text(), needle, from);
    }
    if (found < 0) return;
    view_.SelectInEditor(map.RangeOf(found, static_cast<int>(needle.size())), true);
}

void TDebugCore::SetSymbolChecks(bool on, bool selectedOnly)
{
    // Works on a copy that goes back in one call. The watches follow at the next
    // RefreshRuntimeViews, which notices the difference from marked_.
    std::vector<bool> checks = view_.SymbolChecks();
    if (selectedOnly) {
        for (int r : view_.SelectedSymbolRows())
            if (r >= 0 && r < static_cast<int>(checks.size())) checks[static_cast<size_t>(r)] = on;
    } else {
        std::fill(checks.begin(), checks.end(), on);
    }
    view_.SetSymbolChecks(checks);
}

// ---- Widget events

void TDebugCore::SourceMarginClick(TEditorPos caret)
{
    const TSourceMap map = TSourceMap::FromLines(view_.EditorText().Lines);
    const int offset = map.OffsetOf(caret);
    const int line = map.LineAt(offset);
    // The position is shown even when no breakpoint can be set there.
    view_.SetStatus(0, std::to_string(offset) + " @ " + std::to_string(line) + SJ(" 行"));
    UpdateCommands();
    if (line < 0 || !Enabled(TDebugCmd::BreakSet)) return;
    // Only a line the host knows as a code line takes a breakpoint.
    if (!Call().QueryBreak(line, TBreakKind::CodeLine)) return;
    Call().ToggleBreak(line, TBreakKind::Line);
    MarkAllBreakLines();
    view_.RepaintCode();
}

void TDebugCore::CodeListDblClick()
{
    UpdateCommands();
    if (!Enabled(TDebugCmd::BreakSet)) return;
    const int row = view_.SelectedCodeRow();
    if (row < 0) return;
    Call().ToggleBreak(row, TBreakKind::Address);
    view_.RepaintCode();
}

void TDebugCore::VariablesDblClick(int row)
{
    if (row < 0 || row >= static_cast<int>(variableNames_.size())) return;
    // Remembered so that RefreshRuntimeViews can update the value window while it is open.
    valueName_ = variableNames_[static_cast<size_t>(row)];
    RefreshValueWindow();
}

void TDebugCore::RegistersDblClick(int row)
{
    // Row 4 gives 0 (@URL) and row 7 gives 3 (A); rows outside 4 to 9 have no value to show.
    const int which = row - kFirstValueRow;
    if (which < 0 || which >= kValueRows) return;
    const TValue v = Call().GetValue(static_cast<TValueSelector>(which));
    view_.ShowValue(std::string(kRegisterCaption), ValueWindowText("", v, ViewPasswords(Call())));
}

void TDebugCore::DebugBarDblClick()
{
    if (hiddenMode_) TogglePanel();
}

void TDebugCore::TogglePanel()
{
    panelVisible_ = !panelVisible_;
    view_.SetPanelVisible(panelVisible_);
}

} // namespace debugwin
