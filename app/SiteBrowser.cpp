// SiteBrowser: the site tree and the item list over the URL database.
#include "app/SiteBrowser.h"

#include "app/MainCore.h"
#include "common/StrLibs.h"
#include "platform/Text.h"
#include "platform/UIServices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <optional>
#include <unordered_set>

namespace mainwin {

using platform::SJ;

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr char kPathSep = '\\';
constexpr int kLinkIcon = 1, kTimetableIcon = 4; // MakeTable's icon for the selected item's kind
// The headings of the message after attaching, each over the file names of the scripts.
constexpr std::string_view kAttachTimedOut = "時間内にサイトを登録できず中断したスクリプト:";
constexpr std::string_view kAttachNotRun = "時間切れのため実行しなかったスクリプト:";
constexpr std::string_view kAttachStopped = "中断したためサイトを登録していないスクリプト:";

// Holds the tree's repaints and change events back for a scope.
class TTreeUpdate {
public:
    // The constructor and destructor pair the two calls, so EndUpdate also runs on an early
    // return, as in GoFindClick with an empty text, or when an exception leaves the scope.
    explicit TTreeUpdate(TTreeView& tree) : tree_(tree) { tree_.BeginUpdate(); }
    ~TTreeUpdate() { tree_.EndUpdate(); }
    TTreeUpdate(const TTreeUpdate&) = delete;
    TTreeUpdate& operator=(const TTreeUpdate&) = delete;

private:
    TTreeView& tree_;
};

// Built as an integer value and then retagged, so the value holds 1 or 0 while its kind says Bool.
TValue BoolArg(bool b)
{
    TValue v = IntValue(b ? 1 : 0);
    v.VType = TValueKind::Bool;
    return v;
}

// Without blanks and control characters at either end (such bytes are never trail bytes).
std::string TrimBlanks(std::string_view s)
{
    // The bytes are compared as unsigned: with a signed char the bytes from 0x80 up would be
    // negative and double-byte text would be cut away as blanks. A text of blanks only ends with b
    // equal to e and gives "".
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return std::string(s.substr(b, e - b));
}

// The class library's CompareText: byte values, with the ASCII letters a to z taken
// as A to Z. A double-byte character's trail byte is compared as it is.
int CompareText(std::string_view a, std::string_view b)
{
    // One flag serves both texts, because the loop goes on only while the compared bytes are
    // equal, so both are at the same place in a character. The pairs 83 61 and 83 41 stay
    // different: 61 is a trail byte here and is not folded to 41.
    bool trail = false;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (!trail) {
            if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 'a' + 'A');
            if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 'a' + 'A');
        }
        if (ca != cb) return ca < cb ? -1 : 1;
        trail = !trail && platform::IsMbLead(ca);
    }
    // All shared bytes are equal, so the shorter text comes first: "AB" before "ABC".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Column 0 and every number without a case of its own give the caption, so any column number is
// accepted.
const std::string& ColumnText(const TListRow& row, int column)
{
    switch (column) {
    case 1: return row.URL;
    case 2: return row.TreeName;
    default: return row.Caption;
    }
}

// The lines of a message naming scripts: a heading, then one file name a line.
void AddScriptList(std::string& text, std::string_view heading, const std::vector<std::string>& files)
{
    // An empty list adds nothing, not even its heading. The line break before the heading is
    // needed only when the text already holds something.
    if (files.empty()) return;
    if (!text.empty()) text += kCrLf;
    text += SJ(heading);
    for (const std::string& f : files) text.append(kCrLf).append(2, ' ').append(f);
}

} // namespace

TSiteBrowser::TSiteBrowser(TMainCore& main) : main_(main) {}

// ---- Loading and attaching

void TSiteBrowser::LoadUrlDatabase(const std::string& path)
{
    // main_.Favorites must be filled before this runs: ApplyFavoriteMarks sets the mark of each
    // named item from that list, replacing the mark read from the file, and CollectFavorites then
    // works on the result.
    platform::BusyCursor hourglass;
    main_.UrlData.LoadFromFile(path);
    ApplyFavoriteMarks();
    CollectFavorites();
}

// Works out a node's path once and keeps it by NodeId, so a pass over many items of one node
// builds the text a single time. The cache does not notice renamed or moved nodes, so the passes
// using it clear it before and after. The returned reference points into the cache and must not be
// used after a clear.
const std::string& TSiteBrowser::CachedNodePath(const TDataInfo& item)
{
    auto it = pathCache_.find(item.NodeId);
    if (it == pathCache_.end()) it = pathCache_.emplace(item.NodeId, main_.UrlData.ItemNodePath(item)).first;
    return it->second;
}

std::string TSiteBrowser::FavoriteKey(const TDataInfo& item) { return CachedNodePath(item) + kPathSep + item.Name; }

