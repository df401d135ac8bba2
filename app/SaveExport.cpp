// SaveExport: saving, batch saving, export, listings, holiday lists and script update.
#include "app/SaveExport.h"

#include "app/MainCore.h"
#include "app/ScriptUpdate.h"
#include "common/StrCsv.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/UIServices.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mainwin {

using platform::SJ;

namespace {

constexpr std::string_view kCrLf = "\r\n";
// These literals go through SJ before they are joined to other text, because everything handed to
// the window is Shift-JIS.
constexpr std::string_view kExistsText = " ファイルが既にあります！";
constexpr std::string_view kOverwriteText = "上書きしていいですか？";
constexpr std::string_view kExportFailed = "エクスポートに失敗したようです！";
constexpr std::string_view kRestart = "スクリプトを更新したので再実行してください!";
constexpr std::string_view kNoFolder = "(未登録)";
constexpr std::string_view kFolderCaption = "保存先フォルダ";
constexpr std::string_view kHolidayCaption = "休日リスト作成";
constexpr std::string_view kHolidayPrompt = "作成する年：";
constexpr std::string_view kBadYear = "年は 1 から 9999 までの数で指定してください";
constexpr std::string_view kCannotCreate = " を作成できません";
constexpr std::string_view kCannotNote = "スクリプトのフォルダを読めないので更新しません";
constexpr std::string_view kCannotRestore = "元に戻せなかったファイルがあります:";
constexpr int kMaxYear = 9999;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

TValue Text(const std::string& s) { return StrValue(s); }

// A text inside double quotes by the comma-text rules (inner quotes doubled).
std::string Quoted(std::string_view s)
{
    // Going byte by byte is enough here: the second byte of a Shift-JIS character is 0x40 or
    // higher, so it cannot be mistaken for a quote (0x22). The text a"b becomes "a""b".
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

int CurrentYear() { return platform::DecodeDate(platform::Now()).year; }

// The save dialog's default extension: that of the filter's mask ("*.tbl"), added to a
// chosen name that has none.
std::string WithDefaultExt(const std::string& path, const std::string& filter)
{
    // Only the file name is searched for a dot, so one in a folder name does not count as an
    // extension.
    const std::string name = FileNameOf(path);
    for (size_t i = 0; i < name.size(); i += platform::MbCharLen(name, i))
        if (name[i] == '.') return path;
    // The last mask in the filter decides. With a filter ending in "*.tbl", mask + 1 skips the
    // asterisk and C:\out\a becomes C:\out\a.tbl. A filter without a mask leaves the path
    // unchanged.
    const size_t mask = filter.rfind("*.");
    return mask == std::string::npos ? path : path + filter.substr(mask + 1);
}

} // namespace

// ---- Texts and paths

std::string FileNameOf(std::string_view path)
{
    size_t cut = 0;
    // The walk goes by whole characters because the second byte of a Shift-JIS character can be
    // 0x5C, the code of the backslash. A bytewise search would cut such a name in the middle.
    for (size_t i = 0; i < path.size(); i += platform::MbCharLen(path, i))
        if (IsSeparator(path[i])) cut = i + 1;
    return std::string(path.substr(cut));
}

std::string FolderOfPath(std::string_view path)
{
    return std::string(path.substr(0, path.size() - FileNameOf(path).size()));
}

std::string ListingLine(TListingKind kind, std::string_view path, std::string_view caption)
{
    const char* separator = kind == TListingKind::SaveAll ? "\t: " : "\t:";
    return FileNameOf(path) + separator + std::string(caption);
}

std::string MakeCfgText(const TStringList& listing, bool withHolidays, std::string_view holidayText)
{
    // Sorting works on a copy and leaves the caller's listing in the order the tables were saved.
    // Each line starts with its file name, so that leads the order.
    TStringList lines = listing;
    lines.Sort();
    std::string out = SJ(kCfgHeading) + std::string(kCrLf);
    for (const std::string& line : lines.Items()) out += line + std::string(kCrLf);
    // The extra line break puts a blank line between the listing and the holidays.
    if (withHolidays) out += std::string(kCrLf) + std::string(holidayText);
    return out;
}

std::string MakeHolidayText(THolidays& holidays, int year)
{
    std::string body;
    for (int month = 1; month <= 12; ++month) {
        const int days = platform::DaysInMonth(year, month);
        for (int day = 1; day <= days; ++day) {
            // The lookup works through the date held by the shared holidays object, which is why
            // it is not const. After the call that date stands at 31 December of the year and is
            // not put back.
            holidays.SetDate(platform::EncodeDate(year, month, day));
            if (holidays.HolidayCount() == 0) continue;
            char head[16];
            std::snprintf(head, sizeof head, "%2d/%2d:", month, day);
            body += head;
            // Several holidays on one day share a line, their names joined without a separator.
            for (int k = 0; k < holidays.HolidayCount(); ++k)
                if (const THolidayData* h = holidays.GetHoliday(k)) body += h->Name;
            body += kCrLf;
        }
    }
    // An empty result, without title or section line, tells ShowHolidayText that the year has no
    // holidays.
    if (body.empty()) return {};
    char title[32];
    std::snprintf(title, sizeof title, ";%d", year);
    return title + SJ("年祝日データ") + std::string(kCrLf) + "[HOL]" + std::string(kCrLf) + body;
}

std::optional<int> ParseYear(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // The length is checked after trimming and before the conversion, so at most four digits are
    // added up and the int cannot overflow. "0007" gives 7, while "0000" is refused by the range
    // check below.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int year = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        year = year * 10 + (c - '0');
    }
    if (year < 1 || year > kMaxYear) return std::nullopt;
    return year;
}

