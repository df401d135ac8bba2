// ScriptMgr: TScriptMgr, every loaded site script (one executor each, in load
// order), the shared compiler, the spare executor used when no script is current,
// the host's template variables and the relays through which the engine reports.
//
// While a run is active the manager knows its executor: every command but Stop and
// Skip is refused with EScriptBusy, and those two act on the running executor.
#pragma once

#include "common/HTTP3.h"
#include "script/Compiler.h"
#include "script/NkfCall.h"
#include "script/SExec.h"
#include "script/TypeDefs.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// The engine identity record.
struct TEngineInfo {
    const char* Name;
    uint16_t Version; // major = Version >> 12, minor = (Version >> 8) & 15, release = Version & 255
    const char* Copyright;
    const char* URL;
};
inline constexpr TEngineInfo kEngineInfo{"SORBEL2", 0x250F, "Copyright (C) Morvesta developers", ""};

// A command refused because a run is active.
class EScriptBusy : public platform::Exception {
public:
    using Exception::Exception;
};

// One template variable; Name carries the percent signs ("%USER%").
struct TPropVar {
    std::string Name;
    TValue Value;
};

// What a compile gave, as data. Compiled is false for a text that does not begin
// with SCRIPT (nothing is compiled, no error) and when Error holds the error that
// stopped the compile. An error inside an INCLUDE file does not stop it: the
// compile goes on behind the INCLUDE statement, and the error, placed at the
// statement's file name, is kept in IncludeErrors.
struct TCompileReport {
    bool Compiled = false;
    std::optional<TSyntaxError> Error;
    std::vector<TSyntaxError> IncludeErrors;
};

// Texts of GetInfo / SetInfo.
enum class TScriptInfo : uint8_t {
    RelPath = 0,   // path without the libs folder in front
    Name = 1,
    Source = 2,
    AllNames = 3,  // every name followed by ","
    CodeList = 4,
    StackDump = 5,
    WatchDump = 6,
    RegDump = 7,
    FullPath = 8,
};

// Splits file bytes into a script source: CR LF, a lone CR and a lone LF each end a
// line; every line is followed by CR LF; a Ctrl-Z ends the text.
std::string ScriptSourceFromBytes(std::string_view bytes);

// The time a bounded run may go on until.
using TDeadline = std::chrono::steady_clock::time_point;

class TScriptMgr : public TExecOwner {
public:
    TScriptMgr();
    ~TScriptMgr() override;
    TScriptMgr(const TScriptMgr&) = delete;
    TScriptMgr& operator=(const TScriptMgr&) = delete;

    // ---- Relays (OnGetData, OnPutData, OnDataCtrl and OnWindowCtrl, the form
    // control, come from TExecOwner). An empty one is skipped.
    std::function<void()> OnCompiled;
    std::function<void(int errStart, int errLength)> OnCompileError;
    std::function<void(const std::string& name)> OnChanged;
    std::function<void(int breakLine, int pcc)> OnBreakLine;
    std::function<void(int pcc)> OnTraceExec; // never raised by the engine
    std::function<void()> OnTerminate;
    TStatusEvent OnHTTPMesg;
    TInfoEvent OnHTTPInfo;
    std::function<void(const std::string& url, const std::string& doc, const std::string& rawText)> OnHTTPDone;

    // ---- TExecOwner.
    std::string HostFolder(THostFolder which) const override;
    int32_t HostVersion() const override { return engineVersion_; }
    TNKFClass* Converter() override { return converter_.get(); }
    // The program folder (SetFolders) and the save folder (the template variable
    // SAVEFOLDER) bound every script's file built-ins; dialogs' files count for one run.
    TFileAccess* FileAccess() override { return &files_; }
    TFileAccess& Files() { return files_; }

    // ---- List and selection.
    void Clear();
    int Count() const { return static_cast<int>(scripts_.size()); }
    TExecManager* GetItem(int index) const;
    TExecManager* Current() const { return current_; }
    TExecManager* Running() const { return running_; }
    bool IsRunning() const { return running_ != nullptr; }
    TExecManager* FindByFile(std::string_view fullPath) const;
    TExecManager* FindByName(std::string_view name) const;
    std::string GetScriptNameOfFile(std::string_view fileName) const;
    bool Exists(std::string_view name) const { return FindByName(name) != nullptr; }
    bool SelectByName(std::string_view name);
    void SelectIndex(int index);
    void SetCurrentIndex(int index);
    void SetCurrent(TExecManager* script);
    void Remove(int index);
    void RemoveByName(std::string_view name);