void TSiteBrowser::ApplyFavoriteMarks()
{
    // Keys compare ignoring the case of letters: as upper-cased texts.
    std::unordered_set<std::string> keys;
    // Folding both sides to upper case turns the comparison into a plain hash lookup for each item
    // instead of a search through the favourites.
    for (const std::string& f : main_.Favorites.Items()) keys.insert(platform::UpperCase(f));
    pathCache_.clear();
    TDataList& db = main_.UrlData;
    std::string key, folded;
    for (int i = 0; i < db.Count(); ++i) {
        TDataInfo& item = db.Item(i);
        // An item without a name is skipped and keeps the mark it has.
        if (item.Name.empty()) continue;
        // Without favourites no path has to be built; clearing the marks is enough.
        if (keys.empty()) {
            item.Mark = 0;
            continue;
        }
        // key and folded are declared outside the loop so that their buffers are reused from item
        // to item.
        key.assign(CachedNodePath(item)).append(1, kPathSep).append(item.Name);
        platform::UpperCaseTo(key, folded);
        // The whole Mark is replaced, not a single bit, so any other value a named item carried is
        // gone afterwards.
        item.Mark = keys.contains(folded) ? datadefs::kMarkFavorite : 0;
    }
    pathCache_.clear();
}

void TSiteBrowser::CollectFavorites()
{
    // The set starts with the favourites already listed and grows with each one added, so two
    // items whose keys differ only in case give one entry.
    std::unordered_set<std::string> keys;
    for (const std::string& f : main_.Favorites.Items()) keys.insert(platform::UpperCase(f));
    pathCache_.clear();
    const TDataList& db = main_.UrlData;
    for (int i = 0; i < db.Count(); ++i) {
        const TDataInfo& item = db.Item(i);
        if ((item.Mark & datadefs::kMarkFavorite) == 0) continue;
        std::string key = FavoriteKey(item);
        // The upper-cased text only decides whether the key is new; the list receives the key in
        // its own spelling.
        if (keys.insert(platform::UpperCase(key)).second) main_.Favorites.Add(std::move(key));
    }
    pathCache_.clear();
    // Sorted once after the loop, as the new keys were added without regard to order.
    main_.Favorites.Sort();
}

// Runs each loaded script's site registration in turn under one shared deadline, then rebuilds the
// tree and reports what went wrong in one message. A script that fails, times out or is stopped
// doesn't undo what the earlier ones registered.
void TSiteBrowser::AttachAllSites()
{
    using Clock = std::chrono::steady_clock;
    // Held in an optional so that it can be ended before the function returns; see the reset
    // below.
    std::optional<TBusyScope> busy(std::in_place, main_);
    TScriptCall& host = main_.ScriptCall;
    Clock::time_point until = Clock::now() + AttachTotalLimit;
    // A Stop pressed from here on, during a run or between two, ends the attaching.
    const int stops = main_.StopCount();
    std::string failures;
    std::vector<std::string> timedOut, notRun, stopped; // file names
    for (int i = 0; i < host.GetInt(TIntSelector::ScriptCount) && !main_.ClosePending(); ++i) {
        try {
            // Makes the script current; the file name, HasBreaks, AttachSites and AttachNote below
            // all refer to the current script.
            host.SelectIndex(i);
            const std::string file = host.GetString(TStringSelector::RelPath);
            // After a Stop the loop still visits the remaining scripts, but only to note their
            // names for the message.
            if (main_.StopCount() != stops) {
                stopped.push_back(file);
                continue;
            }
            const Clock::time_point now = Clock::now();
            // Once the total time is used up the remaining scripts are listed and not started.
            if (now >= until) {
                notRun.push_back(file);
                continue;
            }
            // A script with breakpoints is being debugged: its pauses count no time.
            const bool debugged = host.HasBreaks();
            // A script gets its own limit or what is left of the total, whichever ends first: with
            // 3 seconds left and a longer script limit it gets 3 seconds. A debugged script gets
            // no deadline.
            const TAttachEnd end =
                AttachSites(debugged ? std::nullopt : std::optional(std::min(now + AttachScriptLimit, until)));
            // Moves the shared deadline by the time the debugged run took, so 40 seconds at a
            // breakpoint take nothing from the scripts after it.
            if (debugged) until += Clock::now() - now;
            // The Stop is tested before the result, so a run during which Stop was pressed is
            // listed as stopped however it ended.
            if (main_.StopCount() != stops) stopped.push_back(file);
            else if (end == TAttachEnd::TimedOut) timedOut.push_back(file);
            else if (end == TAttachEnd::TooMany) failures += AttachNote(end) + std::string(kCrLf);
        } catch (const std::exception& e) {
            // One script's failure skips that script only.
            failures += SJ("スクリプト(") + host.GetString(TStringSelector::ScriptName) + SJ(")のサイトを登録できません: ") + e.what() +
                        std::string(kCrLf);
        }
    }
    // Built after the loop whatever happened in it, so the sites that were registered appear even
    // when other scripts failed.
    BuildSiteTree();
    // The message comes once the window is idle again.
    busy.reset();
    if (main_.ClosePending()) return;
    // Each failure ends with a line break. The last one is cut because AddScriptList puts its own
    // break before a heading; keeping both would leave an empty line.
    std::string text = failures.empty() ? std::string() : failures.substr(0, failures.size() - kCrLf.size());
    AddScriptList(text, kAttachTimedOut, timedOut);
    AddScriptList(text, kAttachNotRun, notRun);
    AddScriptList(text, kAttachStopped, stopped);
    if (!text.empty()) platform::UI().ShowMessage(text);
}

