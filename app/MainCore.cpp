// MainCore: start-up, shut-down, busy state, command dispatch, the host's events and
// the shell's small commands.
#include "app/MainCore.h"

#include "app/DebugCore.h"
#include "app/SetupValues.h"
#include "common/StrLibs.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/UIServices.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace mainwin {

using platform::SJ;

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kIniExt = ".ini";
constexpr std::string_view kHelpFile = "Morva5.chm";
constexpr std::string_view kHelpTopic = "overview.html";
constexpr std::string_view kHolidayFile = "Morva.hol";
constexpr std::string_view kDatabaseFile = "Morva5.eki";
constexpr std::string_view kFavoritesFile = "Morva5.fav";
constexpr std::string_view kStationListFile = "Morva5.lst";
constexpr std::string_view kMergeRulesFile = "AutoMerge.lst";
// The Japanese texts from here on are UTF-8 literals and go through SJ before they reach a dialog,
// the status line or the save filter. The file names above are plain ASCII and are joined to paths
// as they are.
constexpr std::string_view kTableFilter = "テーブル(*.tbl)|*.tbl";
constexpr std::string_view kTextFilter = "テキスト(*.txt)|*.txt";
constexpr std::string_view kReadError = "データが読込めません!";
constexpr std::string_view kWriteError = "データが書込めません!";
constexpr std::string_view kNotSjisText = "Shift-JIS のテキストではないので読込まず、終了時にも書き換えません";
constexpr std::string_view kStopped = "処理を中断しました";
constexpr std::string_view kRunning = "スクリプトの実行中です";
// The day limit for the menu item with tag 2. That item's caption in the command table names the
// same number, so change both together.
constexpr int kOldCacheDays = 7;

// Call it only at the start of a character. In Shift-JIS the second byte of a character can have
// the same value as a backslash.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The folder part of a path, with its separator; stepping over double-byte characters.
std::string FolderOf(std::string_view path)
{
    // The cut stays just behind the last separator found. For "C:\app\run.exe" it ends at 7 and
    // the result is "C:\app\"; with no separator it stays 0 and the result is empty.
    size_t cut = 0;
    for (size_t i = 0; i < path.size(); i += platform::MbCharLen(path, i))
        if (IsSeparator(path[i])) cut = i + 1;
    return std::string(path.substr(0, cut));
}

// A sub-folder of a folder, ending in the folder's own kind of separator.
std::string SubFolder(const std::string& folder, std::string_view name)
{
    // The folder must already end in its separator, as FolderOf returns it, because none is added
    // between the two parts. "/opt/app/" with "data" gives "/opt/app/data/"; an empty folder gives
    // "data\".
    const char sep = !folder.empty() && folder.back() == '/' ? '/' : '\\';
    return folder + std::string(name) + sep;
}

// The path with the extension of its file name replaced (added when there is none).
std::string ChangeFileExt(std::string_view path, std::string_view ext)
{
    // The search for the dot begins after the folder part, so a dot in a folder name is left
    // alone: "C:\my.app\run" with ".ini" becomes "C:\my.app\run.ini". The last dot of the name
    // wins, so "a.b.exe" becomes "a.b.ini".
    const size_t nameStart = FolderOf(path).size();
    size_t dot = std::string_view::npos;
    for (size_t i = nameStart; i < path.size(); i += platform::MbCharLen(path, i))
        if (path[i] == '.') dot = i;
    return std::string(path.substr(0, dot == std::string_view::npos ? path.size() : dot)) + std::string(ext);
}

TValue TextArg(const std::string& s) { return StrValue(s); }

// True for Shift-JIS text: no NUL or other control byte but TAB, CR and LF (and the
// Ctrl-Z some editors end a file with), every lead byte with its trail byte, no byte
// that CP932 leaves unused. A UTF-16 file fails on its NULs or its odd pairs.
bool IsSjisText(std::string_view bytes)
{
    // Advances by one or two bytes so that a trail byte is never judged as a character of its own.
    // Empty input passes, which lets ReadListFile accept an empty file as an empty list.
    for (size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (platform::IsMbLead(b)) {
            // A lead byte that does not form a two-byte character, such as one at the very end of
            // the data, fails the whole text.
            if (platform::MbCharLen(bytes, i) != 2) return false;
            i += 2;
            continue;
        }
        if (b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != 0x1A) return false;
        // Checked after the lead bytes have been dealt with, so these are single bytes. Half-width
        // katakana, 0xA1 to 0xDF, pass.
        if (b == 0x7F || b == 0x80 || b == 0xA0 || b >= 0xFD) return false;
        ++i;
    }
    return true;
}

// One message naming a file's lines that were skipped as bad, when there are any.
void ReportSkippedLines(const std::string& what, std::string_view file, const std::vector<int>& lines)
{
    if (lines.empty()) return;
    std::string numbers;
    for (int n : lines) numbers += (numbers.empty() ? "" : ", ") + std::to_string(n);
    platform::UI().ShowMessage(what + std::string(file) + " " + numbers);
}

} // namespace

// ---- Construction

