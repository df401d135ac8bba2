// ScriptMgr: loading, naming, template variables and running of the site scripts.
#include "script/ScriptMgr.h"

#include "common/HTMLParse.h"
#include "common/HTTP3.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/UIServices.h"
#include "script/StateViews.h"

#include <algorithm>

namespace {

// Keeps the loaded scripts, one executor each, compiles them with a shared compiler and runs them.
// A file's bytes are brought to CR LF lines, stored as the source of a new or known executor, made
// current and compiled; template variables are then written into its stack. The scripts_ list owns
// the executors, while current_, running_ and uncompiled_ hold bare pointers into it and must be
// kept in step. While running_ is set, operations that change the list, the selection or the
// sources throw EScriptBusy; Stop and Skip stay open, as they act on the run itself. Events are
// raised after a run has cleared its mark.
constexpr char kCtrlZ = 26;
// The template variable that carries the folder the application saves into.
constexpr std::string_view kSaveFolderVar = "SAVEFOLDER";

// A path that names a drive ("C:...") or starts at a root.
bool HasDrive(std::string_view path)
{
    if (path.empty()) return false;
    if (path[0] == '/' || path[0] == '\\') return true;
    // "C:file" without a separator counts as well, so LibPath leaves such a path alone instead of
    // putting the libs folder in front of a drive letter.
    return path.size() >= 2 && path[1] == ':';
}

// Clears running_ when the run unwinds, however it ends.
class TRunMark {
public:
    // The mark doesn't remember an earlier value and would clear it on leaving, so it must not be
    // nested. The callers make sure of that by calling RefuseWhileRunning first.
    TRunMark(TExecManager*& slot, TExecManager& exec) : slot_(slot) { slot_ = &exec; }
    ~TRunMark() { slot_ = nullptr; }
    TRunMark(const TRunMark&) = delete;
    TRunMark& operator=(const TRunMark&) = delete;

private:
    TExecManager*& slot_;
};

// The UI services during a bounded run: everything goes to the services in use, and
// each pump looks at the clock once the run's own pump has run.
class TDeadlineUI final : public platform::UIServices {
public:
    TDeadlineUI(TDeadline deadline, std::function<void()> onPassed)
        : inner_(platform::UI()), deadline_(deadline), onPassed_(std::move(onPassed))
    {
        // The services in use were stored in inner_ before this line puts the wrapper in their
        // place, so forwarded calls don't come back to it.
        platform::SetUI(this);
    }
    // Puts back what the constructor found, so wrappers have to be destroyed in the reverse order
    // of their creation.
    ~TDeadlineUI() override { platform::SetUI(&inner_); }
    TDeadlineUI(const TDeadlineUI&) = delete;
    TDeadlineUI& operator=(const TDeadlineUI&) = delete;

    // Turns true when a pump notices the deadline, not at the moment itself. A run that ends late
    // without pumping again doesn't count as timed out.
    bool Passed() const { return passed_; }