// Names the current script, so it must be called before another one is selected. Ends other than
// TooMany and TimedOut give "", which callers take as nothing to report.
std::string TSiteBrowser::AttachNote(TAttachEnd end) const
{
    const std::string name = main_.ScriptCall.GetString(TStringSelector::ScriptName);
    if (end == TAttachEnd::TooMany)
        return SJ("スクリプト(") + name + SJ(")のサイトが多すぎるので ") + std::to_string(kMaxSiteAnswers) +
               SJ(" 件で打ち切りました");
    if (end == TAttachEnd::TimedOut) {
        // Rounded up to whole seconds: a limit of 1500 ms would be shown as 2, never as less than
        // the time given.
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(AttachScriptLimit).count();
        return SJ("スクリプト(") + name + SJ(")のサイトの登録が ") + std::to_string(seconds) +
               SJ(" 秒で終わらないので中断しました");
    }
    return {};
}

// Asks the current script for its sites by calling MzAttachSite with 0, 1, 2 and so on until it
// answers with an empty text. Nodes registered before a timeout or stop remain; removing them is
// left to the caller. Without a value in until the calls have no deadline.
TSiteBrowser::TAttachEnd TSiteBrowser::AttachSites(std::optional<std::chrono::steady_clock::time_point> until)
{
    TScriptCall& host = main_.ScriptCall;
    main_.SetScriptVariables();
    const std::string name = host.GetString(TStringSelector::ScriptName);
    int32_t parent = 0;
    for (int i = 0;; ++i) {
        // The script is called at most kMaxSiteAnswers times, so one that never gives an empty
        // answer can't keep the loop going forever.
        if (i == kMaxSiteAnswers) return TAttachEnd::TooMany;
        const std::string answer = main_.CallEntry("MzAttachSite", {IntValue(i)}, until);
        // The timeout is tested before the general test for an unfinished run, which would
        // otherwise report it as one of the other ends.
        if (main_.LastRunTimedOut()) return TAttachEnd::TimedOut;
        if (!main_.LastRunEnded()) {
            // A run halted by a stop or a break is Stopped. An unfinished run in any other state
            // counts as Ended, so callers keep the sites attached so far.
            const TRunState state = host.GetState();
            return state == TRunState::rsStopped || state == TRunState::rsBreak ? TAttachEnd::Stopped : TAttachEnd::Ended;
        }
        if (answer.empty()) return TAttachEnd::Ended;
        // The first answer is attached with parent 0 and its id becomes the parent of the rest:
        // for the answers A, B, C, both B and C are attached under A.
        const int32_t id = main_.UrlData.Nodes().AttachSite(parent, name, answer, i);
        if (parent == 0) parent = id;
    }
}

void TSiteBrowser::BuildSiteTree()
{
    TTreeView& tree = main_.View().Tree();
    {
        TTreeUpdate update(tree);
        // The current node is let go before the tree nodes are deleted and the records are linked
        // to new ones.
        main_.UrlData.CurrentNode = nullptr;
        tree.Items().DeleteChildren();
        // DeleteChildren has just removed the search node as well. Clearing the pointer makes the
        // next search create a new one.
        searchNode_ = nullptr;
        root_ = tree.Items().AddChild(SJ(kTreeRootCaption), kRootImage, kRootImage, TTreeNode::kNoImage, nullptr);
        main_.UrlData.Nodes().BuildTree(root_);
        tree.Expand(root_);
    }
    // Done after the update scope has closed, so the tree takes the selection with its repaints
    // and events on again.
    SelectTreeNode(root_);
}

// ---- The tree

std::string TSiteBrowser::GetNodePath(const TTreeNode* node)
{
    // Climbs from the node to the top, putting each caption in front: "Page\", then "Site\Page\",
    // then "Root\Site\Page\". The last separator is removed at the end. A null node gives "".
    std::string path;
    for (; node; node = node->Parent()) path = node->Caption() + kPathSep + path;
    if (!path.empty()) path.pop_back();
    return path;
}

void TSiteBrowser::SelectNodeByPath(const std::string& path)
{
    // Display order, descending only where the path goes on below the node.
    struct Visit {
        TTreeNode* node;
        std::string path;
    };
    std::vector<Visit> stack;
    TTreeNode& top = main_.View().Tree().Items();
    // Pushed from last to first, so the stack returns the children in display order and the first
    // of several equal paths wins. When nothing matches, the selection and the list stay as they
    // are.
    for (int i = top.ChildCount() - 1; i >= 0; --i) stack.push_back({top.Child(i), top.Child(i)->Caption()});
    while (!stack.empty()) {
        Visit v = std::move(stack.back());
        stack.pop_back();
        if (v.path == path) {
            SelectTreeNode(v.node);
            return;
        }
        // A node is entered only when its path is a beginning of the wanted one and a separator
        // follows. For "Root\Site2" the node "Root\Site" matches as text, but the next character
        // is "2", so it is passed over.
        if (path.size() <= v.path.size() || path.compare(0, v.path.size(), v.path) != 0 ||
            path[v.path.size()] != kPathSep)
            continue;
        for (int i = v.node->ChildCount() - 1; i >= 0; --i)
            stack.push_back({v.node->Child(i), v.path + kPathSep + v.node->Child(i)->Caption()});
    }
}