TMainCore::TMainCore(TMainView& view, TInitParam& settings, std::string exeName)
    : view_(view), settings_(settings), exeName_(std::move(exeName)), programFolder_(FolderOf(exeName_)),
      browser_(*this), conversion_(*this), merging_(*this), saving_(*this)
{
    // Gives the switches a defined state before start-up. Those backed by a setting receive their
    // stored values later, in the steps of StartSteps.
    for (const TCommandInfo& c : Commands())
        if (c.Flags & cmdflag::Switch) checked_[Index(c.Id)] = false;
    // The radio items checked when the window is made.
    for (TCmd id : {TCmd::N40, TCmd::DbgHTML, TCmd::P_SaveDlg, TCmd::N_I0}) checked_[Index(id)] = true;
    // Holds until the "save filter" step picks the filter from the stored switches.
    saveFilter_ = SJ(kTableFilter);
    // A breakpoint met during a conversion opens the debugger on its line.
    conversion_.OnBreakpoint = [this](TScriptCall&) {
        if (Debugger) Debugger->BreakIn();
    };
}

// A handler added to WireEvents that captures this object needs a matching line here.
// OnCompileError is left set because its handler captures nothing.
TMainCore::~TMainCore()
{
    // The host's events point here; nothing may reach this object once it is going.
    ScriptCall.OnPutData = nullptr;
    ScriptCall.OnGetData = nullptr;
    ScriptCall.OnDataCtrl = nullptr;
    ScriptCall.OnHTTPMesg = nullptr;
    ScriptCall.OnHTTPInfo = nullptr;
    ScriptCall.OnHTTPDone = nullptr;
    ScriptCall.OnFormCtrl = nullptr;
    UrlData.OnItem = nullptr;
}

// ---- Start-up