    // ---- Active executor: the current script, else the spare one.
    TExecManager& GetExecMgr() const { return current_ ? *current_ : *default_; }
    TSymManager& GetSymMgr() const { return GetExecMgr().Symbols(); }

    // ---- Versions and folders.
    void SetAppVersion(std::string_view s) { appVersion_ = s; }
    static const TEngineInfo& GetEngineInfo() { return kEngineInfo; }
    // base ends with a separator; libs and data folders follow it.
    void SetFolders(std::string_view base);
    const std::string& BaseFolder() const { return baseFolder_; }
    const std::string& LibsFolder() const { return libsFolder_; }
    const std::string& DataFolder() const { return dataFolder_; }
    // The page-cache folder that every script's HTTP client shares.
    std::string CacheFolder() const;
    // A name without a drive or root gets the libs folder in front.
    std::string LibPath(std::string_view fileName) const;

    std::string GetInfo(TScriptInfo which) const;
    void SetInfo(TScriptInfo which, std::string_view s);

    // ---- Loading and compiling.
    void LoadFromFile(std::string_view fileName);
    void AddScript(std::string_view path, std::string_view source);
    // Compiles the current script. Each error is shown in an error dialog ("構文エラー:
    // " and the rest, those inside INCLUDE files first); then OnCompileError with
    // the stopping error's place, or OnCompiled. The report says the same as data.
    TCompileReport Compile();
    // Compiles a script text as a loaded script would be (template variables
    // declared, INCLUDE files read from the libs folder) into an executor of its
    // own: nothing is loaded, shown or raised. For checking a script before it
    // replaces a loaded one.
    TCompileReport CompileText(std::string_view source);

    // ---- Template variables.
    void SetTemplateVar(std::string_view name, const TValue& value);
    const std::vector<TPropVar>& TemplateVars() const { return templates_; }
    void ApplyTemplateVars();

    // ---- Running.
    void Reset();
    // Runs from the PC in rsRun, rsStep or rsTrace; any other state does nothing.
    void Execute(TRunState mode);
    void Stop();
    void Skip();
    // With a deadline, a run still going when it passes is stopped as Stop stops it,
    // and TimedOut() says so until the next call.
    void CallFunction(std::string_view name, const std::vector<TValue>& args, std::string& result,
                      std::optional<TDeadline> deadline = {});
    bool TimedOut() const { return timedOut_; }
    // False for a loaded script whose last compile failed: its code is never run and
    // its functions do not exist until it compiles.
    bool Runnable(const TExecManager* script) const { return script && !uncompiled_.contains(script); }
    bool FunctionExistsIn(const TExecManager* script, std::string_view name) const;
    bool FunctionExists(std::string_view name) const { return current_ && FunctionExistsIn(current_, name); }
    bool FunctionExistsByScript(std::string_view scriptName, std::string_view funcName) const;
    void GetVarValue(std::string_view name, TValue& a) const;
    void HTTPDoneRelay(const std::string& url, const std::string& doc);

    bool HexDump = false; // code listing with the raw instruction bytes

private:
    void RefuseWhileRunning() const;
    std::vector<std::string> TemplateNames() const;
    // The compile of one executor; a loaded script also gets its template values
    // and a unique name. Every failure comes back in the report.
    TCompileReport CompileExecutor(TExecManager& exec, bool loaded);
    void MakeNameUnique(TExecManager& script);
    TExecManager& Target() const { return running_ ? *running_ : GetExecMgr(); }
    void RunGuarded(TExecManager& exec, const std::function<void()>& run);

    std::unique_ptr<TNKFClass> converter_;
    std::unique_ptr<TCompiler> parser_;
    std::vector<std::unique_ptr<TExecManager>> scripts_;
    TExecManager* current_ = nullptr;
    TExecManager* running_ = nullptr;
    std::unique_ptr<TExecManager> default_;
    std::unordered_set<const TExecManager*> uncompiled_;
    bool timedOut_ = false;
    std::vector<TPropVar> templates_;
    TFileAccess files_;
    std::string appVersion_;
    std::string baseFolder_, libsFolder_, dataFolder_;
    uint16_t engineVersion_ = 0;
};