    void ShowMessage(const std::string& text) override { inner_.ShowMessage(text); }
    platform::DlgResult MessageDlg(const std::string& text, platform::DlgType type, unsigned buttons,
                                   const std::string& caption) override
    {
        return inner_.MessageDlg(text, type, buttons, caption);
    }
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override
    {
        return inner_.InputQuery(caption, prompt, value);
    }
    bool OpenDialog(const std::string& title, const std::string& filter, const std::string& folder, bool multi,
                    std::vector<std::string>& paths) override
    {
        return inner_.OpenDialog(title, filter, folder, multi, paths);
    }
    bool SaveDialog(const std::string& title, const std::string& filter, const std::string& folder,
                    const std::string& fileName, std::string& path) override
    {
        return inner_.SaveDialog(title, filter, folder, fileName, path);
    }
    bool FolderDialog(const std::string& caption, std::string& folder) override
    {
        return inner_.FolderDialog(caption, folder);
    }
    bool ConfirmCommand(const std::string& script, const std::vector<std::string>& argv) override
    {
        return inner_.ConfirmCommand(script, argv);
    }
    std::string ClipboardText() override { return inner_.ClipboardText(); }
    void SetClipboardText(const std::string& text) override { inner_.SetClipboardText(text); }
    void BeginBusyCursor() override { inner_.BeginBusyCursor(); }
    void EndBusyCursor() override { inner_.EndBusyCursor(); }
    unsigned PumpEvery() const override { return inner_.PumpEvery(); }
    void Pump() override
    {
        inner_.Pump();
        Check();
    }
    // A passed deadline makes a pump due at once, without waiting for the inner services' own
    // interval. The clock is read last, only when neither of the cheaper tests has settled the
    // matter.
    bool PumpDue() override { return passed_ || inner_.PumpDue() || std::chrono::steady_clock::now() >= deadline_; }
    void PumpNow() override
    {
        inner_.PumpNow();
        Check();
    }

private:
    // Once passed, every pump calls onPassed again: a transfer begun after the stop
    // (its status text pumped before the request was under way) is cancelled too.
    void Check()
    {
        if (!passed_ && std::chrono::steady_clock::now() < deadline_) return;
        // Set before the callback, which may raise events whose handlers pump again; Passed and
        // PumpDue then already give the new answer.
        passed_ = true;
        onPassed_();
    }

    platform::UIServices& inner_;
    TDeadline deadline_;
    std::function<void()> onPassed_;
    bool passed_ = false;
};

} // namespace

std::string ScriptSourceFromBytes(std::string_view bytes)
{
    std::string out;
    // Room for a sixteenth more than the input, because a lone CR or LF grows to two bytes, plus
    // the line end that may be added at the close: 160 bytes reserve 172. Text with very short
    // lines may still outgrow it, and the string then enlarges itself.
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    size_t lineStart = 0;
    // Ctrl-Z is the old DOS end-of-text mark; it and what follows are left out of the source.
    size_t end = bytes.find(kCtrlZ);
    if (end == std::string_view::npos) end = bytes.size();
    size_t i = 0;
    while (i < end) {
        const char c = bytes[i];
        // Testing single bytes is enough even in Shift-JIS text, as trail bytes start at 0x40 and
        // can't look like CR or LF.
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        out.append(bytes.substr(lineStart, i - lineStart));
        out += "\r\n";
        // CR LF is taken as one line end, a lone CR or LF as one each, so "a\rb\nc" becomes three
        // lines. The test against end keeps the look-ahead inside the text before Ctrl-Z.
        i += (c == '\r' && i + 1 < end && bytes[i + 1] == '\n') ? 2 : 1;
        lineStart = i;
    }
    // A last line without a line end gets one. Text that already ends in one gets no extra empty
    // line, and empty input stays empty.
    if (lineStart < end) {
        out.append(bytes.substr(lineStart, end - lineStart));
        out += "\r\n";
    }
    return out;
}

TScriptMgr::TScriptMgr()
    : converter_(std::make_unique<TNKFClass>()), parser_(std::make_unique<TCompiler>()),
      default_(std::make_unique<TExecManager>()), engineVersion_(kEngineInfo.Version)
{
}

TScriptMgr::~TScriptMgr()
{
    templates_.clear();
    // The bare pointer is cleared before the list that owns the executors, so it doesn't dangle
    // while they are destroyed.
    current_ = nullptr;
    scripts_.clear();
    uncompiled_.clear();
}

void TScriptMgr::RefuseWhileRunning() const
{
    if (running_) throw EScriptBusy(platform::SJ("スクリプトの実行中です"));
}

std::string TScriptMgr::HostFolder(THostFolder which) const
{
    switch (which) {
    case THostFolder::AppVersion: return appVersion_;
    case THostFolder::Base: return baseFolder_;
    case THostFolder::Libs: return libsFolder_;
    case THostFolder::Data: return dataFolder_;
    }
    return {};
}