const std::vector<TMainCore::TStartStep>& TMainCore::StartSteps()
{
    // The list is built on the first call and its order carries dependencies: the data folder and
    // the settings come before the steps that read them, the events are wired before the scripts
    // load, and the switches are set before the save filter. Place a new step after everything it
    // uses. A step without a part named at its end belongs to the default part.
    static const std::vector<TStartStep> steps = {
        {"caption", [](TMainCore& m) {
             m.view_.SetCaption(std::string(kAppTitle) + " (v." + m.view_.ShortVersion() + ")");
         }},
        {"data folder", [](TMainCore& m) {
             // The paths of the list files and of the URL database are built from this folder in
             // later steps.
             m.DataFolder = SubFolder(m.programFolder_, "data");
             // Leftovers of saves that were killed midway.
             platform::RemoveStaleTempFilesIn(m.DataFolder);
         }},
        {"settings", [](TMainCore& m) {
             // The settings file lies beside the program and takes its name: "run.exe" reads
             // "run.ini".
             m.settings_.Load(ChangeFileExt(m.exeName_, kIniExt));
             const TRect screen = m.view_.Screen();
             m.view_.SetPlacement(
                 m.settings_.ApplyWindowInfo(m.view_.Placement().Bounds, screen.Width(), screen.Height()));
         }},
        {"help", [](TMainCore& m) { m.helpAvailable_ = m.view_.SetHelpFile(m.programFolder_ + std::string(kHelpFile)); }},
        {"information window", [](TMainCore& m) { m.view_.CreateInfoForm(m.settings_.HttpForm); }},
        {"script host", [](TMainCore& m) {
             // The call returns the line numbers of the colour table that it could not read. They
             // are kept so that the version can be set before a message box holds things up.
             const std::vector<int> skipped = m.ScriptCall.SetBasePath(m.exeName_);
             m.ScriptCall.SetAppVersion(m.view_.ShortVersion());
             ReportSkippedLines(SJ("色の定義の読めない行を飛ばしました: "), kColorTableFile, skipped);
         }},
        {"host events", [](TMainCore& m) { m.WireEvents(); }},
        {"save folder", [](TMainCore& m) { m.SetSaveFolder(m.settings_.SaveDir); }},
        {"template variables", [](TMainCore& m) { m.SetScriptVariables(); }},
        {"exclude list", [](TMainCore& m) { m.ScriptCall.ExcludeList.SetCommaText(m.settings_.Ignores); }},
        {"scripts", [](TMainCore& m) {
             // The unreadable scripts are gathered first, so several of them give one dialog with
             // a line for each instead of a row of dialogs.
             const std::vector<std::string> unreadable = m.ScriptCall.LoadAllScripts();
             std::string text;
             for (const std::string& e : unreadable) text += (text.empty() ? "" : std::string(kCrLf)) + e;
             if (!text.empty()) platform::UI().MessageDlg(text, platform::DlgType::Error, platform::DlgButton::OK);
         }},
        {"cache days", [](TMainCore& m) { m.ScriptCall.HTTPCache = m.settings_.Internet.CacheDays; }},
        {"holidays", [](TMainCore& m) {
             // Read from the program folder, unlike the lists below, which live in the data folder
             // and are written back by SaveActionExecute.
             const std::vector<int> skipped = m.Holidays.LoadFromFile(m.programFolder_ + std::string(kHolidayFile));
             ReportSkippedLines(SJ("休日データの読めない行を飛ばしました: "), kHolidayFile, skipped);
         }},
        {"database callback", [](TMainCore& m) {
             // Set before the database is loaded and a node selected, so that an item handed out
             // from then on has a receiver.
             m.UrlData.OnItem = [&m](TDataInfo& item) { m.browser_.AddListItem(item); };
         }},
        {"favourites", [](TMainCore& m) {
             // The path is kept in the TListFile because WriteListFile uses it again when saving.
             // If this step fails before setting it, the path stays empty and nothing is written.
             m.FavoritesFile.Path = m.DataFolder + std::string(kFavoritesFile);
             m.ReadListFile(m.FavoritesFile, m.Favorites);
         }},
        {"URL database", [](TMainCore& m) { m.browser_.LoadUrlDatabase(m.DataFolder + std::string(kDatabaseFile)); }},
        // A script may run long: its sites are attached once the window is shown, with
        // Stop at hand.
        {"sites", [](TMainCore& m) { m.browser_.AttachAllSites(); }, TStartPart::Shown},
        {"map prefixes", [](TMainCore& m) {
             m.Tables.MapionPrefix = m.settings_.Mapion;
             m.Tables.MapfanPrefix = m.settings_.Mapfan;
         }},
        {"station list", [](TMainCore& m) {
             m.StationListFile.Path = m.DataFolder + std::string(kStationListFile);
             m.ReadListFile(m.StationListFile, m.Tables.StationList);
         }},
        {"model options", [](TMainCore& m) {
             m.Tables.ReplaceList.SetCommaText(m.settings_.DelString);
             m.Tables.AddTransferNotes = m.settings_.Norikae;
             m.Tables.UseStationList = m.settings_.AutoStation;
         }},
        {"arrival switches", [](TMainCore& m) {
             // Stored directly, without ToggleSwitch: the step before has already passed the same
             // two settings to Tables.
             m.checked_[Index(TCmd::ExchgAction)] = m.settings_.Norikae;
             m.checked_[Index(TCmd::ArriveAction)] = m.settings_.AutoStation;
         }},
        {"merge rules", [](TMainCore& m) {
             m.MergeRulesFile.Path = m.DataFolder + std::string(kMergeRulesFile);
             m.ReadListFile(m.MergeRulesFile, m.MergeRules);
         }},
        {"switches", [](TMainCore& m) {
             const TInitParam& s = m.settings_;
             // These switches are stored directly too, so no handler runs and MergeActionChanged
             // is not called during start-up. The settings not listed here have steps of their
             // own.
             const std::pair<TCmd, bool> values[] = {
                 {TCmd::MergeAction, s.AutoMerge}, {TCmd::CFG1, s.MakeCfg},       {TCmd::MarkLocal, s.LocalMark},
                 {TCmd::MarkRevers, s.Reverse},    {TCmd::MarkNoTag, s.NoMark},    {TCmd::CacheEnable, s.Cache},
                 {TCmd::MarkSymbol, s.MkSymbol},   {TCmd::MarkForce, s.ReMark},    {TCmd::MarkNoSym, s.NoStmbol},
             };
             for (auto [id, on] : values) m.checked_[Index(id)] = on;
         }},
        {"word wrap", [](TMainCore& m) {
             // The switch is set to the opposite of the wanted value and then toggled, so the view
             // is told along the same path as a click. With WordWrap true it is stored as false,
             // flips to true, and SetWordWrap(true) is called.
             m.checked_[Index(TCmd::MemoWrap)] = !m.settings_.WordWrap;
             m.ToggleSwitch(TCmd::MemoWrap);
         }},
        {"notes panel", [](TMainCore& m) {
             // The same inversion as for word wrap, so that the view shows or hides the notes.
             m.checked_[Index(TCmd::DestEdit)] = !m.settings_.EditNote;
             m.ToggleSwitch(TCmd::DestEdit);
         }},
        {"save filter", [](TMainCore& m) {
             // Must follow the "switches" step, which fills in the MarkSymbol state read here.
             m.saveFilter_ = SJ(m.Checked(TCmd::MarkSymbol) ? kTextFilter : kTableFilter);
         }},
        {"search history", [](TMainCore& m) {
             TStringList history;
             history.SetCommaText(m.settings_.FindHist);
             m.browser_.SetFindHistory(history);
         }},
        {"list style", [](TMainCore& m) { m.browser_.SetListStyle(m.settings_.ListStyle); }},
        {"last node", [](TMainCore& m) { m.browser_.SelectNodeByPath(m.settings_.LastNode); }, TStartPart::Shown},
        {"dropped files", [](TMainCore& m) { m.view_.AcceptFileDrops(); }},
        {"export menus", [](TMainCore& m) { m.BuildExportMenus(); }},
        // The debug-text item's visibility follows the settings' flag in UpdateCommands.
        {"debug menu", [](TMainCore&) {}},
    };
    return steps;
}

std::vector<std::string> TMainCore::StartStepNames()
{
    std::vector<std::string> names;
    for (const TStartStep& s : StartSteps()) names.emplace_back(s.Name);
    return names;
}