void TSiteBrowser::SelectTreeNode(TTreeNode* node)
{
    // The change handler is called directly and does not depend on the tree's own event, so the
    // list is filled again even when the node was already selected.
    main_.View().Tree().Select(node);
    TreeView1Change(node);
}

// Keeps what the commands need to know about the selected node, so that FillState can pass it on
// without looking it up. With isRecord false the node isn't touched and may be null.
void TSiteBrowser::NoteNode(const TNodeInfo* node, bool isRecord)
{
    nodeRecord_ = isRecord;
    nodeURL_ = nodeAttached_ = nodeSavedFiles_ = nodeScript_ = nodeAutoUpdate_ = false;
    if (!isRecord) return;
    nodeURL_ = !node->URL.empty();
    nodeAttached_ = node->Attached != 0;
    nodeSavedFiles_ = node->Kind == nodeinfo::kKindSavedFiles;
    const std::string script = main_.UrlData.Nodes().RootScript(node);
    nodeScript_ = !script.empty();
    // The loaded script is asked for the function only when the node has a script name.
    nodeAutoUpdate_ = nodeScript_ && main_.ScriptCall.FunctionExistsIn(script, "MzAutoUpdate");
}

void TSiteBrowser::TreeView1Change(TTreeNode* node)
{
    if (main_.Closed()) return;
    platform::BusyCursor hourglass;
    TMainView& view = main_.View();
    TDataList& db = main_.UrlData;
    // Everything known about the previous node is dropped first, so a node without a record, or no
    // node at all, leaves no old flags behind.
    NoteNode(nullptr, false);
    // The view is told before rows_ is touched and given the new rows by RowsChanged below. Each
    // change of the whole list in this class is bracketed this way.
    view.RowsChanging();
    rows_.clear();
    pathCache_.clear();
    selectedItems_ = 0;
    if (!node) {
        db.CurrentNode = nullptr;
    } else {
        // The tree's root and the search node carry no record; a null here tells them from the
        // nodes of the database.
        TNodeInfo* record = node->Data();
        // The favourites for the tree's root, the hits for the search node; any other
        // node lists its own items, whatever its icon.
        db.FilterOn = !record && (node == root_ || node == searchNode_);
        // Mode 1 selects the search hits, the same value GoFindClick sets after a search.
        if (db.FilterOn) db.FilterMode = node == root_ ? datadefs::kMarkFavorite : 1;
        db.SetCurrentNode(record);
        if (record) {
            NoteNode(record, true);
            if (nodeSavedFiles_) {
                view.SetCommandCaption(TCmd::Export1, node->Caption() + SJ(" 形式で保存"));
                // A node of saved files shows the files of the save folder, so any rows taken from
                // the database are dropped.
                rows_.clear();
                FillSavedFiles();
            }
            view.SetStatus(kPanelText, record->URL);
        } else {
            view.SetStatus(kPanelText, "");
        }
    }
    pathCache_.clear();
    view.RowsChanged(rows_);
    // Two 32-bit numbers with their separators need at most 26 bytes. With 12 rows out of 340
    // items the text starts "12/ 340 ".
    char counts[64];
    std::snprintf(counts, sizeof counts, "%d/ %d ", static_cast<int>(rows_.size()), db.Count());
    main_.ShowScriptStatus(db.Nodes().RootScript(db.CurrentNode), counts + SJ("項目"));
    main_.UpdateCommands();
}

// ---- The item list

void TSiteBrowser::AddListItem(const TDataInfo& item)
{
    TListRow row;
    row.Caption = item.Name.empty() ? SJ("(未定義)") : item.Name;
    row.ImageIndex = item.ImageIndex;
    row.StateIndex = item.Mark == datadefs::kMarkFavorite ? TListRow::kFavoriteState : TListRow::kNoState;
    row.URL = item.URL;
    row.TreeName = CachedNodePath(item);
    // The row keeps its own copy of the item. It doesn't follow later changes in the database,
    // which is why MarkActionExecute updates both.
    row.Item = item;
    rows_.push_back(std::move(row));
}

// Appends rows and doesn't clear the list or tell the view; the callers do that. The rows have no
// Item, so SelectedItemRows passes over them and the commands on database items leave them alone.
void TSiteBrowser::FillSavedFiles()
{
    TFileList files;
    files.ReadTree(kSavedFilePattern, main_.SaveFolder(), true);
    const std::string nodePath = main_.UrlData.CurrentNodePath();
    for (int i = 0; i < files.Count(); ++i) {
        TListRow row;
        row.Caption = files.GetFileItem(i, 0);
        row.ImageIndex = kSavedFileImage;
        row.URL = files.GetFileItem(i, 1);
        row.TreeName = nodePath;
        rows_.push_back(std::move(row));
    }
}

// Reads the folder again for the list alone; the selected node, its flags and the status text stay
// as they are.
void TSiteBrowser::ListSavedFiles()
{
    main_.View().RowsChanging();
    rows_.clear();
    selectedItems_ = 0;
    FillSavedFiles();
    main_.View().RowsChanged(rows_);
    main_.UpdateCommands();
}

void TSiteBrowser::ClearRows()
{
    main_.View().RowsChanging();
    rows_.clear();
    selectedItems_ = 0;
    main_.View().RowsChanged(rows_);
}

