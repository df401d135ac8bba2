// ScriptClass: event dispatch, selector queries, the run commands and script loading.
#include "script/ScriptClass.h"

#include "common/HTMLParse.h"
#include "common/HTTP3.h"
#include "common/PageCache.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/UIServices.h"
#include "script/cTable.h"

#include <algorithm>
#include <cmath>

// Converts the host's plain values into script values and passes the application's requests on to
// the script manager that TScriptCall owns. Queries go either to the manager's GetInfo, which
// reads the current script, or straight to the active executor and its symbol table. In the other
// direction the constructor hooks lambdas onto the manager's events, and they add the component as
// first argument. SetBasePath has to come before loading or cache clearing, since the folders come
// from it. A call into a script sets the cache days, then applies the template variables, then
// runs the function.
void MakeValueArgs(std::vector<TValue>& Dest, const std::vector<TPlainArg>& Src)
{
    const size_t n = std::min(Dest.size(), Src.size());
    for (size_t i = 0; i < n; ++i) {
        TValue& d = Dest[i];
        std::visit(
            [&d](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // The type test picks one branch at compile time. A monostate matches none, so
                // that slot of Dest keeps its old value.
                if constexpr (std::is_same_v<T, int32_t>) {
                    MakeIntValue(d, v);
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    // Going through unsigned keeps the low 32 bits, so large values wrap instead
                    // of being clamped: 4294967297 becomes 1 and 3000000000 becomes -1294967296.
                    MakeIntValue(d, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))));
                } else if constexpr (std::is_same_v<T, bool>) {
                    MakeIntValue(d, v ? 1 : 0);
                    // The flag is stored as the integer 1 or 0, and the tag is set last so that
                    // the value leaves here marked as Bool.
                    d.VType = TValueKind::Bool;
                } else if constexpr (std::is_same_v<T, char>) {
                    MakeStrValue(d, TRefText(std::string(1, v)));
                } else if constexpr (std::is_same_v<T, std::string>) {
                    MakeStrValue(d, TRefText(v));
                } else if constexpr (std::is_same_v<T, const char*>) {
                    MakeIntValue(d, static_cast<int32_t>(reinterpret_cast<uintptr_t>(v)));
                    d.VType = TValueKind::Pointer;
                } else if constexpr (std::is_same_v<T, TDateTimeArg>) {
                    // Days since the Unix epoch become whole seconds: 1.5 days after it gives
                    // 129600. Rounding comes before the cast because the product can land just
                    // under a whole number, and plain truncation would then lose a second. No time
                    // zone is applied, so the count follows the clock the value was given in.
                    const double secs = std::round((v.Value - platform::kUnixEpochDays) * 86400.0);
                    MakeIntValue(d, static_cast<int32_t>(static_cast<int64_t>(secs)));
                }
            },
            Src[i]);
    }
}

namespace {

// The program's own files: the program, its settings and holiday rules, the colour
// table, and in the data folder the URL database with its backup, the favourites and
// the lists. Scripts may read them, never write them. nameStart: where the program's
// name begins in exeName.
std::vector<std::string> ProgramDataFiles(std::string_view exeName, size_t nameStart, const std::string& base,
                                          const std::string& data)
{
    std::string settings(exeName);
    // A dot counts as the start of an extension only inside the file name. For "C:\my.app\Morva"
    // the name starts at 10 and the last dot is at 5, so nothing is cut and the result is
    // "C:\my.app\Morva.ini".
    if (const size_t dot = settings.rfind('.'); dot != std::string::npos && dot >= nameStart) settings.erase(dot);
    settings += ".ini";
    std::vector<std::string> files{std::string(exeName), settings, base + "Morva.hol", base + std::string(kColorTableFile)};
    for (const char* f : {"Morva5.eki", "Morva5.eki.bak", "Morva5.fav", "Morva5.lst", "AutoMerge.lst"})
        files.push_back(data + f);
    return files;
}

} // namespace