void TMainCore::FormCreate(TStartPart part)
{
    // The parts Shown and Whole share one guard. After a Whole start, a later call for the Shown
    // part returns at once, so the sites are not attached a second time. The guard is set before
    // the steps run, so a repeated call that arrives while they are working is turned away as
    // well.
    if (part != TStartPart::BeforeShow) {
        // Nothing more runs once the window is closing.
        if (shownPartRun_ || closePending_ || closed_) return;
        shownPartRun_ = true;
    }
    for (const TStartStep& step : StartSteps()) {
        // Whole takes the steps of both parts in table order; the other values pick out their own.
        if (part != TStartPart::Whole && step.Part != part) continue;
        try {
            // Each step has its own try block: one that throws shows its message and the next
            // still runs. Later steps must therefore cope with an earlier one having left its work
            // undone.
            step.Run(*this);
        } catch (const std::exception& e) {
            ShowError(e);
        }
    }
    // Most steps change state without refreshing the window, so this one refresh covers them all.
    UpdateCommands();
}

void TMainCore::WireEvents()
{
    // The lambdas hold a pointer to this object, which is why the destructor has to clear them.
    TScriptCall& s = ScriptCall;
    s.OnCompileError = [](TScriptCall&, int, int) {}; // the compiler shows its own dialog
    s.OnPutData = [this](TScriptCall&, int opr, TValue a) { return ScriptPutData(opr, a); };
    // The value travels back through the reference; the returned number is just the status.
    s.OnGetData = [this](TScriptCall&, int opr, TValue& a) { return ScriptGetData(opr, a); };
    s.OnDataCtrl = [this](TScriptCall&, int opr, TValue a) { return ScriptDataCtrl(opr, a); };
    s.OnHTTPMesg = [this](TScriptCall&, const std::string& a, const std::string& b) { ScriptHTTPMesg(a, b); };
    s.OnHTTPInfo = [this](TScriptCall&, int panel, const std::string& m) { ScriptHTTPInfo(panel, m); };
    s.OnHTTPDone = [this](TScriptCall&, const std::string& url, const std::string& doc, const std::string& raw) {
        ScriptHTTPDone(url, doc, raw);
    };
    s.OnFormCtrl = [this](TScriptCall&, int kind) { ScriptFormCtrl(kind); };
}

void TMainCore::ReadListFile(TListFile& file, TStringList& list)
{
    // Cleared before anything is read, so a failed read leaves an empty list and not the previous
    // content.
    list.Clear();
    file.Unreadable = false;
    // A missing file is no error. The list stays empty and Unreadable stays false, so the next
    // save may create the file.
    if (!platform::FileExists(file.Path)) return;
    const std::optional<std::string> bytes = platform::ReadWholeFile(file.Path);
    if (bytes && IsSjisText(*bytes)) {
        list.SetText(*bytes);
        return;
    }
    // This mark is what protects the user's file: without it, WriteListFile would replace the
    // content that could not be read with the empty list.
    file.Unreadable = true;
    // If bytes holds a value, the file was read but its text was refused, and the message gets an
    // extra line giving that reason.
    platform::UI().ShowMessage(SJ(kReadError) + std::string(kCrLf) + file.Path +
                               (bytes ? std::string(kCrLf) + SJ(kNotSjisText) : std::string()));
}

void TMainCore::WriteListFile(const TListFile& file, const TStringList& list)
{
    // Skips a list whose path was never set as well as one whose file could not be read at
    // start-up.
    if (file.Path.empty() || file.Unreadable) return;
    if (!list.SaveToFile(file.Path)) platform::UI().ShowMessage(SJ(kWriteError) + std::string(kCrLf) + file.Path);
}

void TMainCore::BuildExportMenus()
{
    // Both results are reset first, so the method can be called again after the scripts change
    // without doubling the entries.
    exportEntries_.clear();
    anyAutoUpdate_ = false;
    const int count = ScriptCall.GetInt(TIntSelector::ScriptCount);
    for (int i = 0; i < count; ++i) {
        // FunctionExists and GetString are asked about the current script, so the index has to be
        // set first. Afterwards the last script remains current; code that needs a particular one
        // must select it again.
        ScriptCall.SetCurrentIndex(i);
        // The entry keeps the script's index along with its name, so it is valid only as long as
        // the order of the scripts does not change.
        if (ScriptCall.FunctionExists("MzExportData")) exportEntries_.emplace_back(ScriptCall.GetString(TStringSelector::ScriptName), i);
        if (ScriptCall.FunctionExists("MzAutoUpdate")) anyAutoUpdate_ = true;
    }
    view_.SetExportEntries(exportEntries_);
}

// ---- Shut-down

bool TMainCore::FormCloseQuery()
{
    // Once FormClose has run, a repeated query is let through without saving again.
    if (closed_) return true;
    if (Busy() || Running()) {
        // Nothing is saved while the run can still change the data: stop it and close
        // once it has unwound (EndBusy posts the close again).
        closePending_ = true;
        // The window can be busy with no run active. Then there is nothing to stop, and the close
        // just waits for EndBusy.
        if (Running()) ScriptCall.Control(TControlCmd::Stop);
        return false;
    }
    // The saving happens here, before true is returned.
    FormClose();
    return true;
}

void TMainCore::FormClose()
{
    if (closed_) return;
    // Set ahead of the work, so a second call that arrives while a message or the debugger's
    // closing is being handled returns at once.
    closed_ = true;
    SaveActionExecute();
    // The debugger window's closing stops its own run.
    if (Debugger) Debugger->FormClose();
    // Must come before SaveSettings: until this copy, these switches, the save folder and the
    // window placement are not in the settings object.
    CopySwitchesToSettings();
    SaveSettings();
}