std::string SafeFileName(std::string_view name)
{
    std::string out;
    for (size_t i = 0; i < name.size();) {
        const size_t n = platform::MbCharLen(name, i);
        const unsigned char b = static_cast<unsigned char>(name[i]);
        // Only single-byte characters are tested, so a double-byte character whose second byte
        // equals a backslash is copied whole.
        if (n == 1 && (IsSeparator(name[i]) || b < 0x20 || b == 0x7F || b == ':')) out += '_';
        else out.append(name.substr(i, n));
        i += n;
    }
    // Each pass turns one dot into an underscore, so the loop ends. "..." becomes "_.." and then
    // "__.", which leaves no parent-folder step in the name.
    for (size_t at = out.find(".."); at != std::string::npos; at = out.find("..")) out.replace(at, 2, "_.");
    if (out.empty() || out == ".") out = "_";
    return out;
}

// The name passes through SafeFileName, so it cannot add a folder level: C:\out with a/b.tbl gives
// C:\out\a_b.tbl. An added separator follows the folder's own style, a slash if the folder
// contains one and otherwise a backslash.
std::string JoinInFolder(std::string_view folder, std::string_view name)
{
    std::string out(folder);
    if (!out.empty() && !IsSeparator(out.back())) out += out.find('/') != std::string::npos ? '/' : '\\';
    return out + SafeFileName(name);
}

TOverwriteAsk::TAnswer TOverwriteAsk::Ask(const std::string& path)
{
    // Once "All" has been answered, this object asks no more. Each batch therefore makes its own
    // TOverwriteAsk, and the answer does not carry over to the next batch.
    if (all_ || !platform::FileExists(path)) return TAnswer::Write;
    using namespace platform;
    const std::string text = path + SJ(kExistsText) + std::string(kCrLf) + SJ(kOverwriteText);
    switch (UI().MessageDlg(text, DlgType::Confirmation, DlgButton::Yes | DlgButton::No | DlgButton::Cancel | DlgButton::All,
                            SJ("確認"))) {
    case DlgResult::Yes: return TAnswer::Write;
    case DlgResult::No: return TAnswer::No;
    case DlgResult::All: all_ = true; return TAnswer::Write;
    default: return TAnswer::Cancel;
    }
}

// ---- Construction