TScriptCall::TScriptCall() : EngineInfo(TScriptMgr::GetEngineInfo()), mgr_(std::make_unique<TScriptMgr>())
{
    TScriptMgr& m = *mgr_;
    // These lambdas look at the component's handler when the event arrives, so handlers may be
    // assigned or replaced after construction. They hold this, which stays valid because the class
    // can be neither copied nor moved.
    m.OnCompiled = [this] {
        if (OnCompiled) OnCompiled(*this);
    };
    m.OnCompileError = [this](int s, int l) {
        if (OnCompileError) OnCompileError(*this, s, l);
    };
    m.OnChanged = [this](const std::string& n) {
        if (OnChanged) OnChanged(*this, n);
    };
    m.OnBreakLine = [this](int line, int pc) {
        if (OnBreakLine) OnBreakLine(*this, line, pc);
    };
    m.OnTraceExec = [this](int pc) {
        if (OnTraceExec) OnTraceExec(*this, pc);
    };
    m.OnTerminate = [this] {
        if (OnTerminate) OnTerminate(*this);
    };
    m.OnHTTPMesg = [this](const std::string& a, const std::string& b) {
        if (OnHTTPMesg) OnHTTPMesg(*this, a, b);
    };
    m.OnHTTPInfo = [this](int panel, const std::string& msg) {
        if (OnHTTPInfo) OnHTTPInfo(*this, panel, msg);
    };
    m.OnHTTPDone = [this](const std::string& url, const std::string& doc, const std::string& raw) {
        if (OnHTTPDone) OnHTTPDone(*this, url, doc, raw);
    };
    // Without a handler the script gets 0 as the answer.
    m.OnDataCtrl = [this](int opr, const TValue& a) -> int32_t { return OnDataCtrl ? OnDataCtrl(*this, opr, a) : 0; };
    // The handler's return value is dropped here; the manager's event has no result to carry it.
    m.OnPutData = [this](int opr, const TValue& a) {
        if (OnPutData) OnPutData(*this, opr, a);
    };
    // The value goes by reference all the way, so what the handler writes into it reaches the
    // script. Without a handler it stays as it came.
    m.OnGetData = [this](int opr, TValue& a) {
        if (OnGetData) OnGetData(*this, opr, a);
    };
    m.OnWindowCtrl = [this](int32_t kind) {
        if (OnFormCtrl) OnFormCtrl(*this, kind);
    };
}

TScriptCall::~TScriptCall() = default;

std::vector<int> TScriptCall::SetBasePath(std::string_view exeName)
{
    size_t cut = 0;
    // The walk goes by whole characters because the trail byte of a Shift-JIS character can equal
    // a backslash, and a byte-wise search could cut a folder name in two. For "C:\App\Morva.exe"
    // cut ends at 7, just past the last separator.
    for (size_t i = 0; i < exeName.size(); i += platform::MbCharLen(exeName, i))
        if (exeName[i] == '\\' || exeName[i] == '/') cut = i + 1;
    mgr_->SetFolders(exeName.substr(0, cut));
    // This has to follow SetFolders, which works out the base and data folders read here.
    mgr_->Files().SetDataFiles(ProgramDataFiles(exeName, cut, mgr_->BaseFolder(), mgr_->DataFolder()));
    return ColorList().LoadFromFile(mgr_->BaseFolder() + std::string(kColorTableFile));
}

// ---- Scripts.

// The ".pss" files of the libs folder (any letter case), in name order.
std::vector<std::string> TScriptCall::ListScriptFiles() const
{
    std::vector<std::string> names;
    // The mask can match a folder whose name ends in ".pss", so directories are dropped by their
    // attribute.
    for (const platform::DirEntry& e :
         platform::ListDirectory(mgr_->LibsFolder() + "*.pss", platform::faArchive | platform::faReadOnly))
        if ((e.attr & platform::faDirectory) == 0) names.push_back(e.name);
    // The order matters beyond display: scripts load in it, and when two declare the same name,
    // the one loaded later is the one that gets a number appended.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return platform::CompareLocaleText(a, b) < 0; });
    return names;
}

