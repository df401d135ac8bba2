// Conversion: the conversion run, dropped files and the table view.
#include "app/Conversion.h"

#include "app/MainCore.h"
#include "common/StrLibs.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/UIServices.h"
#include "timetable/TimeConv.h"
#include "timetable/TimeTable.h"

#include <algorithm>

namespace mainwin {

using platform::SJ;

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kFailed = "データの取得・変換に失敗しました";
constexpr std::string_view kNoTableHead = "「";
constexpr std::string_view kNoTableTail = "」から時刻表が得られませんでした";
constexpr std::string_view kUnreadDaysHead = "（曜日が読めません: ";
constexpr std::string_view kUnreadDaysTail = "）";
constexpr std::string_view kSizeUnit = " ﾊﾞｲﾄ";
constexpr std::string_view kMergeEntryHead = "← ";
constexpr std::string_view kMergeEntryTail = " を結合";
// Places an arrival station moves with the Left or Right key; Up and Down move it by one.
constexpr int kStationJump = 5;

// The value is built as an integer 0 or 1 and then only its type tag is changed.
TValue BoolArg(bool b)
{
    TValue v = IntValue(b ? 1 : 0);
    v.VType = TValueKind::Bool;
    return v;
}

// The text split at CR LF, without the empty piece after the last one.
std::vector<std::string> SplitLines(const std::string& text)
{
    // Blank lines inside the text are kept: "a", CR LF, CR LF, "b", CR LF gives "a", "" and "b".
    // The position in the result is the number handed to DeleteMark later, so dropping a blank
    // line would shift the ones after it. A lone CR or LF does not split.
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(kCrLf, at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + kCrLf.size();
    }
    return out;
}

// The names of a comma list ending in a comma ("a,b,"); commas are never trail bytes.
std::vector<std::string> SplitNames(const std::string& text)
{
    // The position of a name is also its number in the station list, which N_EnterClick uses to
    // turn checked rows back into names. The closing comma gives no extra empty name.
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string ItemText(TTimeTable& t, int i, TItemText kind) { return t.GetItemText(i, static_cast<int>(kind)); }

// The items of a run whose script gave no timetable, with what each script returned and
// the day texts in it that named no day.
struct TNoTable {
    std::string Label;
    std::string Result;
    std::vector<std::string> UnreadDays;
};

// "（曜日が読めません: "a"、"b"）", or nothing without such texts.
std::string UnreadDaysNote(const std::vector<std::string>& days)
{
    if (days.empty()) return {};
    std::string note = SJ(kUnreadDaysHead);
    for (size_t i = 0; i < days.size(); ++i) {
        if (i > 0) note += SJ("、");
        note += '"' + days[i] + '"';
    }
    return note + SJ(kUnreadDaysTail);
}

// The status bar names every such item; the information window gives one line per
// item, each followed by what its script returned.
void ShowNoTables(TMainView& view, const std::vector<TNoTable>& items)
{
    // With nothing to report, the status bar and the information window stay as the run left them.
    if (items.empty()) return;
    std::string labels, info;
    for (const TNoTable& t : items) {
        if (!labels.empty()) labels += SJ("、");
        labels += t.Label;
        info += SJ(kNoTableHead) + t.Label + SJ(kNoTableTail) + UnreadDaysNote(t.UnreadDays) + std::string(kCrLf);
        if (!t.Result.empty()) info += t.Result + std::string(kCrLf);
    }
    view.SetStatus(kPanelText, SJ(kNoTableHead) + labels + SJ(kNoTableTail));
    view.SetInfoOutput(info);
}

} // namespace

TConversion::TConversion(TMainCore& main) : main_(main) {}

// ---- The run

TRunEnd TConversion::N_ConvClick(TConvSender sender)
{
    main_.View().ClearInfoPage(kInfoRawText);
    main_.View().ClearInfoPage(kInfoOutput);
    return ConvertSelected(sender, main_.Checked(TCmd::CacheEnable));
}

// Makes the tables anew without the cache, whatever the CacheEnable switch says.
TRunEnd TConversion::N_Conv2Click()
{
    main_.View().ClearInfoPage(kInfoRawText);
    return ConvertSelected(TConvSender::MakeTable, false);
}

TRunEnd TConversion::TimeMemoDragDrop(bool fromItemList)
{
    if (!fromItemList) return TRunEnd::Nothing;
    // TextView is not MakeTable, so items dropped on the memo are added to the tables already
    // there.
    return N_ConvClick(TConvSender::TextView);
}

// Runs the selected items in turn: a link item opens a node in the tree, a timetable item runs its
// site's script and reads the returned text into the table set. A stop, a breakpoint, a missing
// script, an empty result or an exception ends the whole run; the result tells which.
TRunEnd TConversion::ConvertSelected(TConvSender sender, bool useCache)
{
    TMainView& view = main_.View();
    TSiteBrowser& browser = main_.Browser();
    const std::vector<TListRow>& rows = browser.Rows();
    std::vector<int> selected;
    // The view's row numbers are checked against the browser's list, since they index it directly
    // below.
    for (int r : view.SelectedRows())
        if (r >= 0 && r < static_cast<int>(rows.size())) selected.push_back(r);
    if (selected.empty()) return TRunEnd::Nothing;
    const TListRow& first = rows[static_cast<size_t>(selected.front())];
    // Only the first selected row decides this. Under a node of kind 3 a row without an item is
    // opened as a file and the run ends there; under other nodes such rows are left out when the
    // items are copied.
    if (!first.Item) {
        const TNodeInfo* node = main_.UrlData.CurrentNode;
        if (node && node->Kind == 3) {
            view.OpenFile(first.URL);
            return TRunEnd::Nothing;
        }
    }
    // Tested before any flag, table or view is touched, so a refused call leaves the run in
    // progress undisturbed.
    if (main_.RefuseWhileRunning()) return TRunEnd::Refused;
    // Copies of the items: the run's scripts may change the list and the database.
    std::vector<TDataInfo> items;
    for (int r : selected)
        if (const auto& item = rows[static_cast<size_t>(r)].Item) items.push_back(*item);

    TBusyScope busy(main_);
    struct TRunScope {
        TMainCore& main;
        explicit TRunScope(TMainCore& m) : main(m)
        {
            main.ConversionRun = true;
            main.View().HoldListPaint(true);
        }
        // Runs on each return below and on an exception, so neither the flag nor the held painting
        // outlasts the run.
        ~TRunScope()
        {
            main.ConversionRun = false;
            main.View().HoldListPaint(false);
        }
    } runScope(main_);

    TTimeTable& tables = main_.Tables;
    // Only this sender empties the set; the others add to it. The tabs go at the same time because
    // their indexes refer to the tables being cleared.
    if (sender == TConvSender::MakeTable) {
        tables.Clear();
        tabs_.clear();
        current_ = -1;
        view.SetTabs(tabs_, current_);
        view.SetNoteEntries({});
        view.SetTimeLabel("");
        view.ClearInfoPage(kInfoRawText);
    }
    tables.MapionPrefix = main_.Settings().Mapion;
    tables.MapfanPrefix = main_.Settings().Mapfan;
    view.SetMemoText("");
    int32_t linkNodeId = 0; // the node is found again at the end: the tree may be rebuilt meanwhile
    std::vector<TNoTable> noTables;
    main_.SetScriptVariables();

    for (const TDataInfo& item : items) {
        // Lets the error path and DropReadTables tell whether this item's text was already added
        // to the kept sources.
        const int sourcesBefore = tables.Sources.Count();
        try {
            view.AppendMemoLine(main_.UrlData.ItemLabel(item) + SJ("→") + item.URL);
            view.SetStatus(kPanelText, item.URL);
            if (item.Kind == static_cast<int32_t>(datadefs::ItemKind::Links)) {
                // Each opened link item overwrites the id, so after several of them the last one
                // is selected at the end.
                if (TTreeNode* child = OpenLinkItem(item, useCache); child && child->Data())
                    linkNodeId = child->Data()->Id;
                if (main_.ScriptCall.GetState() == TRunState::rsStopped) return TRunEnd::Stopped;
            } else if (item.Kind == static_cast<int32_t>(datadefs::ItemKind::Timetable)) {
                // Looked up by id for each item, since the scripts of earlier items may have
                // changed the nodes. An item whose node is gone is skipped and the run goes on.
                const TNodeInfo* node = main_.UrlData.Nodes().FindById(item.NodeId);
                if (!node) continue;
                if (!browser.SelectNodeScript(node)) return TRunEnd::NoScript;
                // A copy, as the script called next may change the node it came from.
                const std::string nodeUrl = node->URL;
                const std::string result = main_.CallEntry(
                    "MzConvMain", {IntValue(main_.ScriptCall.SiteIndex), StrValue(nodeUrl), StrValue(item.URL),
                                   BoolArg(useCache), IntValue(item.Param), StrValue(item.ParamText)});
                // The state is looked at before the result: after a break or a stop, an empty text
                // does not mean that the script found no timetable.
                const TRunState state = main_.ScriptCall.GetState();
                if (state == TRunState::rsBreak) {
                    if (OnBreakpoint) OnBreakpoint(main_.ScriptCall);
                    return TRunEnd::Break;
                }
                if (state == TRunState::rsStopped) return TRunEnd::Stopped;
                // An empty result ends the run at once, and the remaining items are not converted.
                // A text that yields no table, below, is only noted and the run continues.
                if (result.empty()) {
                    noTables.push_back({main_.UrlData.ItemLabel(item), {}, {}});
                    ShowNoTables(view, noTables);
                    return TRunEnd::Empty;
                }
                view.SetInfoOutput(result);
                // Taken after the merging of the item before, so the tables from this index on are
                // the ones this text adds.
                const int tablesBefore = tables.Count();
                const int read = tables.AddSource(result);
                const TReadReport& report = tables.LastRead();
                if (read == 0) {
                    noTables.push_back({main_.UrlData.ItemLabel(item), result, {}});
                } else if (report.TablesOnDays == 0) {
                    // Tables without a departure on any day are no timetable: this text's
                    // new tables and its kept source go, so a rebuild does not bring them back.
                    DropReadTables(tablesBefore, sourcesBefore);
                    noTables.push_back({main_.UrlData.ItemLabel(item), result, report.UnreadDays});
                }
                // Must follow the dropping above: merging reorders and removes tables, after which
                // tablesBefore no longer marks where this item's tables begin.
                if (main_.Settings().AutoMerge) main_.Merging().AutoMergeNewTables();
            }
        } catch (const std::exception& e) {
            // The tables made before stay; only this item's text leaves the kept sources.
            if (tables.Sources.Count() > sourcesBefore) tables.Sources.Delete(tables.Sources.Count() - 1);
            platform::UI().MessageDlg(SJ(kFailed) + std::string(kCrLf) + e.what(), platform::DlgType::Error,
                                      platform::DlgButton::OK);
            RebuildTableTabs();
            return TRunEnd::Failed;
        }
    }
    if (linkNodeId != 0)
        if (TTreeNode* node = TNodeList::FindTreeNode(&view.Tree().Items(), linkNodeId)) browser.SelectTreeNode(node);
    // Needed even after merging item by item, since a merge can change a table's key and so its
    // place. It comes before the tabs are built because they follow the set's order.
    main_.Merging().SortTables();
    RebuildTableTabs();
    // Comes last, so that it replaces the status text and the script output left by the items.
    ShowNoTables(view, noTables);
    return TRunEnd::Normal;
}

// Relies on the new tables still standing at the end of the set, so it has to run before any sort
// or merge. With 4 tables before and 6 now, places 4 and 5 are removed.
void TConversion::DropReadTables(int tablesBefore, int sourcesBefore)
{
    TTimeTable& tables = main_.Tables;
    std::vector<int> added;
    for (int i = tablesBefore; i < tables.Count(); ++i) added.push_back(i);
    tables.RemoveItems(added);
    if (tables.Sources.Count() > sourcesBefore) tables.Sources.Delete(tables.Sources.Count() - 1);
}

// Gives null when the item's node is not in the tree. The child is returned even if its script was
// stopped while expanding, so the caller has to look at the script state itself.
TTreeNode* TConversion::OpenLinkItem(const TDataInfo& item, bool useCache)
{
    TNodeList& nodes = main_.UrlData.Nodes();
    TTreeNode* parent = TNodeList::FindTreeNode(&main_.View().Tree().Items(), item.NodeId);
    if (!parent) return nullptr;
    TTreeNode* child = nodes.AddChildNode(parent, item);
    main_.Browser().ExpandNodeLinks(child, useCache);
    return child;
}

// Adds the files' tables to the present ones, without applying the merge rules. One bad file does
// not hold up the rest: an unusable path is passed over silently, a failed conversion is shown,
// and the loop goes on.
void TConversion::DropFiles(const std::vector<std::string>& paths)
{
    if (main_.RefuseWhileRunning()) return;
    platform::BusyCursor hourglass;
    main_.View().SetTimeLabel("");
    for (const std::string& path : paths) {
        // The limit is compared with the length in bytes, and a path of exactly kMaxDropPath bytes
        // is still taken.
        if (path.size() > kMaxDropPath || !platform::FileExists(path)) continue;
        TStringList lines;
        if (!lines.LoadFromFile(path)) continue;
        try {
            main_.Tables.AddSource(lines.GetText());
        } catch (const std::exception& e) {
            TMainCore::ShowError(e);
        }
    }
    RebuildTableTabs();
}

// ---- Tabs and rendering

void TConversion::ClearTableView()
{
    TMainView& view = main_.View();
    view.SetNoteEntries({});
    view.SetTimeLabel("");
    noteCount_ = 0;
}

// For use after the set itself has changed: the old selection means nothing then, so the first tab
// is chosen, or -1 without tables. RefreshTableTabs is the variant that tries to keep the
// selection.
void TConversion::RebuildTableTabs()
{
    ClearTableView();
    tabs_.clear();
    for (int i = 0; i < main_.Tables.Count(); ++i) tabs_.push_back(ItemText(main_.Tables, i, TItemText::Heading));
    current_ = tabs_.empty() ? -1 : 0;
    main_.View().SetTabs(tabs_, current_);
    // Called without tables as well, to empty the memo, the lists and the command hints.
    TabControl1Change();
}

void TConversion::RefreshTableTabs()
{
    TabControl1Change();
    // A rebuild of the model by the render may change the set of tables.
    tabs_.resize(static_cast<size_t>(main_.Tables.Count()));
    for (int i = 0; i < main_.Tables.Count(); ++i)
        tabs_[static_cast<size_t>(i)] = ItemText(main_.Tables, i, TItemText::Heading);
    // The selected table may be gone after a rebuild; then the first tab is taken.
    if (current_ >= static_cast<int>(tabs_.size())) current_ = tabs_.empty() ? -1 : 0;
    main_.View().SetTabs(tabs_, current_);
}

// Entry for a tab chosen by the user. An index without a tab is ignored and leaves the present one
// shown.
void TConversion::TabControl1Change(int index)
{
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    current_ = index;
    TabControl1Change();
}

void TConversion::ShowSize(const std::string& text)
{
    // The size is in bytes, so a double-byte character counts as two.
    main_.View().SetStatus(kPanelSize, FormatThousands(static_cast<int32_t>(text.size())) + SJ(kSizeUnit));
}

void TConversion::TabControl1Change()
{
    platform::BusyCursor hourglass;
    TMainView& view = main_.View();
    TTimeTable& tables = main_.Tables;
    std::string text;
    // Comes first, because it sets the options and may rebuild the model that the legend, the
    // station names and the map address below are read from.
    RenderTable(current_, text);
    view.SetMemoText(text);
    ShowSize(text);
    const bool any = current_ >= 0 && !tabs_.empty();
    std::vector<std::string> notes, stations;
    if (any) {
        notes = SplitLines(tables.GetLegendText(current_));
        stations = SplitNames(tables.GetArriveStations(current_));
    }
    noteCount_ = static_cast<int>(notes.size());
    stationCount_ = static_cast<int>(stations.size());
    view.SetNoteEntries(notes);
    view.SetStationEntries(stations);
    view.SetArriveTabVisible(!stations.empty());
    const std::string caption = any ? tabs_[static_cast<size_t>(current_)] : std::string();
    view.SetCommandHint(TCmd::SaveTable, any ? caption + SJ("を保存する") : std::string());
    view.SetCommandHint(TCmd::CopyData, any ? caption + SJ("をクリップボードにコピー") : std::string());
    mapUrl_ = any ? tables.GetMapUrl(current_) : std::string();
    // Kept as a flag for FillState, which reports it as the state of the map command. An address
    // that fails the test also gives no hint.
    mapOk_ = any && IsHttpUrl(mapUrl_);
    view.SetCommandHint(TCmd::ShowMap, mapOk_ ? mapUrl_ : std::string());
    BuildMergePopup();
    // Comes after the counts and the map flag are set, so that the commands are judged by the tab
    // now shown.
    main_.UpdateCommands();
}

void TConversion::RenderTable(int index, std::string& text)
{
    // Without a selected table, text stays empty and the set's options are left as they were.
    if (index < 0) return;
    TTimeTable& tables = main_.Tables;
    const TInitParam& settings = main_.Settings();
    // Read again at each rendering, so a changed viewer configuration takes effect the next time a
    // table is shown.
    if (!settings.VelmCfg.empty() && platform::FileExists(settings.VelmCfg))
        tables.ViewerConfig.LoadFromFile(settings.VelmCfg);
    tables.AddLocalMark = main_.Checked(TCmd::MarkLocal);
    tables.ReverseMarkOrder = main_.Checked(TCmd::MarkRevers);
    tables.OmitNoMark = main_.Checked(TCmd::MarkNoTag);
    tables.UseAbbreviations = main_.Checked(TCmd::MarkSymbol);
    tables.NoAbbrInLegend = main_.Checked(TCmd::MarkNoSym);
    tables.RebuildAbbreviations = main_.Checked(TCmd::MarkForce);
    // Unlike the mark options above, this one calls for a rebuild of the model, so it is compared
    // first and the rebuild is done only when the setting has changed. The flag is set beforehand
    // so that the rebuild already works with it.
    if (tables.UseStationList != settings.AutoStation) {
        tables.UseStationList = settings.AutoStation;
        tables.Rebuild();
    }
    // The save dialog proposes the rendered table's file name.
    main_.Saving().TableShown(tables.GetFileName(index));
    text = main_.Checked(TCmd::N_Debug) ? tables.GetDumpText(index) : tables.GetOutputText(index);
    main_.View().SetTimeLabel(ItemText(tables, index, TItemText::Caption));
}

void TConversion::EraseBtnClick()
{
    main_.Tables.Clear();
    RebuildTableTabs();
}

void TConversion::N49Click()
{
    try {
        main_.Tables.Rebuild();
    } catch (...) {
        RebuildTableTabs();
        throw;
    }
    RebuildTableTabs();
}

void TConversion::CopyDataExecute() { platform::UI().SetClipboardText(main_.View().MemoText()); }

void TConversion::ShowMapExecute()
{
    if (current_ < 0) return;
    const std::string url = main_.Tables.GetMapUrl(current_);
    // The address is fetched again instead of using mapUrl_, and nothing is opened unless
    // IsWebAddress accepts it.
    if (IsWebAddress(url)) main_.View().OpenURL(url);
}

void TConversion::SwitchToggled(TCmd id)
{
    switch (id) {
    case TCmd::MarkLocal:
    case TCmd::MarkRevers:
    case TCmd::MarkNoTag:
    case TCmd::MarkSymbol:
    case TCmd::MarkNoSym:
    case TCmd::MarkForce:
    case TCmd::ExchgAction:
    case TCmd::ArriveAction:
        // These switches can alter the tab captions or the set of tables, so all tabs are
        // refreshed with the selection kept. The debug switch below changes only the text of the
        // shown table.
        if (main_.Tables.HasItems()) RefreshTableTabs();
        break;
    case TCmd::N_Debug: TabControl1Change(); break;
    default: break;
    }
}

// ---- The HTTP information window's pages

void TConversion::NArivalClick(TCmd item)
{
    const TCmd pages[] = {TCmd::DbgHTML, TCmd::DbgConv, TCmd::N9, TCmd::N11};
    if (std::find(std::begin(pages), std::end(pages), item) == std::end(pages)) return;
    for (TCmd p : pages) main_.SetChecked(p, p == item);
    const TCommandInfo& info = Command(item);
    infoPage_ = info.Tag;
    main_.View().SetCommandHint(TCmd::DocDebug, SJ(info.Caption) + SJ("を表示"));
    DocDebugClick();
}

void TConversion::DocDebugClick() { main_.View().ShowInfoPage(infoPage_); }

// ---- Legend marks

void TConversion::DelNoteClick()
{
    if (current_ < 0) return;
    const std::vector<int> checked = main_.View().CheckedNotes();
    // Goes from the last checked mark to the first, so a deletion does not shift the numbers still
    // to come. With marks 1 and 3 checked, 3 goes first; the other way round, the old mark 4 would
    // stand at 3 by then.
    for (auto k = checked.rbegin(); k != checked.rend(); ++k) main_.Tables.DeleteMark(current_, *k);
    TabControl1Change();
}

void TConversion::DoDelCheckClick()
{
    if (current_ < 0) return;
    const std::vector<int> checked = main_.View().CheckedNotes();
    // Backward for the same reason as in DelNoteClick: the view's numbers were read once, before
    // the first deletion.
    for (auto k = checked.rbegin(); k != checked.rend(); ++k) main_.Tables.DeleteMarkAndTimes(current_, *k);
    TabControl1Change();
}

void TConversion::NoteCompactClick()
{
    if (current_ < 0) return;
    main_.Tables.DropUnusedMarks(current_);
    TabControl1Change();
}

// ---- Arrival stations

void TConversion::N_EnterClick()
{
    if (current_ < 0) return;
    TMainView& view = main_.View();
    const int selected = view.SelectedStation();
    const std::vector<std::string> names = SplitNames(main_.Tables.GetArriveStations(current_));
    for (int k : view.CheckedStations()) {
        // The numbers come from the view while the names are read anew from the model, so a number
        // without a name is skipped.
        if (k < 0 || k >= static_cast<int>(names.size())) continue;
        const std::string& name = names[static_cast<size_t>(k)];
        if (main_.Tables.FindStationList(name) < 0) main_.Tables.StationList.Add(name);
    }
    view.SelectStation(selected);
}

void TConversion::N_DeleteClick()
{
    if (current_ < 0) return;
    const std::vector<int> checked = main_.View().CheckedStations();
    // Last to first, so that the remaining numbers still point at the stations that were checked.
    for (auto k = checked.rbegin(); k != checked.rend(); ++k) main_.Tables.DeleteArrival(current_, *k);
    TabControl1Change();
}

// The wanted place may lie outside the list: station 2 moved by -5 asks for place -3. The row
// selected afterwards is the one MoveArrival reports, not the one asked for.
void TConversion::MoveStation(int step)
{
    const int selected = main_.View().SelectedStation();
    if (current_ < 0 || selected < 0) return;
    const int landed = main_.Tables.MoveArrival(current_, selected, selected + step);
    TabControl1Change();
    // Comes after the redraw, which fills the station list anew.
    main_.View().SelectStation(landed);
}

// Serves both move commands, told apart by their Tag: 0 moves the station up and 1 moves it down,
// while another value does nothing.
void TConversion::N_DownClick(int tag)
{
    if (tag == 0) MoveStation(-1);
    else if (tag == 1) MoveStation(1);
}

// True means that the key was used up, even when the station could go no further. The keys act
// only with Ctrl alone held and a station selected.
bool TConversion::StationListKeyDown(TArrowKey key, bool ctrlOnly)
{
    if (!ctrlOnly || main_.View().SelectedStation() < 0) return false;
    switch (key) {
    case TArrowKey::Up: MoveStation(-1); break;
    case TArrowKey::Down: MoveStation(1); break;
    case TArrowKey::Left: MoveStation(-kStationJump); break;
    case TArrowKey::Right: MoveStation(kStationJump); break;
    }
    return true;
}

// ---- Merge by hand

void TConversion::BuildMergePopup()
{
    mergeEntries_.clear();
    TTimeTable& tables = main_.Tables;
    if (current_ >= 0 && current_ < tables.Count()) {
        const std::string& station = tables.ItemAt(current_).Station;
        for (int i = 0; i < tables.Count(); ++i) {
            if (i == current_ || tables.ItemAt(i).Station != station) continue;
            TMergeEntry e;
            e.Caption = SJ(kMergeEntryHead) + ItemText(tables, i, TItemText::Heading) + SJ(kMergeEntryTail);
            e.Tag = i;
            const int held = static_cast<int>(mergeEntries_.size());
            // Starts a new column once kMergeColumnRows - 1 entries are held, and after every
            // kMergeColumnRows more. If that constant were 10, the breaks would fall at 9, 19 and
            // 29 held entries, so the first column is one entry shorter.
            e.NewColumn = held >= kMergeColumnRows - 1 && (held - (kMergeColumnRows - 1)) % kMergeColumnRows == 0;
            mergeEntries_.push_back(std::move(e));
        }
    }
    main_.View().SetMergeEntries(mergeEntries_);
    main_.View().SetTabPopup(tabs_.size() >= 2);
}

void TConversion::MergePopupClick(int tag)
{
    // Kept aside because RebuildTableTabs sets current_ back to the first tab.
    const int c = current_;
    const int j = tag;
    // The tag was made when the popup was built, so it is checked against the present set; a table
    // cannot be merged with itself.
    if (c < 0 || j < 0 || j >= main_.Tables.Count() || j == c) return;
    try {
        main_.Tables.Merge(c, j);
    } catch (...) {
        RebuildTableTabs();
        throw;
    }
    RebuildTableTabs();
    // The merged table leaves the set, so a target behind it moves up by one: merging 1 into 3
    // leaves the result at 2, while merging 3 into 1 leaves it at 1. The upper bound keeps the
    // index on an existing tab.
    current_ = std::min(j < c ? c - 1 : c, static_cast<int>(tabs_.size()) - 1);
    main_.View().SetTabs(tabs_, current_);
    TabControl1Change();
}

// ---- Commands

bool TConversion::Execute(TCmd id)
{
    switch (id) {
    case TCmd::MakeTable: N_ConvClick(TConvSender::MakeTable); return true;
    case TCmd::N_AddConv: N_ConvClick(TConvSender::AddConv); return true;
    case TCmd::N_Conv2: N_Conv2Click(); return true;
    case TCmd::CopyData: CopyDataExecute(); return true;
    case TCmd::ShowMap: ShowMapExecute(); return true;
    case TCmd::EraseBtn: EraseBtnClick(); return true;
    case TCmd::N49: N49Click(); return true;
    case TCmd::DbgHTML:
    case TCmd::DbgConv:
    case TCmd::N9:
    case TCmd::N11: NArivalClick(id); return true;
    case TCmd::DocDebug: DocDebugClick(); return true;
    case TCmd::DelNote: DelNoteClick(); return true;
    case TCmd::DoDelCheck: DoDelCheckClick(); return true;
    case TCmd::NoteCompact: NoteCompactClick(); return true;
    case TCmd::N_Enter: N_EnterClick(); return true;
    case TCmd::N_Delete: N_DeleteClick(); return true;
    case TCmd::N_Up:
    case TCmd::N_Down: N_DownClick(Command(id).Tag); return true;
    default: return false;
    }
}

void TConversion::FillState(TMainState& s) const
{
    const TMainView& view = main_.View();
    s.Tabs = static_cast<int>(tabs_.size());
    s.MapURL = mapOk_;
    s.NoteEntries = noteCount_;
    // The view is asked for its checks only when the shown table has entries, so checks left from
    // an earlier table cannot enable a command.
    s.NotesChecked = noteCount_ > 0 && !view.CheckedNotes().empty();
    s.StationEntries = stationCount_;
    s.StationsChecked = stationCount_ > 0 && !view.CheckedStations().empty();
    s.StationSelected = stationCount_ > 0 ? view.SelectedStation() : -1;
}

} // namespace mainwin