// Gives the selected rows that stand for database items. Numbers outside rows_ are dropped, so
// callers can index with the results without another check.
std::vector<int> TSiteBrowser::SelectedItemRows() const
{
    std::vector<int> out;
    for (int r : main_.View().SelectedRows())
        if (r >= 0 && r < static_cast<int>(rows_.size()) && rows_[static_cast<size_t>(r)].Item) out.push_back(r);
    return out;
}

// The pointer leads into rows_ and is valid only until the rows are changed, sorted or cleared.
const TDataInfo* TSiteBrowser::FirstSelectedItem() const
{
    const std::vector<int> rows = SelectedItemRows();
    return rows.empty() ? nullptr : &*rows_[static_cast<size_t>(rows.front())].Item;
}

void TSiteBrowser::ListView1SelectItem(int row, bool selected)
{
    if (main_.Closed()) return;
    // Counted anew from the whole selection instead of adding or subtracting one, so the count is
    // right however many rows changed; the selected argument isn't needed for it.
    selectedItems_ = static_cast<int>(SelectedItemRows().size());
    if (row >= 0 && row < static_cast<int>(rows_.size()) && rows_[static_cast<size_t>(row)].Item) {
        const TDataInfo& item = *rows_[static_cast<size_t>(row)].Item;
        TMainView& view = main_.View();
        // An item with a parameter is shown as its URL followed by the parameter's text in
        // brackets.
        view.SetStatus(kPanelText, item.Param != 0 ? item.URL + "(" + item.ParamText + ")" : item.URL);
        // Other kinds leave the command's image as it was.
        if (item.Kind == 0 || item.Kind == 1)
            view.SetCommandImage(TCmd::MakeTable, item.Kind == 0 ? kLinkIcon : kTimetableIcon);
        view.SetListHint(main_.UrlData.ItemNodePath(item));
    }
    (void)selected;
    main_.UpdateCommands();
}

int TSiteBrowser::ListView1Compare(const TListRow& a, const TListRow& b, int column, int direction)
{
    // Descending order is the negated result, so equal texts stay equal in both directions, as the
    // stable sort requires.
    const int r = CompareText(ColumnText(a, column), ColumnText(b, column));
    return direction == 1 ? -r : r;
}

void TSiteBrowser::ListView1ColumnClick(int column)
{
    platform::BusyCursor hourglass;
    // The direction flips with every click, also when a different column is clicked.
    sortDirection_ = sortDirection_ == 0 ? 1 : 0;
    TMainView& view = main_.View();
    // Read before the sort, since these are row numbers in the old order.
    const std::vector<int> selected = view.SelectedRows();
    // Row numbers are sorted instead of the rows, which keeps the link between old and new places.
    // The stable sort leaves rows with equal texts in the order they had.
    std::vector<size_t> order(rows_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return ListView1Compare(rows_[a], rows_[b], column, sortDirection_) < 0;
    });
    view.RowsChanging();
    std::vector<TListRow> sorted;
    sorted.reserve(rows_.size());
    // The reverse of order: where each old row went. For the captions C, A, B sorted ascending,
    // order is 1, 2, 0 and placeOf is 2, 0, 1, so a selected C moves from row 0 to row 2.
    std::vector<int> placeOf(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        placeOf[order[i]] = static_cast<int>(i);
        // The rows are moved out, leaving rows_ with emptied entries until it is replaced after
        // the loop; nothing may read it in between.
        sorted.push_back(std::move(rows_[order[i]]));
    }
    rows_ = std::move(sorted);
    view.RowsChanged(rows_);
    std::vector<int> keep;
    for (int r : selected)
        if (r >= 0 && r < static_cast<int>(placeOf.size())) keep.push_back(placeOf[static_cast<size_t>(r)]);
    std::sort(keep.begin(), keep.end());
    view.SelectRows(keep);
}

bool TSiteBrowser::ListView1KeyPress(char key)
{
    // Character 1 is what Ctrl+A sends. Any other key returns false, meaning it was not handled
    // here.
    if (key != 1) return false;
    std::vector<int> all(rows_.size());
    std::iota(all.begin(), all.end(), 0);
    main_.View().SelectRows(all);
    // Counts only the rows with an item, so selecting everything in a list of saved files gives 0.
    selectedItems_ = static_cast<int>(SelectedItemRows().size());
    main_.UpdateCommands();
    return true;
}

void TSiteBrowser::SetListStyle(int n)
{
    // Brings any number into 0 to 3, negative ones too: 5 gives 1, and -1 gives -1, then 3, then
    // 3.
    listStyle_ = ((n % 4) + 4) % 4;
    main_.View().ShowListStyle(listStyle_);
    const TCmd items[] = {TCmd::N_I0, TCmd::N_I1, TCmd::N_I2, TCmd::N_I3};
    for (int i = 0; i < 4; ++i) main_.SetChecked(items[i], i == listStyle_);
    main_.UpdateCommands();
}

// ---- Search

void TSiteBrowser::SetFindHistory(const TStringList& history)
{
    findHistory_ = history.Items();
    main_.View().SetFindHistory(findHistory_);
}