TSaveExport::TSaveExport(TMainCore& main) : main_(main) {}

// A table's text as the table view renders it; the dialog then proposes its file name.
std::string TSaveExport::Render(int index)
{
    std::string text;
    main_.Conversion().RenderTable(index, text);
    return text;
}

// Failure is thrown, not returned, so a batch ends at the first table that cannot be written.
// Files written before it stay.
void TSaveExport::WriteTableFile(const std::string& path, const std::string& text)
{
    if (platform::WriteFileAtomic(path, text)) return;
    throw platform::EFileError(SJ("ファイル ") + path + SJ(kCannotCreate) + std::string(kCrLf) + std::strerror(errno));
}

bool TSaveExport::ChooseFolder(std::string& folder)
{
    // The remembered folder is the dialog's starting point and is replaced only when the dialog is
    // accepted.
    folder = main_.SaveFolder();
    if (!platform::UI().FolderDialog(SJ(kFolderCaption), folder)) return false;
    main_.SetSaveFolder(folder);
    return true;
}

void TSaveExport::ShowCurrentTableAgain()
{
    // Rendering the tables of a batch moves the proposed file name and the time label on to other
    // tables; both are set back to the current tab here. A negative index means no tab, and both
    // become empty.
    const int current = main_.Conversion().CurrentTab();
    saveFileName_ = current >= 0 ? main_.Tables.GetFileName(current) : std::string();
    main_.View().SetTimeLabel(current >= 0 ? main_.Tables.GetItemText(current, static_cast<int>(TItemText::Caption))
                                           : std::string());
}

void TSaveExport::SaveTableExecute()
{
    std::string path;
    if (!platform::UI().SaveDialog("", main_.SaveFilter(), main_.SaveFolder(), saveFileName_, path)) return;
    path = WithDefaultExt(path, main_.SaveFilter());
    TStringList lines;
    // What is saved is the content of the text view, not the table itself, so a listing shown
    // there can be saved too. saveFileName_ is then empty and the dialog proposes no name.
    lines.SetText(main_.View().MemoText());
    WriteTableFile(path, lines.GetText());
    main_.SetSaveFolder(FolderOfPath(path));
}

void TSaveExport::SaveAllExecute()
{
    TStringList listing;
    for (int i = 0; i < main_.Tables.Count(); ++i) {
        const std::string text = Render(i);
        std::string path;
        if (!platform::UI().SaveDialog("", main_.SaveFilter(), main_.SaveFolder(), saveFileName_, path)) {
            // Cancelling one dialog ends the whole batch: tables already saved stay on disk, but
            // no listing is made of them.
            ShowCurrentTableAgain();
            return;
        }
        path = WithDefaultExt(path, main_.SaveFilter());
        listing.Add(ListingLine(TListingKind::SaveAll, path, main_.Tables.GetItemText(i, static_cast<int>(TItemText::Caption))));
        WriteTableFile(path, text);
        // Remembered per table, so the next dialog opens in the folder just used.
        main_.SetSaveFolder(FolderOfPath(path));
    }
    // This has to come before MakeCfgText, which clears saveFileName_ when it shows a listing. In
    // the other order the listing would get the current table's file name.
    ShowCurrentTableAgain();
    MakeCfgText(listing);
}