void TScriptMgr::SetFolders(std::string_view base)
{
    RefuseWhileRunning();
    baseFolder_ = base;
    // The separator follows the style of the given path and is chosen before one is appended:
    // "/opt/m/" leads to "/opt/m/libs/", and "C:\App" becomes "C:\App\" with "C:\App\libs\" below
    // it.
    const char sep = !baseFolder_.empty() && baseFolder_.back() == '/' ? '/' : '\\';
    if (!baseFolder_.empty() && baseFolder_.back() != '/' && baseFolder_.back() != '\\') baseFolder_ += sep;
    libsFolder_ = baseFolder_ + "libs" + sep;
    dataFolder_ = baseFolder_ + "data" + sep;
    files_.SetProgramFolder(baseFolder_);
    files_.SetScriptFolder(libsFolder_);
}

std::string TScriptMgr::LibPath(std::string_view fileName) const
{
    if (HasDrive(fileName)) return std::string(fileName);
    return libsFolder_ + std::string(fileName);
}

// ---- List and selection.

void TScriptMgr::Clear()
{
    RefuseWhileRunning();
    current_ = nullptr;
    scripts_.clear();
    uncompiled_.clear();
}

TExecManager* TScriptMgr::GetItem(int index) const
{
    if (index < 0 || index >= Count()) return nullptr;
    return scripts_[static_cast<size_t>(index)].get();
}

TExecManager* TScriptMgr::FindByFile(std::string_view fullPath) const
{
    // Paths are compared byte for byte. A reload finds its script because LoadFromFile builds both
    // the stored path and the one looked up with LibPath.
    for (const auto& s : scripts_)
        if (s->Path == fullPath) return s.get();
    return nullptr;
}

TExecManager* TScriptMgr::FindByName(std::string_view name) const
{
    for (const auto& s : scripts_)
        if (s->Symbols().GetScriptName() == name) return s.get();
    return nullptr;
}

std::string TScriptMgr::GetScriptNameOfFile(std::string_view fileName) const
{
    const TExecManager* s = FindByFile(LibPath(fileName));
    return s ? s->Symbols().GetScriptName() : std::string();
}

bool TScriptMgr::SelectByName(std::string_view name)
{
    RefuseWhileRunning();
    TExecManager* s = FindByName(name);
    if (!s) return false;
    SetCurrent(s);
    return true;
}

void TScriptMgr::SelectIndex(int index)
{
    RefuseWhileRunning();
    if (TExecManager* s = GetItem(index)) SetCurrent(s);
}

void TScriptMgr::SetCurrentIndex(int index)
{
    RefuseWhileRunning();
    // Unlike SelectIndex this raises no OnChanged. An index out of range leaves the selection as
    // it was.
    if (TExecManager* s = GetItem(index)) current_ = s;
}

void TScriptMgr::SetCurrent(TExecManager* script)
{
    RefuseWhileRunning();
    current_ = script;
    if (OnChanged) OnChanged(GetExecMgr().Symbols().GetScriptName());
}

void TScriptMgr::Remove(int index)
{
    RefuseWhileRunning();
    TExecManager* s = GetItem(index);
    if (!s) return;
    // Worked out before the erase, after which s points to a destroyed executor.
    const bool wasCurrent = s == current_;
    // The pointer must leave this set before the executor is freed. Otherwise a later script
    // allocated at the same address would be taken for one whose compile failed.
    uncompiled_.erase(s);
    scripts_.erase(scripts_.begin() + index);
    if (!wasCurrent) return;
    // The first script left takes over: with A, B and C loaded and B current, removing B selects
    // A. When none is left, OnChanged gets an empty name.
    current_ = scripts_.empty() ? nullptr : scripts_.front().get();
    if (OnChanged) OnChanged(current_ ? current_->Symbols().GetScriptName() : std::string());
}