// Returns the search text without blanks at its ends and remembers it. A text already in the
// history, ignoring case, keeps its place; a new one goes to the front and pushes out the oldest
// when the list grows past kMaxFindHistory.
std::string TSiteBrowser::TakeFindText()
{
    std::string text = TrimBlanks(main_.View().FindText());
    if (text.empty()) return text;
    const bool known = std::any_of(findHistory_.begin(), findHistory_.end(),
                                   [&](const std::string& h) { return platform::SameText(h, text); });
    if (!known) {
        findHistory_.insert(findHistory_.begin(), text);
        if (findHistory_.size() > static_cast<size_t>(kMaxFindHistory)) findHistory_.pop_back();
        main_.View().SetFindHistory(findHistory_);
    }
    return text;
}

void TSiteBrowser::GoFindClick()
{
    TTreeView& tree = main_.View().Tree();
    {
        TTreeUpdate update(tree);
        const std::string text = TakeFindText();
        if (text.empty()) return;
        main_.UrlData.Search(text, findType_);
        main_.UrlData.FilterMode = 1;
        // One node serves all searches and only its caption changes; it is created again after the
        // tree has been rebuilt.
        if (!searchNode_)
            searchNode_ = tree.Items().AddChild("", kSearchImage, kSearchImage, TTreeNode::kNoImage, nullptr);
        searchNode_->SetCaption(SJ("【 ") + text + SJ(" 】の検索結果"));
    }
    // Selecting the node fills the list with the hits, also when the node was selected before and
    // only the search is new.
    SelectTreeNode(searchNode_);
}

void TSiteBrowser::N39Click(int tag)
{
    const TCmd items[] = {TCmd::N40, TCmd::N15, TCmd::N39};
    // Exactly the commands whose tag matches are checked, so the three act as one choice. The
    // search then runs at once with the new type.
    for (TCmd id : items) main_.SetChecked(id, Command(id).Tag == tag);
    findType_ = tag;
    GoFindClick();
}

// ---- Refresh

void TSiteBrowser::Refresh1Click()
{
    // Null for the tree's root and the search node, which have nothing to fetch.
    const TNodeInfo* node = main_.UrlData.CurrentNode;
    if (!node) return;
    if (node->Kind == nodeinfo::kKindSavedFiles) {
        // Exporting into a folder of saved files is the saving part's.
        if (main_.States()[Index(TCmd::Export1)].Enabled) main_.Execute(TCmd::Export1);
        return;
    }
    RefreshNode(main_.Checked(TCmd::CacheEnable));
}

// Copies all that hangs below a node, deletes it from the database and returns the copies for
// PutBack. The node itself stays, so it isn't among the copied nodes.
TSiteBrowser::TTakenOut TSiteBrowser::TakeOut(TTreeNode* treeNode)
{
    TTakenOut out;
    TNodeInfo* node = treeNode->Data();
    out.Id = node->Id;
    TNodeList& nodes = main_.UrlData.Nodes();
    // The children of every node are gathered in one pass, which spares a search through all nodes
    // for each step down.
    std::unordered_map<const TNodeInfo*, std::vector<const TNodeInfo*>> children;
    for (int i = 0; i < nodes.Count(); ++i)
        if (const TNodeInfo* n = nodes.Node(i); n->Parent) children[n->Parent].push_back(n);
    // Starts with the node's own id, so its own items are copied too. An id already in the set
    // isn't followed again, which ends the walk even if records repeat or form a loop.
    std::unordered_set<int32_t> ids{node->Id};
    // Breadth first: every parent goes before its children.
    std::vector<const TNodeInfo*> queue{node};
    for (size_t q = 0; q < queue.size(); ++q) {
        auto it = children.find(queue[q]);
        if (it == children.end()) continue;
        for (const TNodeInfo* c : it->second) {
            if (!ids.insert(c->Id).second) continue;
            queue.push_back(c);
            out.Nodes.push_back(*c);
        }
    }
    const TDataList& db = main_.UrlData;
    for (int i = 0; i < db.Count(); ++i)
        if (ids.contains(db.Item(i).NodeId)) out.Items.push_back(db.Item(i));
    // The copies must be complete by now: the pointers in children and queue are of no use once
    // the records are deleted.
    main_.UrlData.CurrentNode = nullptr;
    TTreeUpdate update(main_.View().Tree());
    nodes.DeleteNode(treeNode, false);
    return out;
}

// Undoes a refresh that didn't finish. It leaves the tree view empty, so the caller must follow
// with BuildSiteTree, as RefreshNode does in both places.
void TSiteBrowser::PutBack(const TTakenOut& saved)
{
    TTreeView& tree = main_.View().Tree();
    TTreeUpdate update(tree);
    // No tree node may carry a record while the records change.
    main_.UrlData.CurrentNode = nullptr;
    tree.Items().DeleteChildren();
    root_ = searchNode_ = nullptr;
    TNodeList& nodes = main_.UrlData.Nodes();
    // Looked up again by id, as the script has run since the copy was made and may have added
    // records.
    TNodeInfo* node = nodes.FindById(saved.Id);
    if (!node) return;
    // What the script added below the node goes; what was there comes back.
    TPlainTreeNode holder(nullptr, "", 0, 0, TTreeNode::kNoImage, node);
    nodes.DeleteNode(&holder, false);
    // The nodes are stored with parents before children, and the items come after all nodes, so
    // each finds its owner already there.
    for (const TNodeInfo& n : saved.Nodes) nodes.Add(n);
    for (const TDataInfo& item : saved.Items) main_.UrlData.AddItem(item);
}