std::vector<std::string> TScriptCall::LoadAllScripts()
{
    std::vector<std::string> unreadable;
    for (const std::string& name : ListScriptFiles()) {
        if (ExcludeList.IndexOf(name) >= 0) continue;
        // Only a file error is collected and passed over; another kind of exception ends the loop.
        // A syntax error doesn't arrive here as an exception: the manager reports it during the
        // compile and the script stays in the list.
        try {
            LoadScript(name);
        } catch (const platform::EFileError& e) {
            unreadable.push_back(e.Message());
        }
    }
    return unreadable;
}

// Each name is followed by a comma, the last one too, as in "A,B,".
void TScriptCall::GetScriptNames(std::string& s) const { s = mgr_->GetInfo(TScriptInfo::AllNames); }

// ---- Queries.

std::string TScriptCall::GetString(TStringSelector which) const
{
    using S = TStringSelector;
    const TScriptMgr& m = *mgr_;
    TExecManager& e = m.GetExecMgr();
    switch (which) {
    case S::ScriptName: return m.GetInfo(TScriptInfo::Name);
    case S::SymbolList: return e.Symbols().SymbolListText();
    case S::StringList: return e.Symbols().StringPoolText();
    case S::CodeList: return m.GetInfo(TScriptInfo::CodeList);
    case S::RegDump: return m.GetInfo(TScriptInfo::RegDump);
    case S::StackDump: return m.GetInfo(TScriptInfo::StackDump);
    case S::WatchDump: return m.GetInfo(TScriptInfo::WatchDump);
    case S::DataFolder: return m.DataFolder();
    case S::BaseFolder: return m.BaseFolder();
    case S::LibsFolder: return m.LibsFolder();
    case S::ExportList: return e.Symbols().ExportListText();
    case S::ResponseHeaders: {
        std::string text;
        e.HTTP().GetResponseHeaders(text);
        return text;
    }
    case S::PageText: return e.HTMLParser().PageText(e.SMR);
    case S::Source: return m.GetInfo(TScriptInfo::Source);
    case S::RelPath: return m.GetInfo(TScriptInfo::RelPath);
    case S::FullPath: return m.GetInfo(TScriptInfo::FullPath);
    }
    // Reached when a number without an enumerator was cast to the selector type.
    return {};
}

void TScriptCall::SetString(TStringSelector which, std::string_view s)
{
    switch (which) {
    case TStringSelector::Source: mgr_->SetInfo(TScriptInfo::Source, s); break;
    case TStringSelector::RelPath:
    // Both selectors may be given either form of path, since the manager puts the libs folder only
    // before paths without a drive or root.
    case TStringSelector::FullPath: mgr_->SetInfo(TScriptInfo::RelPath, s); break;
    default: break;
    }
}

int32_t TScriptCall::GetInt(TIntSelector which) const
{
    const TExecManager& e = mgr_->GetExecMgr();
    switch (which) {
    case TIntSelector::PC: return e.PC;
    case TIntSelector::SPP: return e.SPP;
    case TIntSelector::BPP: return e.BPP;
    case TIntSelector::CPP: return e.CPP;
    case TIntSelector::FPP: return e.FPP;
    case TIntSelector::IX: return e.IX;
    case TIntSelector::BreakCount: return e.BreakPointCount();
    case TIntSelector::ScriptCount: return mgr_->Count();
    case TIntSelector::TemplateCount: return e.Symbols().TemplateCount();
    }
    return 0;
}

TValue TScriptCall::GetValue(TValueSelector which) const
{
    const TExecManager& e = mgr_->GetExecMgr();
    TValue v;
    switch (which) {
    case TValueSelector::URL: MakeStrValue(v, TRefText(e.URL)); return v;
    case TValueSelector::REF: MakeStrValue(v, TRefText(e.REF)); return v;
    case TValueSelector::AGN: MakeStrValue(v, TRefText(e.AGN)); return v;
    case TValueSelector::A: return e.A;
    case TValueSelector::B: return e.B;
    case TValueSelector::C: return e.C;
    }
    return EmptyValue;
}

void TScriptCall::GetTemplate(int index, int part, std::string& s) const
{
    const TSymManager& sym = mgr_->GetSymMgr();
    // Cleared first, so a bad index or a part other than 0 (name) and 1 (text) gives an empty
    // string.
    s.clear();
    if (index < 0 || index >= sym.TemplateCount()) return;
    if (part == 0) s = sym.GetTemplateName(index);
    else if (part == 1) s = sym.GetTemplateText(index);
}