void TMainCore::CopySwitchesToSettings()
{
    // The counterpart of the start steps. AutoMerge, MakeCfg, Norikae and AutoStation are absent
    // because ToggleSwitch writes them to the settings at the moment they change. A new stored
    // switch needs one of these two routes, or its change is lost at exit.
    TInitParam& s = settings_;
    s.LocalMark = Checked(TCmd::MarkLocal);
    s.Reverse = Checked(TCmd::MarkRevers);
    s.NoMark = Checked(TCmd::MarkNoTag);
    s.Cache = Checked(TCmd::CacheEnable);
    s.WordWrap = Checked(TCmd::MemoWrap);
    s.ReMark = Checked(TCmd::MarkForce);
    s.NoStmbol = Checked(TCmd::MarkNoSym);
    s.MkSymbol = Checked(TCmd::MarkSymbol);
    s.EditNote = Checked(TCmd::DestEdit);
    TStringList history;
    for (const std::string& h : browser_.FindHistory()) history.Add(h);
    s.FindHist = history.GetCommaText();
    s.SaveDir = saveFolder_;
    s.ListStyle = browser_.ListStyle();
    // Stored as a path, which the "last node" step hands to SelectNodeByPath at the next start.
    s.LastNode = TSiteBrowser::GetNodePath(view_.Tree().Selected());
    s.HttpForm = view_.InfoFormBounds();
    // Fetched once, so the state and the bounds that are stored belong together.
    const TWindowInfo placement = view_.Placement();
    s.StoreWindowInfo(placement.State, placement.Bounds);
}

void TMainCore::SaveSettings()
{
    // The settings file is written here and only here at shut-down; a failure is shown,
    // and the close goes on.
    try {
        settings_.SaveChecked();
    } catch (const platform::Exception& e) {
        platform::UI().ShowMessage(e.Message());
    }
}

// ---- Commands

void TMainCore::Execute(TCmd id)
{
    // A command passes the gates below before anything runs: wired, no conflicting run, enabled.
    // Then come the switches, then the conversion and merging parts, and last the switch
    // statement.
    const TCommandInfo& info = Command(id);
    if (info.Wired == TWired::Later) return;
    // Comes before the enabled test on purpose. During a run these commands are disabled, so the
    // other order would drop them silently and the user would not see the message.
    if ((info.Flags & cmdflag::IdleEngine) && RefuseWhileRunning()) return;
    // Uses the states from the last UpdateCommands, so a call for a disabled command does nothing.
    // Code that changes what the rules read has to refresh before it relies on this.
    if (!states_[Index(id)].Enabled) return;
    // Limited to actions because most menu items with a checked state are choices of a group,
    // selected by tag or id. N_Debug and CFG1 are toggled by their own cases below.
    if ((info.Flags & cmdflag::Switch) && info.Kind == TCmdKind::Action) {
        ToggleSwitch(id);
        return;
    }
    // Conversion is asked first, and merging only if conversion declines. An id that either
    // accepts never reaches the switch below, so a case added there for it would have no effect.
    if (conversion_.Execute(id) || merging_.Execute(id)) {
        UpdateCommands();
        return;
    }
    switch (id) {
    // Mind the crossed names: the command Refreshed calls Refresh1Click, while the command
    // Refresh1 shares AllRefreshExecute with AllRefresh.
    case TCmd::Refreshed: browser_.Refresh1Click(); break;
    case TCmd::OpenPage: browser_.OpenPageExecute(); break;
    case TCmd::OpenSite: browser_.OpenSiteClick(); break;
    case TCmd::AllRefresh:
    case TCmd::Refresh1: browser_.AllRefreshExecute(); break;
    case TCmd::InitData: browser_.InitDataExecute(); break;
    case TCmd::ClearFavorit: browser_.ClearFavoritExecute(); break;
    case TCmd::DispVersion: DispVersionExecute(); break;
    case TCmd::HelpAction: HelpActionExecute(); break;
    case TCmd::AppEnd: AppEndExecute(); break;
    case TCmd::MarkAction: browser_.MarkActionExecute(); break;
    case TCmd::WHelpAction: WHelpActionExecute(); break;
    case TCmd::SaveAction: SaveActionExecute(); break;
    case TCmd::ArrangeAction: browser_.ArrangeActionExecute(); break;
    case TCmd::DebugAction: DebugViewClick(); break;
    case TCmd::N8:
    // The tag from the table tells the two apart: 0 for EraseCache and 2 for N8.
    case TCmd::EraseCache: EraseCacheClick(info.Tag); break;
    case TCmd::N16: N16Click(info.Tag); break;
    case TCmd::Delete1: browser_.Delete1Click(); break;
    case TCmd::URL1: browser_.URL1Click(); break;
    case TCmd::N_I0:
    case TCmd::N_I1:
    case TCmd::N_I2:
    // One handler serves the four view styles; the tags 0 to 3 say which was chosen.
    case TCmd::N_I3: browser_.N_I3Click(info.Tag); break;
    case TCmd::N40:
    case TCmd::N15:
    case TCmd::N39: browser_.N39Click(info.Tag); break;
    case TCmd::N_Debug:
    case TCmd::CFG1: ToggleSwitch(id); break;
    case TCmd::StopBtn: StopBtnClick(); break;
    case TCmd::GoFind: browser_.GoFindClick(); break;
    case TCmd::ListBtn: browser_.ListBtnClick(); break;
    // Saving, export, listings, script update and the options.
    case TCmd::SaveTable: saving_.SaveTableExecute(); break;
    case TCmd::SaveAll: saving_.SaveAllExecute(); break;
    case TCmd::AutoSave: saving_.AutoSaveBtnClick(); break;
    case TCmd::P_SaveDlg:
    // Passes the id and not the tag, unlike the groups above.
    case TCmd::P_SaveAs: saving_.P_SaveAsClick(id); break;
    case TCmd::OpenExplorer: saving_.OpenExplorerExecute(); break;
    case TCmd::N20:
    // N20 carries tag 0 and S2 tag 1, which is how the handler tells them apart.
    case TCmd::S2: saving_.MakeYearHoliday(info.Tag); break;
    case TCmd::Export1: saving_.Export1Click(); break;
    case TCmd::UpdateAction: saving_.UpdateActionExecute(); break;
    case TCmd::AllUpdate: saving_.AllUpdateExecute(); break;
    case TCmd::SetupAction: SetupActionExecute(*this); break;
    default: break;
    }
    // A handler may have changed the selection, the tables or the folder, so the states are worked
    // out again after it.
    UpdateCommands();
}