void TScriptMgr::RemoveByName(std::string_view name)
{
    RefuseWhileRunning();
    for (int i = 0; i < Count(); ++i)
        if (scripts_[static_cast<size_t>(i)]->Symbols().GetScriptName() == name) {
            // The loop has to stop after this, as the removal shifts the positions behind i.
            Remove(i);
            return;
        }
}

// ---- Texts.

std::string TScriptMgr::GetInfo(TScriptInfo which) const
{
    if (!current_) return {};
    const TExecManager& s = *current_;
    // The views read the executor and may select its scope.
    switch (which) {
    case TScriptInfo::RelPath:
        // A path below the libs folder loses that prefix, so "C:\App\libs\x.pss" gives "x.pss"; a
        // script from elsewhere keeps its whole path.
        if (!libsFolder_.empty() && s.Path.compare(0, libsFolder_.size(), libsFolder_) == 0)
            return s.Path.substr(libsFolder_.size());
        return s.Path;
    case TScriptInfo::Name: return s.Symbols().GetScriptName();
    case TScriptInfo::Source: return s.Source;
    case TScriptInfo::AllNames: {
        std::string all;
        for (const auto& x : scripts_) all += x->Symbols().GetScriptName() + ",";
        return all;
    }
    case TScriptInfo::FullPath: return LibPath(s.Path);
    case TScriptInfo::CodeList: return CodeListing(*current_, HexDump);
    case TScriptInfo::StackDump: return DumpStack(*current_);
    case TScriptInfo::WatchDump: return DumpVariables(*current_);
    case TScriptInfo::RegDump: return DumpRegisters(*current_);
    }
    return {};
}

void TScriptMgr::SetInfo(TScriptInfo which, std::string_view s)
{
    RefuseWhileRunning();
    if (!current_) return;
    if (which == TScriptInfo::Source) {
        // The text is stored as given, without the line-end conversion done for files, and
        // compiled at once, with the dialogs and events that Compile raises.
        current_->Source = s;
        Compile();
    } else if (which == TScriptInfo::RelPath || which == TScriptInfo::FullPath) {
        // Only the remembered path changes. No file is read or written, and the source and the
        // compiled code stay.
        current_->Path = LibPath(s);
    }
}

std::string TScriptMgr::CacheFolder() const
{
    return dataFolder_ + "cache" + (dataFolder_.ends_with('/') ? "/" : "\\");
}

// ---- Loading and compiling.

void TScriptMgr::LoadFromFile(std::string_view fileName)
{
    RefuseWhileRunning();
    const std::string fullPath = LibPath(fileName);
    TExecManager* known = FindByFile(fullPath);
    // The file is read before anything is changed, so when it can't be read, the loaded version
    // and the selection remain as they were.
    const std::optional<std::string> bytes = platform::ReadWholeFile(fullPath);
    if (!bytes) throw platform::EFileError(platform::SJ("ファイルを読めません: ") + fullPath);
    std::string source = ScriptSourceFromBytes(*bytes);
    if (known) {
        known->Source = std::move(source);
        // The known executor is used again and keeps its place in the list. It must be current
        // before Compile, which works on the current script.
        current_ = known;
        Compile();
    } else {
        AddScript(fullPath, source);
    }
}

void TScriptMgr::AddScript(std::string_view path, std::string_view source)
{
    RefuseWhileRunning();
    auto exec = std::make_unique<TExecManager>(this);
    TIEHTTP& http = exec->HTTP();
    // The folder is worked out at this moment, so SetFolders has to be called before scripts are
    // added.
    http.SetCacheDir(CacheFolder());
    http.OnLoaded = [this](const std::string& url, const std::string& text) { HTTPDoneRelay(url, text); };
    // The handlers are handed over as they stand now, while OnLoaded goes through this and finds
    // its handler when called. They must therefore be set on the manager before the first script;
    // TScriptCall does so in its constructor.
    http.OnStatus = OnHTTPMesg;
    http.OnInfo = OnHTTPInfo;
    // The plain pointer stays good after the move into the list, because moving a unique_ptr
    // leaves the executor where it is.
    http.RunStopped = [e = exec.get()] {
        return e->RunState == TRunState::rsStopped || e->RunState == TRunState::rsEnded;
    };
    exec->Reset();
    exec->Symbols().SetScriptName("");
    exec->Source = source;
    exec->Path = path;
    // Taken before the move below, which leaves exec empty.
    current_ = exec.get();
    scripts_.push_back(std::move(exec));
    Compile();
}