void TScriptCall::GetVarString(std::string_view name, std::string& s) const
{
    TValue a;
    mgr_->GetVarValue(name, a);
    // Only string values come through. A variable holding the integer 5 gives an empty string, not
    // "5"; GetVarValue returns it with its type.
    s = a.VType == TValueKind::Str ? a.S.str() : std::string();
}

// ---- Debugging aids.

void TScriptCall::AddWatch(std::string_view name, std::string_view parentName)
{
    if (parentName.empty()) return;
    mgr_->GetSymMgr().Mark(name, parentName);
}

void TScriptCall::ClearWatches() { mgr_->GetSymMgr().ClearMarks(); }

// Breakpoints may change while a script runs: the machine looks at them between
// instructions, and the running script is the current one (switching waits).
void TScriptCall::ToggleBreak(int index, TBreakKind kind)
{
    if (index < 0) return;
    TExecManager& e = mgr_->GetExecMgr();
    // CodeLine matches neither branch and changes nothing, as it can only be queried.
    if (kind == TBreakKind::Line) e.ToggleBreakLine(index);
    else if (kind == TBreakKind::Address) e.ToggleBreakAddr(index);
}

bool TScriptCall::QueryBreak(int index, TBreakKind kind) const
{
    const TExecManager& e = mgr_->GetExecMgr();
    switch (kind) {
    case TBreakKind::Line: return e.IsBreakLine(index);
    case TBreakKind::CodeLine: return e.IsCodeLine(index);
    case TBreakKind::Address: return e.IsBreakAddr(index);
    }
    return false;
}

void TScriptCall::ClearBreaks()
{
    mgr_->GetExecMgr().ClearBreakPoints();
}

// ---- Running.

bool TScriptCall::Control(TControlCmd cmd)
{
    TScriptMgr& m = *mgr_;
    switch (cmd) {
    case TControlCmd::Reset: m.Reset(); break;
    case TControlCmd::ResetRun:
        // Reset raises OnBreakLine for the start position before the run begins, so a handler sees
        // that event and then the one that ends the run.
        m.Reset();
        m.Execute(TRunState::rsRun);
        break;
    case TControlCmd::Run: m.Execute(TRunState::rsRun); break;
    case TControlCmd::Step: m.Execute(TRunState::rsStep); break;
    case TControlCmd::Trace: m.Execute(TRunState::rsTrace); break;
    case TControlCmd::Stop: m.Stop(); break;
    case TControlCmd::Skip: m.Skip(); break;
    }
    // True means that the command was handed on, not that the script ran: Execute returns quietly
    // when the script's last compile failed.
    return true;
}

void TScriptCall::CallFunction(std::string_view name, const std::vector<TValue>& args, std::string& result,
                               std::optional<TDeadline> deadline)
{
    // Copied before anything else, since args is a reference and the steps below overwrite script
    // values and may call handlers. The function gets the arguments as they were at the call.
    const std::vector<TValue> copy = args;
    // Tested here, ahead of the manager's own test, so that a refused call doesn't change the
    // cache days of the script that is running.
    if (mgr_->IsRunning()) throw EScriptBusy(platform::SJ("スクリプトの実行中です"));
    mgr_->GetExecMgr().HTTP().SetCacheDays(HTTPCache);
    mgr_->ApplyTemplateVars();
    mgr_->CallFunction(name, copy, result, deadline);
}

void TScriptCall::ClearCache(int days)
{
    platform::BusyCursor busy;
    // With an empty data folder the cache path would be just "cache\", which is relative to the
    // process's working directory, and the purge would delete files there.
    if (mgr_->DataFolder().empty()) return; // no program folder given yet
    // Copies still queued would land after the purge.
    for (int i = 0; i < mgr_->Count(); ++i) mgr_->GetItem(i)->HTTP().FlushCache();
    RemoveCacheFiles(mgr_->CacheFolder(), days);
}