void TMainCore::ToggleSwitch(TCmd id)
{
    // A reference into checked_, so the flip is already stored when the handlers below read the
    // switch through Checked().
    bool& on = checked_[Index(id)];
    on = !on;
    switch (id) {
    case TCmd::MemoWrap: view_.SetWordWrap(on); break;
    case TCmd::DestEdit: view_.SetNotesVisible(on); break;
    case TCmd::MarkSymbol:
    case TCmd::MarkNoSym:
        // The two exclude each other.
        if (on) checked_[Index(id == TCmd::MarkSymbol ? TCmd::MarkNoSym : TCmd::MarkSymbol)] = false;
        // Computed after the exclusion. Switching MarkNoSym on clears MarkSymbol, and the filter
        // then goes back to the table type. Switching one of them off does not switch the other
        // on.
        saveFilter_ = SJ(Checked(TCmd::MarkSymbol) ? kTextFilter : kTableFilter);
        break;
    case TCmd::ExchgAction:
        // Written to the settings at once; CopySwitchesToSettings does not cover this value or
        // those of the next cases.
        settings_.Norikae = on;
        Tables.AddTransferNotes = on;
        break;
    case TCmd::ArriveAction: settings_.AutoStation = on; break;
    case TCmd::MergeAction: settings_.AutoMerge = on; break;
    case TCmd::CFG1: settings_.MakeCfg = on; break;
    default: break;
    }
    // Called after the exclusion and the settings are done, so the conversion part sees the final
    // state. Merging is told after it.
    conversion_.SwitchToggled(id);
    if (id == TCmd::MergeAction) merging_.MergeActionChanged(on);
    UpdateCommands();
}

void TMainCore::UpdateCommands()
{
    // Built afresh on each call from the owners' current data, so no part has to report its
    // changes one by one. A field that nobody fills keeps its default, which for most rules means
    // disabled.
    TMainState s;
    s.Busy = Busy();
    s.Running = Running();
    s.HelpAvailable = helpAvailable_;
    s.DebugMenu = settings_.DebugMenu;
    browser_.FillState(s);
    conversion_.FillState(s);
    s.Tables = Tables.Count();
    s.ExportEntries = static_cast<int>(exportEntries_.size());
    s.AnyAutoUpdate = anyAutoUpdate_;
    s.SaveFolder = !saveFolder_.empty();
    saving_.FillState(s);
    states_ = CommandStates(s);
    // CommandStates leaves Checked false, so the window's own switch states are put in before the
    // view sees the result.
    for (size_t i = 0; i < kCommandCount; ++i) states_[i].Checked = checked_[i];
    view_.ShowCommands(states_);
    if (Debugger) Debugger->UpdateCommands();
}

// ---- Busy state and runs

void TMainCore::BeginBusy()
{
    // Calls may nest. The cursor changes only on the step from 0 to 1, and each call needs its own
    // EndBusy.
    if (busy_++ == 0) platform::UI().BeginBusyCursor();
    UpdateCommands();
}

void TMainCore::EndBusy()
{
    // An EndBusy without a matching BeginBusy is ignored, which keeps the counter from going below
    // zero.
    if (busy_ == 0) return;
    // Only the outermost end goes on. With a count of 2 the first call leaves 1 and returns, and
    // the second does the clean-up.
    if (--busy_ > 0) return;
    platform::UI().EndBusyCursor();
    // A script that hid the window may end without showing it again; the user would then have no
    // window to work with.
    if (hiddenByScript_) {
        hiddenByScript_ = false;
        view_.ShowWindowAs(1);
    }
    // Written again at the end of the run because the run's own progress messages can have
    // replaced the text since Stop was pressed.
    if (stopNote_) {
        stopNote_ = false;
        view_.SetStatus(kPanelText, SJ(kStopped));
    }
    UpdateCommands();
    // Comes last and is posted, not called directly, since the code that ran the script is still
    // returning. FormCloseQuery is then asked again with the counter at 0.
    if (closePending_) view_.PostClose();
}