void TSaveExport::AutoSaveBtnClick()
{
    std::string folder = main_.SaveFolder();
    // The folder dialog comes up when its menu item is checked or no folder is remembered yet;
    // otherwise the batch goes straight to the remembered folder.
    if (main_.Checked(TCmd::P_SaveDlg) || folder.empty())
        if (!ChooseFolder(folder)) return;
    TStringList listing;
    TOverwriteAsk ask;
    const bool nameToPis = main_.Settings().NameToPis;
    for (int i = 0; i < main_.Tables.Count(); ++i) {
        const std::string text = Render(i);
        // Render has to run first, since it makes saveFileName_ the name of this table.
        std::string path = JoinInFolder(folder, saveFileName_);
        switch (ask.Ask(path)) {
        case TOverwriteAsk::TAnswer::Write: break;
        case TOverwriteAsk::TAnswer::No:
            // "No" offers another name for this table alone. Cancelling that dialog continues the
            // for loop, so the table is neither written nor listed, while "Cancel" in the question
            // ends the batch.
            if (!platform::UI().SaveDialog("", main_.SaveFilter(), folder, FileNameOf(path), path)) continue;
            path = WithDefaultExt(path, main_.SaveFilter());
            break;
        case TOverwriteAsk::TAnswer::Cancel: ShowCurrentTableAgain(); return;
        }
        listing.Add(ListingLine(TListingKind::AutoSave, path, main_.Tables.GetItemCaption(i, nameToPis)));
        WriteTableFile(path, text);
    }
    ShowCurrentTableAgain();
    MakeCfgText(listing);
}

void TSaveExport::P_SaveAsClick(TCmd item)
{
    // Both marks are derived from the one item, so they behave like radio items. They must be set
    // before AutoSaveBtnClick, which reads P_SaveDlg to decide whether to ask for a folder.
    main_.SetChecked(TCmd::P_SaveDlg, item == TCmd::P_SaveDlg);
    main_.SetChecked(TCmd::P_SaveAs, item == TCmd::P_SaveAs);
    AutoSaveBtnClick();
}

void TSaveExport::SavePopupPopup()
{
    const std::string& folder = main_.SaveFolder();
    main_.View().SetCommandCaption(TCmd::P_SaveAs, folder.empty() ? SJ(kNoFolder) : folder);
}

void TSaveExport::OpenExplorerExecute()
{
    if (!main_.SaveFolder().empty()) main_.View().OpenSaveFolder(main_.SaveFolder());
}

void TSaveExport::MakeCfgText(const TStringList& listing)
{
    // Without the CFG1 mark, or with nothing saved, the text view keeps what it shows.
    if (!main_.Checked(TCmd::CFG1) || listing.Empty()) return;
    const bool withHolidays = !main_.Settings().NoCfgHoliday;
    const std::string holidays = withHolidays ? MakeHolidayText(main_.Holidays, CurrentYear()) : std::string();
    // The qualifier is needed: inside the class the plain name finds this member function, not the
    // free function that builds the text.
    main_.View().SetMemoText(mainwin::MakeCfgText(listing, withHolidays, holidays));
    saveFileName_.clear(); // the text view holds a listing now, not a table
}

void TSaveExport::ShowHolidayText(int year)
{
    const std::string text = MakeHolidayText(main_.Holidays, year);
    main_.View().SetMemoText(text);
    saveFileName_.clear();
    // Set before UpdateCommands, which collects the value through FillState.
    holidayList_ = text.empty() ? 0 : 1;
    main_.UpdateCommands();
}

void TSaveExport::MakeYearHoliday(int tag)
{
    if (tag == 0) {
        ShowHolidayText(CurrentYear());
        return;
    }
    // Tag 0 takes the current year and tag 1 asks for one; other tags do nothing.
    if (tag != 1) return;
    std::string value = std::to_string(CurrentYear());
    if (!platform::UI().InputQuery(SJ(kHolidayCaption), SJ(kHolidayPrompt), value)) return;
    const std::optional<int> year = ParseYear(value);
    if (!year) {
        platform::UI().ShowMessage(SJ(kBadYear));
        return;
    }
    ShowHolidayText(*year);
}

// ---- Export