// Fetches a node's contents again through its script. The old contents are taken out first and put
// back if the script stops, times out or throws, so a failed refresh loses nothing that was there.
void TSiteBrowser::RefreshNode(bool useCache)
{
    TTreeView& tree = main_.View().Tree();
    TTreeNode* treeNode = tree.Selected();
    if (!treeNode || !treeNode->Data()) return;
    TBusyScope busy(main_);
    TNodeInfo* node = treeNode->Data();
    // Texts are kept rather than pointers: BuildSiteTree deletes every tree node, and the path is
    // what finds the place again.
    const std::string url = node->URL;
    const std::string path = GetNodePath(treeNode);
    const bool siteRoot = node->Kind == nodeinfo::kKindSiteRoot;
    // Called only to note the text in the search history; the result isn't used.
    TakeFindText();
    ClearRows();
    // The script first: when it is not loaded nothing is removed.
    if ((!siteRoot && url.empty()) || !SelectNodeScript(node)) {
        // Fills the list again that ClearRows has just emptied.
        TreeView1Change(treeNode);
        return;
    }
    const TTakenOut saved = TakeOut(treeNode);
    bool ended = false;
    try {
        main_.SetScriptVariables();
        if (siteRoot) {
            const TAttachEnd end = AttachSites(main_.ScriptCall.HasBreaks()
                                                   ? std::nullopt
                                                   : std::optional(std::chrono::steady_clock::now() + AttachScriptLimit));
            // TooMany counts as a finished run, so the sites up to the limit are kept and the
            // message tells of the cut.
            ended = end == TAttachEnd::Ended || end == TAttachEnd::TooMany;
            if (const std::string note = AttachNote(end); !note.empty()) platform::UI().ShowMessage(note);
        } else {
            // The record is still valid here because TakeOut deletes only what lies below it.
            main_.CallEntry("MzGetPageLinks",
                            {IntValue(node->SiteIndex), IntValue(node->Id), StrValue(url), BoolArg(useCache)});
            ended = main_.LastRunEnded();
            // The items fetched are new records, so their favourite marks have to be set from the
            // list again.
            if (ended) ApplyFavoriteMarks();
        }
    } catch (...) {
        // The old contents and the tree are restored before the exception goes on, so whoever
        // catches it finds a usable window.
        PutBack(saved);
        BuildSiteTree();
        SelectNodeByPath(path);
        throw;
    }
    if (!ended) PutBack(saved);
    // PutBack has emptied the tree, and a site root may have got different sites, so both cases
    // need a full rebuild. A page's links that arrived normally only need the list shown again.
    if (siteRoot || !ended) {
        BuildSiteTree();
        SelectNodeByPath(path);
        if (siteRoot) tree.Expand(tree.Selected());
        return;
    }
    TreeView1Change(tree.Selected());
}

// Fetches a node's links without taking the old ones out first, and neither rebuilds the tree nor
// fills the list; that is up to the caller.
void TSiteBrowser::ExpandNodeLinks(TTreeNode* treeNode, bool useCache)
{
    if (!treeNode || !treeNode->Data()) return;
    const TNodeInfo* node = treeNode->Data();
    if (!SelectNodeScript(node)) return;
    platform::BusyCursor hourglass;
    main_.SetScriptVariables();
    main_.CallEntry("MzGetPageLinks",
                    {IntValue(node->SiteIndex), IntValue(node->Id), StrValue(node->URL), BoolArg(useCache)});
    ApplyFavoriteMarks();
}

// Makes the node's script current and loads its site data; it must succeed before MzGetPageLinks
// is called for the node. On failure the user has already been told, so callers just leave.
bool TSiteBrowser::SelectNodeScript(const TNodeInfo* node)
{
    const TNodeList& nodes = main_.UrlData.Nodes();
    const std::string name = nodes.RootScript(node);
    TScriptCall& host = main_.ScriptCall;
    const bool ok = !name.empty() && host.SelectScript(name);
    host.SiteIndex = nodes.GetSiteIndex(node);
    if (!ok) {
        platform::UI().ShowMessage(SJ("スクリプト(") + nodes.RootOf(node).Name + SJ(")が組込まれていません"));
        return false;
    }
    std::string info;
    // Read at every selection, since the tables must match the script that is now current.
    host.GetVarString("SITEINFO", info);
    main_.Tables.SetSiteInfo(info);
    return true;
}

// ---- Addresses and favourites

void TSiteBrowser::OpenIfWeb(const std::string& url)
{
    // An empty address is passed over silently; one that isn't a web address is shown in the
    // status panel and not opened.
    if (url.empty()) return;
    if (IsWebAddress(url)) main_.View().OpenURL(url);
    else main_.View().SetStatus(kPanelText, SJ("http か https のアドレスだけを開きます: ") + url);
}

void TSiteBrowser::OpenPageExecute()
{
    if (const TDataInfo* item = FirstSelectedItem()) OpenIfWeb(item->URL);
}