bool TMainCore::RefuseWhileRunning()
{
    // True means the caller must give up; the message has already been shown by then.
    if (!Busy() && !Running()) return false;
    platform::UI().ShowMessage(SJ(kRunning));
    return true;
}

void TMainCore::SetScriptVariables()
{
    // The values are handed over as they are now, so a later change in the settings calls for
    // another run of this method. The save folder has its own earlier start step because
    // SAVEFOLDER reads saveFolder_.
    const TInternetValues& net = settings_.Internet;
    ScriptCall.SetTemplateVar("USER", TextArg(net.User));
    ScriptCall.SetTemplateVar("PASS", TextArg(net.Pass));
    ScriptCall.SetTemplateVar("LASTDATE", IntValue(static_cast<int32_t>(platform::LocalUnixNow())));
    ScriptCall.SetTemplateVar("PUSER", TextArg(net.ProxyUser));
    ScriptCall.SetTemplateVar("PPASS", TextArg(net.ProxyPass));
    ScriptCall.SetTemplateVar("AGENT", TextArg(settings_.UserAgent));
    ScriptCall.SetTemplateVar("SAVEFOLDER", TextArg(saveFolder_));
}

std::string TMainCore::CallEntry(std::string_view name, const std::vector<TValue>& args,
                                 std::optional<TDeadline> deadline)
{
    // Both results are cleared before the early return, so a call refused because the window is
    // closing reads as not ended and not timed out, with an empty result.
    lastEnded_ = false;
    lastTimedOut_ = false;
    if (closePending_) return {}; // the window is closing: no further runs
    std::string result;
    ScriptCall.CallFunction(name, args, result, deadline);
    // Read straight after the call, before another run can change the host's state. Callers can
    // tell an empty result of a completed script from one that broke off.
    lastEnded_ = ScriptCall.GetState() == TRunState::rsEnded;
    lastTimedOut_ = ScriptCall.Manager().TimedOut();
    return result;
}

void TMainCore::ShowScriptStatus(const std::string& msg1, const std::string& msg2)
{
    view_.SetStatus(kPanelScript, msg1);
    view_.SetStatus(kPanelCounts, msg2);
}

void TMainCore::SetSaveFolder(const std::string& folder)
{
    // Does not refresh the commands itself; OpenExplorer follows the new folder at the next
    // UpdateCommands.
    saveFolder_ = folder;
    view_.SetCommandHint(TCmd::OpenExplorer, folder.empty() ? std::string() : "\"" + folder + SJ("\" をエクスプローラで開く"));
}

void TMainCore::ShowError(const std::exception& error)
{
    platform::UI().MessageDlg(error.what(), platform::DlgType::Error, platform::DlgButton::OK);
}

// ---- The host's events

int32_t TMainCore::ScriptPutData(int opr, const TValue& a)
{
    UrlData.SetField(opr, a);
    return 0;
}

int32_t TMainCore::ScriptGetData(int opr, TValue& a)
{
    a = UrlData.GetField(opr);
    return 0;
}

int32_t TMainCore::ScriptDataCtrl(int opr, const TValue& a)
{
    // The data-control sub-operations; DEL and REMV and unknown numbers do nothing.
    struct Row {
        TDataCtrlOp op;
        int32_t (*run)(TDataList&, int32_t operand);
    };
    // The lambdas capture nothing, so they convert to plain function pointers and the table can be
    // a constant. Rows that do not need the operand ignore it. Where the answer is yes or no it is
    // returned as 1 or 0.
    static constexpr Row kRows[] = {
        {TDataCtrlOp::Get, [](TDataList& d, int32_t id) -> int32_t { return d.SelectNodeItem(id) ? 1 : 0; }},
        {TDataCtrlOp::Put, [](TDataList& d, int32_t id) -> int32_t { return d.AddCurrent(id); }},
        {TDataCtrlOp::Clr, [](TDataList& d, int32_t) -> int32_t { d.ClearCurrent(); return 0; }},
        {TDataCtrlOp::Del, [](TDataList&, int32_t) -> int32_t { return 0; }},
        {TDataCtrlOp::Remv, [](TDataList&, int32_t) -> int32_t { return 0; }},
        {TDataCtrlOp::Count, [](TDataList& d, int32_t) -> int32_t { return d.Count(); }},
        {TDataCtrlOp::Sort, [](TDataList& d, int32_t) -> int32_t { return d.SortItems() ? 1 : 0; }},
    };
    // The first matching row answers. The operand is the integer part of the value, which Get and
    // Put take as an id.
    for (const Row& r : kRows)
        if (static_cast<int>(r.op) == opr) return r.run(UrlData, a.I);
    return 0;
}

void TMainCore::ScriptHTTPMesg(const std::string& msg1, const std::string& msg2)
{
    ShowScriptStatus(msg1, msg2);
    // The script runs inside this call chain, so without this the new text would not be drawn
    // until the run ends. Commands can arrive here in the middle of a run, which is what the Busy
    // and Running checks elsewhere are for.
    platform::UI().PumpNow();
}