bool TSaveExport::ExportTables(const std::string& folder, const std::string& entry, TStringList& listing)
{
    TOverwriteAsk ask;
    // MzExportTable differs from the other entry in two ways: it gets the site index as an
    // additional first argument, and its title uses the caption chosen by NameToPis.
    const bool byNode = entry == "MzExportTable";
    const bool nameToPis = main_.Settings().NameToPis;
    TTimeTable& t = main_.Tables;
    for (int i = 0; i < t.Count(); ++i) {
        const std::string path = JoinInFolder(folder, t.GetFileName(i));
        // The question is asked before the call because the script gets the path and no file is
        // written here.
        const TOverwriteAsk::TAnswer answer = ask.Ask(path);
        if (answer == TOverwriteAsk::TAnswer::Cancel) return false;
        if (answer == TOverwriteAsk::TAnswer::No) continue;
        const std::string caption = t.GetItemText(i, static_cast<int>(TItemText::Caption));
        // The caption is quoted so that a comma inside it does not split the field: caption A,B
        // with key K1 gives "A,B",K1.
        const std::string title = Quoted(byNode ? t.GetItemCaption(i, nameToPis) : caption) + "," + t.GetItemKey(i);
        std::vector<TValue> args;
        if (byNode) args.push_back(IntValue(main_.ScriptCall.SiteIndex));
        for (TValue v : {IntValue(i), Text(path), Text(title), Text(t.GetBodyText(i))}) args.push_back(v);
        const std::string result = main_.CallEntry(entry, args);
        // Both tests are needed: a run that was stopped does not count as exported, whatever text
        // it returned. False makes the caller drop the listing, whereas an exception leaves the
        // lines added so far for the caller to use.
        if (result != "0" || !main_.LastRunEnded()) return false;
        listing.Add(ListingLine(TListingKind::Export, path, caption));
    }
    return true;
}

void TSaveExport::ExportActionExecute(const std::string& scriptName)
{
    if (!main_.ScriptCall.SelectScript(scriptName)) return;
    std::string info;
    main_.ScriptCall.GetVarString("SITEINFO", info);
    TStringCSV fields;
    fields.SetCommaText(info);
    int32_t flags = 0;
    try {
        // The second field of SITEINFO decides about the listing, which is made only for 0. A
        // missing or non-numeric field counts as 0.
        flags = fields.Count() > 1 ? fields.GetInt(1) : 0;
    } catch (const std::exception&) {
        flags = 0;
    }
    std::string folder;
    // The folder is chosen before the busy scope begins, so cancelling leaves without touching the
    // busy state.
    if (!ChooseFolder(folder)) return;
    TBusyScope busy(main_);
    main_.SetScriptVariables();
    TStringList listing;
    bool whole = false;
    try {
        whole = ExportTables(folder, "MzExportData", listing);
    } catch (const std::exception&) {
        platform::UI().ShowMessage(SJ(kExportFailed));
        whole = true; // the listing of what was exported is still made
    }
    if (whole && flags == 0) MakeCfgText(listing);
}

void TSaveExport::ExportEntryClick(const std::string& scriptName)
{
    // The submenu entries, one per script, go by the state of ExportAction.
    if (main_.RefuseWhileRunning() || !main_.States()[Index(TCmd::ExportAction)].Enabled) return;
    ExportActionExecute(scriptName);
    main_.UpdateCommands();
}

void TSaveExport::Export1Click()
{
    if (!main_.Tables.HasItems()) return;
    const TNodeInfo* node = main_.UrlData.CurrentNode;
    if (!node) return;
    std::string folder;
    if (!ChooseFolder(folder)) return;
    TBusyScope busy(main_);
    main_.SetScriptVariables();
    // The node's script has to be current before ExportTables runs, which passes its SiteIndex and
    // calls its entry function.
    if (!main_.Browser().SelectNodeScript(node)) return;
    TStringList listing;
    bool whole = false;
    try {
        whole = ExportTables(folder, "MzExportTable", listing);
    } catch (const std::exception&) {
        platform::UI().ShowMessage(SJ(kExportFailed));
        whole = true;
    }
    if (whole) MakeCfgText(listing);
    // The current node is read again instead of reusing the pointer from above, since it may have
    // changed while the scripts ran. For a folder of saved files the list is rebuilt to include
    // new files.
    if (main_.UrlData.CurrentNode && main_.UrlData.CurrentNode->Kind == nodeinfo::kKindSavedFiles)
        main_.Browser().ListSavedFiles();
}

// ---- Script update

