// ScriptClass: TScriptCall, the application's one door into the script engine. It
// owns the script manager, forwards every request and turns the manager's relays
// into events whose first argument is the component itself.
#pragma once

#include "common/StringList.h"
#include "script/ScriptMgr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class TScriptCall;

using TNotifyScriptEvent = std::function<void(TScriptCall& sender)>;
using TCompileError = std::function<void(TScriptCall& sender, int errStart, int errLength)>;
using TScriptChange = std::function<void(TScriptCall& sender, const std::string& name)>;
using TBreakLine = std::function<void(TScriptCall& sender, int breakLine, int pcc)>;
using TTraceExec = std::function<void(TScriptCall& sender, int pcc)>;
using TDataCtrl = std::function<int32_t(TScriptCall& sender, int opr, TValue a)>;
using TPutData = std::function<int32_t(TScriptCall& sender, int opr, TValue a)>;
using TGetData = std::function<int32_t(TScriptCall& sender, int opr, TValue& a)>;
using THTTPMesg = std::function<void(TScriptCall& sender, const std::string& msg1, const std::string& msg2)>;
using THTTPInfo = std::function<void(TScriptCall& sender, int panelNo, const std::string& msg)>;
using THTTPDone =
    std::function<void(TScriptCall& sender, const std::string& url, const std::string& docData, const std::string& rawText)>;
using TFormCtrl = std::function<void(TScriptCall& sender, int kind)>;

// A date-time (days since 1899-12-30, local clock) given to MakeValueArgs.
struct TDateTimeArg {
    double Value = 0;
};
// A plain value for MakeValueArgs; monostate stands for a kind that is left as it is.
using TPlainArg = std::variant<std::monostate, int32_t, int64_t, bool, char, std::string, const char*, TDateTimeArg>;

// Dest[i] := Src[i] converted; Dest past Src, and unknown kinds, keep what they held.
void MakeValueArgs(std::vector<TValue>& Dest, const std::vector<TPlainArg>& Src);

// ---- The selectors of the door; each value is the number the debugger and the
// windows know it by. Numbers without a name give '', 0 or the empty value.

// GetString; SetString acts on Source, RelPath and FullPath only.
enum class TStringSelector : int {
    ScriptName = 0,      // the current script's name
    SymbolList = 1,      // symbol list of the active script
    StringList = 2,      // string-constant list
    CodeList = 3,        // code listing
    RegDump = 4,         // register dump
    StackDump = 5,       // stack dump
    WatchDump = 6,       // watched variables
    DataFolder = 7,
    BaseFolder = 8,
    LibsFolder = 9,
    ExportList = 10,     // names of the exported routines
    ResponseHeaders = 11, // raw headers of the script's last HTTP response
    PageText = 12,       // the script's current page rendered to text
    Source = 13,         // set: the script is compiled again
    RelPath = 14,        // script file path relative to the libs folder; set: the path
    FullPath = 15,       // set: as RelPath
};

// GetInt: registers and counts of the active executor.
enum class TIntSelector : int {
    PC = 0,
    SPP = 1,
    BPP = 2,
    CPP = 3,
    FPP = 4,
    IX = 5,
    BreakCount = 9,    // number of breakpoints
    ScriptCount = 10,  // number of loaded scripts
    TemplateCount = 11, // number of record templates of the script
};

// GetValue: registers of the active executor.
enum class TValueSelector : int {
    URL = 0, // @URL
    REF = 1, // @REF
    AGN = 2, // @AGN
    A = 3,
    B = 4,
    C = 5,
};

// Control.
enum class TControlCmd : int {
    Reset = 0,    // fresh run prepared, template variables applied; OnBreakLine
    ResetRun = 1, // Reset, then Run
    Run = 2,      // run on from the PC; OnTerminate when it ended, else OnBreakLine
    Step = 3,     // until the source line changes; as Run
    Trace = 4,    // one instruction; as Run
    Stop = 5,     // HTTP transfer cancelled, state rsStopped; OnBreakLine
    Skip = 6,     // HTTP transfer cancelled, state rsEnded; no event
};

// ToggleBreak and QueryBreak.
enum class TBreakKind : int {
    Line = 0,     // a breakpoint on a source line
    CodeLine = 1, // query only: the line has at least one instruction
    Address = 2,  // a breakpoint on a code address
};

// The colour names beside the program.
inline constexpr std::string_view kColorTableFile = "colortable.def";

class TScriptCall {
public:
    TScriptCall();
    ~TScriptCall();
    TScriptCall(const TScriptCall&) = delete;
    TScriptCall& operator=(const TScriptCall&) = delete;