std::vector<std::string> TScriptMgr::TemplateNames() const
{
    std::vector<std::string> names;
    names.reserve(templates_.size());
    for (const TPropVar& v : templates_) names.push_back(v.Name);
    return names;
}

TCompileReport TScriptMgr::CompileExecutor(TExecManager& exec, bool loaded)
{
    TCompileReport report;
    try {
        // Marked before the compile and unmarked only on success, so a compile that throws leaves
        // the mark and the half-built code isn't run.
        if (loaded) uncompiled_.insert(&exec);
        report.Compiled = exec.Compile(*parser_, TemplateNames(), &report.IncludeErrors);
        if (loaded) {
            if (report.Compiled) uncompiled_.erase(&exec);
            // This works on the active executor, not on exec, so a loaded script has to be the
            // current one when it is compiled. Compile passes *current_ for that reason.
            ApplyTemplateVars();
            MakeNameUnique(exec);
        }
    } catch (const ESyntaxError& e) {
        report.Compiled = false;
        // Only the TSyntaxError part is copied into the report, so callers get the error as data
        // and no exception leaves this method.
        report.Error = e;
    } catch (const std::exception& e) {
        // Any other failure stops the compile too; it is placed at the token the
        // compiler had reached.
        report.Compiled = false;
        report.Error = TSyntaxError{e.what(), exec.Symbols().GetScriptName(), parser_->TokenLine,
                                    static_cast<int>(parser_->TokenStart),
                                    static_cast<int>(parser_->TokenText.size())};
    }
    return report;
}

TCompileReport TScriptMgr::Compile()
{
    RefuseWhileRunning();
    if (!current_) return {};
    TCompileReport report = CompileExecutor(*current_, true);
    auto show = [](const TSyntaxError& e) {
        platform::UI().MessageDlg(e.DialogText(), platform::DlgType::Error, platform::DlgButton::OK);
    };
    // Errors from included files are shown first. By themselves they don't prevent OnCompiled;
    // only report.Error decides between the two events.
    for (const TSyntaxError& e : report.IncludeErrors) show(e);
    if (report.Error) {
        show(*report.Error);
        if (OnCompileError) OnCompileError(report.Error->Start, report.Error->Length);
    } else if (OnCompiled) {
        OnCompiled();
    }
    return report;
}

TCompileReport TScriptMgr::CompileText(std::string_view source)
{
    // A temporary executor that is never put in the list. Passing false keeps its address out of
    // uncompiled_, where it would outlive the object, and leaves the template variables and script
    // names alone.
    TExecManager exec(this);
    exec.Source = source;
    return CompileExecutor(exec, false);
}

// The numbering goes on until no other script holds the candidate.
void TScriptMgr::MakeNameUnique(TExecManager& script)
{
    const std::string base = script.Symbols().GetScriptName();
    std::string candidate = base;
    int n = 1;
    // With NEWS and NEWS1 already held by others, a new NEWS is tried as NEWS, then NEWS1, and
    // ends as NEWS2. The script itself is left out of the comparison, or it would clash with its
    // own name.
    for (;;) {
        bool clash = false;
        for (const auto& s : scripts_)
            if (s.get() != &script && s->Symbols().GetScriptName() == candidate) {
                clash = true;
                break;
            }
        if (!clash) break;
        candidate = base + std::to_string(n++);
    }
    if (candidate != base) script.Symbols().SetScriptName(platform::UpperCase(candidate));
}