void TSaveExport::RunUpdates(const std::vector<int>& scripts)
{
    TScriptCall& host = main_.ScriptCall;
    TScriptUpdateStager stager(host.GetString(TStringSelector::LibsFolder));
    // The folder's state must be noted before the first script runs, because Changes is asked
    // afterwards what became different. If that fails, no script is started.
    if (!stager.Note()) {
        platform::UI().ShowMessage(SJ(kCannotNote));
        return;
    }
    bool restart = false;
    std::vector<std::string> errors;
    // The libs folder is writable to the scripts for these calls only.
    struct TUpdateRun {
        TScriptCall& host;
        explicit TUpdateRun(TScriptCall& h) : host(h) { host.SetUpdateRun(true); }
        ~TUpdateRun() { host.SetUpdateRun(false); }
        TUpdateRun(const TUpdateRun&) = delete;
        TUpdateRun& operator=(const TUpdateRun&) = delete;
    };
    {
        // The inner block ends the update run before the changes are collected and the user is
        // asked.
        const TUpdateRun updating(host);
        for (int index : scripts) {
            // A negative index means the script that is already current, as UpdateActionExecute
            // passes it.
            if (index >= 0) host.SetCurrentIndex(index);
            main_.SetScriptVariables();
            try {
                // An empty text and three empty values.
                if (main_.CallEntry("MzAutoUpdate", {StrValue(""), TValue(), TValue(), TValue()}) == "-1")
                    restart = true;
            } catch (const std::exception& e) {
                // A failing script does not stop the others. Its message is kept until the files
                // are settled, so no message box comes before that.
                errors.push_back(e.what());
            }
        }
    }
    const std::vector<TUpdateEntry> entries = stager.Changes(host);
    std::vector<bool> confirmed;
    if (!entries.empty()) confirmed = main_.View().ConfirmScriptUpdate(entries);
    std::vector<std::string> failed;
    // Settle runs even without entries; confirmed is then empty as well.
    const int kept = stager.Settle(entries, confirmed, &failed);
    if (!failed.empty()) {
        std::string text = SJ(kCannotRestore);
        for (const std::string& name : failed) text += std::string(kCrLf) + name;
        platform::UI().ShowMessage(text);
    }
    for (const std::string& e : errors) TMainCore::ShowError(platform::Exception(e));
    // "-1" asks for a restart to load what the update installed; when every file it
    // touched was put back there is nothing new to load.
    if (restart && (entries.empty() || kept > 0)) {
        platform::UI().ShowMessage(SJ(kRestart));
        // The callers still hold their TBusyScope here, so the close is posted and comes after the
        // current event.
        main_.View().PostClose();
    }
}

void TSaveExport::UpdateActionExecute()
{
    main_.View().ClearInfoPage(kInfoRawText);
    main_.View().ClearInfoPage(kInfoOutput);
    TBusyScope busy(main_);
    const TNodeInfo* node = main_.UrlData.CurrentNode;
    // SelectNodeScript makes the node's script current, which is why the -1 below is enough to
    // name it.
    if (!node || !main_.Browser().SelectNodeScript(node)) return;
    RunUpdates({-1});
}

void TSaveExport::AllUpdateExecute()
{
    main_.View().ClearInfoPage(kInfoRawText);
    main_.View().ClearInfoPage(kInfoOutput);
    TBusyScope busy(main_);
    TScriptCall& host = main_.ScriptCall;
    std::vector<int> scripts;
    const int count = host.GetInt(TIntSelector::ScriptCount);
    for (int i = 0; i < count; ++i) {
        // FunctionExists looks at the current script, so the scan moves the current index along.
        // RunUpdates therefore sets it again for each script collected.
        host.SetCurrentIndex(i);
        if (host.FunctionExists("MzAutoUpdate")) scripts.push_back(i);
    }
    if (!scripts.empty()) RunUpdates(scripts);
}

void TSaveExport::FillState(TMainState& state) const
{
    state.HolidayList = holidayList_;
}

} // namespace mainwin