    int SiteIndex = 0;
    int HTTPCache = 0; // page-cache lifetime in days given before every call
    TEngineInfo EngineInfo;
    TStringList ExcludeList; // file names LoadAllScripts skips, any letter case

    TCompileError OnCompileError;
    TNotifyScriptEvent OnCompiled;
    TScriptChange OnChanged;
    TBreakLine OnBreakLine;
    TTraceExec OnTraceExec;
    TNotifyScriptEvent OnTerminate;
    TDataCtrl OnDataCtrl;
    TPutData OnPutData;
    TGetData OnGetData;
    THTTPMesg OnHTTPMesg;
    THTTPInfo OnHTTPInfo;
    THTTPDone OnHTTPDone;
    TFormCtrl OnFormCtrl;

    // ---- Set-up and folders.
    // Fixes the folders from the program's path and reads the colour names of
    // kColorTableFile beside it; returns the numbers of its lines skipped as bad.
    std::vector<int> SetBasePath(std::string_view exeName);
    void SetAppVersion(std::string_view s) { mgr_->SetAppVersion(s); }
    void SetTemplateVar(std::string_view name, const TValue& value) { mgr_->SetTemplateVar(name, value); }

    // ---- Scripts.
    // Loads every script file of the libs folder that ExcludeList does not name. A file
    // that can't be read is skipped and the rest still load; the messages of the
    // skipped files come back, in load order.
    std::vector<std::string> LoadAllScripts();
    void LoadScript(std::string_view fileName) { mgr_->LoadFromFile(fileName); }
    // The file names (without folder) of the libs folder's script files, in load order.
    std::vector<std::string> ListScriptFiles() const;
    void GetScriptNames(std::string& s) const;
    void GetScriptNameOfFile(std::string_view fileName, std::string& name) const
    {
        name = mgr_->GetScriptNameOfFile(fileName);
    }
    bool SelectScript(std::string_view name) { return mgr_->SelectByName(name); }
    bool ScriptExists(std::string_view name) const { return mgr_->Exists(name); }
    void SelectIndex(int index) { mgr_->SelectIndex(index); }
    void SetCurrentIndex(int index) { mgr_->SetCurrentIndex(index); }
    void RemoveScript(std::string_view name) { mgr_->RemoveByName(name); }
    // Compiles the current script again: error dialogs, then OnCompileError or
    // OnCompiled; the report holds the same as data.
    TCompileReport Recompile() { return mgr_->Compile(); }
    // Compiles a script text on its own with no dialog and no event, nothing
    // loaded: whether it compiles, and its errors as data.
    TCompileReport CheckScript(std::string_view source) { return mgr_->CompileText(source); }
    bool FunctionExists(std::string_view name) const { return mgr_->FunctionExists(name); }
    bool FunctionExistsIn(std::string_view scriptName, std::string_view funcName) const
    {
        return mgr_->FunctionExistsByScript(scriptName, funcName);
    }
    // On during an update run (its caller lists what changed, has the user confirm it and
    // compiles it): scripts may then write, rename and delete in the libs folder, which
    // is read-only to them otherwise.
    void SetUpdateRun(bool on) { mgr_->Files().SetUpdateRun(on); }

    // ---- Queries by selector.
    std::string GetString(TStringSelector which) const;
    void SetString(TStringSelector which, std::string_view s);
    int32_t GetInt(TIntSelector which) const;
    TValue GetValue(TValueSelector which) const;
    TRunState GetState() const { return mgr_->GetExecMgr().RunState; }
    void GetTemplate(int index, int part, std::string& s) const;
    void GetVarValue(std::string_view name, TValue& a) const { mgr_->GetVarValue(name, a); }
    void GetVarString(std::string_view name, std::string& s) const;

    // ---- Debugging aids.
    void SetHexDump(bool value) { mgr_->HexDump = value; }
    void AddWatch(std::string_view name, std::string_view parentName);
    void ClearWatches();
    void ToggleBreak(int index, TBreakKind kind);
    bool QueryBreak(int index, TBreakKind kind) const;
    void ClearBreaks();
    bool HasBreaks() const { return mgr_->GetExecMgr().BreakPointCount() > 0; }

    // ---- Running.
    bool Control(TControlCmd cmd);
    // A deadline bounds the run (TScriptMgr::CallFunction).
    void CallFunction(std::string_view name, const std::vector<TValue>& args, std::string& result,
                      std::optional<TDeadline> deadline = {});
    // Deletes the page-cache files at least days old (all when days is negative); the
    // cache folder is the data folder's, whether or not a script is current.
    void ClearCache(int days);

    TScriptMgr& Manager() { return *mgr_; }
    const TScriptMgr& Manager() const { return *mgr_; }

private:
    std::unique_ptr<TScriptMgr> mgr_;
};