void TSiteBrowser::OpenSiteClick()
{
    const TTreeNode* t = main_.View().Tree().Selected();
    if (t && t->Data()) OpenIfWeb(t->Data()->URL);
}

void TSiteBrowser::URL1Click()
{
    if (const TDataInfo* item = FirstSelectedItem()) platform::UI().SetClipboardText(item->URL);
}

void TSiteBrowser::MarkActionExecute()
{
    TDataList& db = main_.UrlData;
    // SelectedItemRows returns a list of its own, so changing the rows in the loop doesn't disturb
    // it.
    for (int row : SelectedItemRows()) {
        TListRow& r = rows_[static_cast<size_t>(row)];
        const int index = db.IndexOfItem(*r.Item);
        if (index < 0) continue; // the item is gone since the list was filled
        TDataInfo& item = db.Item(index);
        // Any mark other than the favourite one, such as that of a search hit, becomes a
        // favourite.
        item.Mark = item.Mark == datadefs::kMarkFavorite ? 0 : datadefs::kMarkFavorite;
        r.Item->Mark = item.Mark;
        r.StateIndex = item.Mark == datadefs::kMarkFavorite ? TListRow::kFavoriteState : TListRow::kNoState;
        const std::string key = db.ItemPath(index);
        // Looked up for each item because Add and Delete shift the places. An entry is added only
        // when it isn't there yet, and the sort waits until the loop is over.
        const int known = main_.Favorites.IndexOf(key);
        if (item.Mark == datadefs::kMarkFavorite && known < 0) main_.Favorites.Add(key);
        else if (item.Mark == 0 && known >= 0) main_.Favorites.Delete(known);
        main_.View().RowChanged(row);
    }
    main_.Favorites.Sort();
}

void TSiteBrowser::ClearFavoritExecute()
{
    main_.Favorites.Clear();
    // With the list empty this clears the marks of all named items, and the call below then shows
    // the selected node without them.
    ApplyFavoriteMarks();
    TreeView1Change(main_.View().Tree().Selected());
}

// ---- Deleting, tidying, resetting

void TSiteBrowser::Delete1Click()
{
    TTreeView& tree = main_.View().Tree();
    TTreeNode* t = tree.Selected();
    // Attached nodes can't be deleted here, nor can the root and the search node, which have no
    // record.
    if (!t || !t->Data() || t->Data()->Attached) return;
    const std::string text = t->Caption() + SJ(" 以下のデータは全て消えます！") + std::string(kCrLf) + SJ("ほんとにいい？");
    if (platform::UI().MessageDlg(text, platform::DlgType::Confirmation,
                                  platform::DlgButton::Yes | platform::DlgButton::No) != platform::DlgResult::Yes)
        return;
    {
        TTreeUpdate update(tree);
        main_.UrlData.CurrentNode = nullptr;
        main_.UrlData.Nodes().DeleteNode(t, true);
    }
    // Deleting moves the selection while the change events are held back, so the list is brought
    // up to date by hand.
    TreeView1Change(tree.Selected());
}

void TSiteBrowser::ArrangeActionExecute()
{
    if (!root_) return;
    platform::BusyCursor hourglass;
    TTreeView& tree = main_.View().Tree();
    {
        TTreeUpdate update(tree);
        main_.UrlData.CurrentNode = nullptr;
        // Runs backwards because deleting a child moves the later ones down: after removing child
        // 1, the former child 2 is child 1 and a forward loop would miss it.
        for (int i = root_->ChildCount() - 1; i >= 0; --i) {
            TTreeNode* c = root_->Child(i);
            if (!c->Data()) continue;
            const std::string script = main_.UrlData.Nodes().RootScript(c->Data());
            // Removes the sites whose script is unnamed or no longer loaded, with all that lies
            // below them.
            if (script.empty() || !main_.ScriptCall.ScriptExists(script)) main_.UrlData.Nodes().DeleteNode(c, true);
        }
    }
    TreeView1Change(tree.Selected());
}

void TSiteBrowser::InitDataExecute()
{
    platform::BusyCursor hourglass;
    TTreeView& tree = main_.View().Tree();
    {
        // The tree lets go of every record before the records go.
        TTreeUpdate update(tree);
        main_.UrlData.CurrentNode = nullptr;
        tree.Items().DeleteChildren();
        root_ = searchNode_ = nullptr;
    }
    // The rows go before the items they were copied from, so the list never shows entries of an
    // emptied database.
    ClearRows();
    main_.UrlData.Clear();
    main_.UrlData.Nodes().Clear();
    // Registers the sites of all loaded scripts anew and rebuilds the tree, which also sets root_
    // again.
    AttachAllSites();
}

// Only hands on values kept by NoteNode and the selection handlers, so they are as recent as the
// last change of node or selection.
void TSiteBrowser::FillState(TMainState& s) const
{
    s.SelectedItems = selectedItems_;
    s.NodeRecord = nodeRecord_;
    s.NodeURL = nodeURL_;
    s.NodeAttached = nodeAttached_;
    s.NodeSavedFiles = nodeSavedFiles_;
    s.NodeScript = nodeScript_;
    s.NodeAutoUpdate = nodeAutoUpdate_;
}

} // namespace mainwin