// ---- Template variables.

void TScriptMgr::SetTemplateVar(std::string_view name, const TValue& value)
{
    RefuseWhileRunning();
    // An empty name is the command to forget all template variables, and the save folder goes with
    // them.
    if (name.empty()) {
        templates_.clear();
        files_.SetSaveFolder({});
        return;
    }
    if (platform::SameText(name, kSaveFolderVar)) files_.SetSaveFolder(value.S.view());
    // The key carries the percent signs because that is how the variable is named in the script's
    // symbol table. The value isn't written to a script here; ApplyTemplateVars does that before a
    // run.
    const std::string key = "%" + std::string(name) + "%";
    for (TPropVar& v : templates_)
        if (v.Name == key) {
            v.Value = value;
            return;
        }
    templates_.push_back({key, value});
}

void TScriptMgr::ApplyTemplateVars()
{
    RefuseWhileRunning();
    TExecManager& exec = GetExecMgr();
    // Preparing the run comes first, so that the values are put into the stack the new run starts
    // with.
    exec.PrepareRun();
    files_.ClearPicked(); // a new run: the files chosen in the last one are out of reach
    for (const TPropVar& v : templates_) {
        const TSymRec* sym = exec.Symbols().Find(platform::UpperCase(v.Name));
        // A script that doesn't use a variable has no system symbol for it, and the value is
        // passed over without an error.
        if (!sym || sym->Kind != TSymKind::Sys) continue;
        if (sym->Address < 0 || sym->Address >= exec.StackSize()) continue;
        exec.Slot(sym->Address) = v.Value;
    }
}

// ---- Running.

void TScriptMgr::Reset()
{
    ApplyTemplateVars();
    const TExecManager& exec = GetExecMgr();
    if (OnBreakLine) OnBreakLine(exec.CurrentLine(), exec.PC);
}

void TScriptMgr::Execute(TRunState mode)
{
    RefuseWhileRunning();
    // Only the three running modes start the machine; the states that describe a finished or
    // halted run are ignored.
    if (mode != TRunState::rsRun && mode != TRunState::rsStep && mode != TRunState::rsTrace) return;
    TExecManager& exec = GetExecMgr();
    // A script whose compile failed is refused without any event, so the caller sees neither
    // OnTerminate nor OnBreakLine.
    if (current_ && !Runnable(&exec)) return;
    exec.RunState = mode;
    {
        // The inner block drops the mark before the events below, so their handlers may select,
        // load or run scripts without getting EScriptBusy.
        TRunMark mark(running_, exec);
        exec.Execute();
    }
    if (exec.RunState == TRunState::rsEnded) {
        exec.KeepOwnCopies();
        if (OnTerminate) OnTerminate();
    } else if (OnBreakLine) {
        OnBreakLine(exec.CurrentLine(), exec.PC);
    }
}

void TScriptMgr::Stop()
{
    // No busy test here: a stop is wanted during a run, for example from a handler called by a
    // pump. The new state also reaches transfers, whose RunStopped callback reads it.
    TExecManager& exec = Target();
    exec.HTTP().Cancel();
    exec.RunState = TRunState::rsStopped;
    if (OnBreakLine) OnBreakLine(exec.CurrentLine(), exec.PC);
}

void TScriptMgr::Skip()
{
    TExecManager& exec = Target();
    exec.HTTP().Cancel();
    // Ended rather than stopped: if a run is under way and the state still holds when it unwinds,
    // Execute or CallFunction treats it as finished and raises OnTerminate. Skip itself raises
    // nothing.
    exec.RunState = TRunState::rsEnded;
}