void TMainCore::ScriptHTTPInfo(int panelNo, const std::string& msg)
{
    view_.SetStatus(panelNo, msg);
    platform::UI().PumpNow();
}

void TMainCore::ScriptHTTPDone(const std::string& url, const std::string& docData, const std::string& rawText)
{
    view_.SetStatus(kPanelText, url);
    // The headers are not among the event's arguments, so they are fetched from the host while
    // this response is still the latest one.
    view_.InfoPageFetched(docData, rawText, ScriptCall.GetString(TStringSelector::ResponseHeaders));
    platform::UI().PumpNow();
}

void TMainCore::ScriptFormCtrl(int kind)
{
    // 0 default state then shown, 1 shown, 2 hidden, 3 maximised, 4 minimised.
    if (kind < 0 || kind > 4) return;
    view_.ShowWindowAs(kind);
    // Kinds 3 and 4 leave the flag as it is: after 2 and then 4, EndBusy still brings the window
    // back.
    if (kind == 2) hiddenByScript_ = true;
    else if (kind <= 1) hiddenByScript_ = false;
}

// ---- The shell's commands

void TMainCore::StopBtnClick()
{
    ++stopCount_;
    ScriptCall.Control(TControlCmd::Stop);
    // Only a conversion run's listing may be replaced; otherwise the text view may
    // hold an unsaved listing.
    if (ConversionRun) {
        // The return matters: a conversion run reports the stop in the text view, so neither the
        // status line nor stopNote_ is touched.
        view_.SetMemoText(SJ(kStopped));
        return;
    }
    view_.SetStatus(kPanelText, SJ(kStopped));
    // Set only while busy, because EndBusy is what repeats the text and clears the flag.
    stopNote_ = Busy();
}

void TMainCore::EraseCacheClick(int tag)
{
    // Deleting everything asks first and does nothing unless the answer is Yes; -1 stands for no
    // age limit. Deleting the old files just announces itself. Any other tag merely clears the
    // status text.
    if (tag == 0) {
        const std::string text = SJ("キャッシュファイルを削除します") + std::string(kCrLf) + SJ("よろしいですか？");
        if (platform::UI().MessageDlg(text, platform::DlgType::Warning, platform::DlgButton::Yes | platform::DlgButton::No) ==
            platform::DlgResult::Yes)
            ScriptCall.ClearCache(-1);
    } else if (tag == 2) {
        platform::UI().ShowMessage(SJ("古くなったキャッシュファイルを削除します"));
        ScriptCall.ClearCache(kOldCacheDays);
    }
    view_.SetStatus(kPanelText, "");
}

void TMainCore::N16Click(int tag)
{
    if (tag != 0 && tag != 1) return;
    const std::string address = view_.AboutAddress(tag);
    // An address that is not http or https is dropped without a message, so OpenURL is not handed
    // a file path or a program name from here.
    if (IsWebAddress(address)) view_.OpenURL(address);
}

void TMainCore::HelpActionExecute() { view_.ShowHelp(std::string(kHelpTopic)); }

void TMainCore::WHelpActionExecute() { view_.ShowScriptHelp(); }

void TMainCore::DispVersionExecute() { view_.ShowAbout(); }

// Posts a close request instead of calling FormClose, so this handler and the refresh after it
// finish first.
void TMainCore::AppEndExecute() { view_.PostClose(); }

void TMainCore::DebugViewClick()
{
    // The selected tree node comes first. Without one, the node of the first selected list row is
    // used, provided that the row index is in range and the row has an item. With neither, the
    // debugger opens and the current script stays as it was.
    const TNodeInfo* node = nullptr;
    if (const TTreeNode* t = view_.Tree().Selected()) node = t->Data();
    if (!node) {
        const std::vector<int> rows = view_.SelectedRows();
        const std::vector<TListRow>& list = browser_.Rows();
        if (!rows.empty() && rows[0] >= 0 && rows[0] < static_cast<int>(list.size()) && list[rows[0]].Item)
            node = UrlData.Nodes().FindById(list[rows[0]].Item->NodeId);
    }
    // A run keeps its script current: the debugger only shows it.
    if (node && !Busy() && !Running()) browser_.SelectNodeScript(node);
    if (Debugger) Debugger->Open();
}

void TMainCore::TreeView1DblClick()
{
    // A double click does not pass through Execute, so the check for a running script has to be
    // made here.
    if (!RefuseWhileRunning()) browser_.Refresh1Click();
}

void TMainCore::SaveActionExecute()
{
    // Without a file name there is no database to write back. The lists below are handled
    // separately by WriteListFile, so one that could not be read does not keep the others from
    // being saved.
    if (!UrlData.FileName.empty()) UrlData.SaveToFile();
    WriteListFile(FavoritesFile, Favorites);
    WriteListFile(StationListFile, Tables.StationList);
    WriteListFile(MergeRulesFile, MergeRules);
}

bool IsWebAddress(std::string_view url)
{
    auto starts = [&](std::string_view scheme) {
        return url.size() > scheme.size() && platform::SameText(url.substr(0, scheme.size()), scheme);
    };
    return starts("http://") || starts("https://");
}

} // namespace mainwin