void TScriptMgr::CallFunction(std::string_view name, const std::vector<TValue>& args, std::string& result,
                              std::optional<TDeadline> deadline)
{
    RefuseWhileRunning();
    TExecManager& exec = GetExecMgr();
    result.clear();
    timedOut_ = false;
    if (current_ && !Runnable(&exec)) {
        // Its code is what a failed compile left: never run.
        exec.RunState = TRunState::rsStopped;
        return;
    }
    // The returned text waits here and reaches result only when the run ended normally; a stopped
    // or halted call leaves result empty.
    std::string text;
    {
        TRunMark mark(running_, exec);
        // Declared after the mark and so destroyed before it: the former UI services are back in
        // place by the time the script no longer counts as running.
        std::optional<TDeadlineUI> bound;
        if (deadline)
            bound.emplace(*deadline, [this, &exec] {
                // The first time, Stop cancels the transfer, sets the state and raises
                // OnBreakLine. Later pumps find the state rsStopped and only cancel again, so the
                // event isn't repeated.
                if (exec.RunState == TRunState::rsStopped) exec.HTTP().Cancel();
                else Stop();
            });
        text = exec.CallFunction(name, args);
        // Read inside the block, because bound is gone after the closing brace.
        timedOut_ = bound && bound->Passed();
    }
    result.clear();
    switch (exec.RunState) {
    case TRunState::rsEnded:
        result = std::move(text);
        if (OnTerminate) OnTerminate();
        break;
    case TRunState::rsBreak:
        if (OnBreakLine) OnBreakLine(exec.CurrentLine(), exec.PC);
        break;
    // A stopped run raises nothing here, since Stop has already raised OnBreakLine.
    default: break;
    }
}

bool TScriptMgr::FunctionExistsIn(const TExecManager* script, std::string_view name) const
{
    // A script that can't be run is treated as having no functions, even if its failed compile
    // left some in the symbol table.
    if (!Runnable(script)) return false;
    const TSymRec* sym = script->Symbols().Find(platform::UpperCase(name));
    return sym && (sym->Kind == TSymKind::Proc || sym->Kind == TSymKind::Func);
}

bool TScriptMgr::FunctionExistsByScript(std::string_view scriptName, std::string_view funcName) const
{
    const TExecManager* s = FindByName(scriptName);
    return s && FunctionExistsIn(s, funcName);
}

void TScriptMgr::GetVarValue(std::string_view name, TValue& a) const
{
    TExecManager& exec = GetExecMgr();
    // Set first, so an unknown name, an unsuitable symbol or a slot out of range all give the
    // empty value instead of what the caller had in a.
    a = EmptyValue;
    const TSymRec* sym = exec.Symbols().Find(platform::UpperCase(name));
    if (!sym || static_cast<int>(sym->Kind) > 5) return;
    int64_t slot = 0;
    switch (sym->Kind) {
    case TSymKind::Const:
        MakeStrValue(a, TRefText(exec.Symbols().ValueText(*sym)));
        // Constants are read as text; integer and boolean ones are then converted, so a boolean
        // constant comes back as an integer.
        if (sym->Type == TSymType::Int || sym->Type == TSymType::Bool) ConvertValue(TValueKind::Int, a);
        return;
    case TSymKind::Var:
    case TSymKind::Sys: slot = sym->Address; break;
    case TSymKind::Stack:
    // These addresses are relative to the running call: with CPP at 100 and address 3 the slot is
    // 103. The sum is made in 64 bits, so it can't wrap around and slip past the range test below.
    case TSymKind::Result: slot = static_cast<int64_t>(exec.CPP) + sym->Address; break;
    case TSymKind::Args: slot = static_cast<int64_t>(exec.BPP) + sym->Address; break;
    default: return;
    }
    if (slot < 0 || slot >= exec.StackSize()) return;
    a = exec.Slot(slot);
}

void TScriptMgr::HTTPDoneRelay(const std::string& url, const std::string& doc)
{
    TExecManager& exec = Target();
    // The page goes through the parser and SMR of the executor that Target names, and this happens
    // whether or not a handler is set for the result.
    const std::string raw = exec.HTMLParser().HTMLToText(doc, exec.SMR);
    if (OnHTTPDone) OnHTTPDone(url, doc, raw);
}
