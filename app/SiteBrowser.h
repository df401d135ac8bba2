// SiteBrowser: the left half and the upper right of the main window: the site tree
// over the URL database's nodes and the item list of the selected node. Loading the
// database and attaching the scripts' sites, the tree and node paths, the list and
// its four styles and order, the search with its history, refreshing a node through
// the scripts, favourites, opening and copying addresses, deleting, tidying and
// resetting.
#pragma once

#include "app/DataList.h"
#include "app/MainCommands.h"
#include "app/MainView.h"
#include "common/StringList.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mainwin {

class TMainCore;

// The tree's root: the favourites are listed when it is selected.
constexpr std::string_view kTreeRootCaption = "時刻表サイト";
constexpr int kRootImage = 0, kSearchImage = 1, kSavedFileImage = 14;
constexpr int kMaxFindHistory = 10;
// More site answers than this from one script end its attach loop.
constexpr int kMaxSiteAnswers = 10000;
// Attaching is bounded twice: one script's whole attach loop (also a site root's
// refresh) may take kAttachScriptLimit, as a site's attaching is a few answers, then
// its run is stopped; all scripts' attaching together may take kAttachTotalLimit (at
// start-up from the window's first show), then the running script is stopped and the
// scripts still to run are not run. A script with breakpoints is being debugged: no
// bound stops it and its time does not count.
constexpr std::chrono::milliseconds kAttachScriptLimit{10000};
constexpr std::chrono::milliseconds kAttachTotalLimit{60000};
// The saved files a folder-of-saved-files node lists.
constexpr std::string_view kSavedFilePattern = "*.tbl|*.txt|*.cfg";

class TSiteBrowser {
public:
    explicit TSiteBrowser(TMainCore& main);

    // ---- Loading and attaching.
    // Reads the database and applies and collects the favourite marks; the sites are
    // attached apart (AttachAllSites), once the window is shown.
    void LoadUrlDatabase(const std::string& path);
    void ApplyFavoriteMarks();
    void CollectFavorites();
    // Every loaded script attaches its sites under the two bounds, the total one
    // counted from here (at start-up the window has just been shown). A script that
    // fails or is stopped by a bound is skipped; Stop ends the attaching of every
    // script still to run. The tree is built in any case, then one message names the
    // scripts skipped.
    void AttachAllSites();
    // How one script's attach loop ended.
    enum class TAttachEnd { Ended, TooMany, TimedOut, Stopped };
    // The current script's MzAttachSite loop, stopped at `until` when given.
    TAttachEnd AttachSites(std::optional<std::chrono::steady_clock::time_point> until);
    std::chrono::milliseconds AttachScriptLimit = kAttachScriptLimit;
    std::chrono::milliseconds AttachTotalLimit = kAttachTotalLimit;
    void BuildSiteTree();

    // ---- The tree.
    static std::string GetNodePath(const TTreeNode* node);
    void SelectNodeByPath(const std::string& path);
    // Selects a node and shows what it holds.
    void SelectTreeNode(TTreeNode* node);
    void TreeView1Change(TTreeNode* node);
    TTreeNode* TreeRoot() const { return root_; }
    TTreeNode* SearchNode() const { return searchNode_; }

    // ---- The item list.
    void AddListItem(const TDataInfo& item);
    void ListSavedFiles();
    void ListView1SelectItem(int row, bool selected);
    const std::vector<TListRow>& Rows() const { return rows_; }
    void ListView1ColumnClick(int column);
    // CompareText of two rows in a column (0 caption, 1 URL, 2 tree name), negated for
    // the descending direction.
    static int ListView1Compare(const TListRow& a, const TListRow& b, int column, int direction);
    int SortDirection() const { return sortDirection_; }
    // Ctrl+A (character 1) selects every row; true when the key was used.
    bool ListView1KeyPress(char key);
    void SetListStyle(int n);
    int ListStyle() const { return listStyle_; }
    void N_I3Click(int tag) { SetListStyle(tag); }
    void ListBtnClick() { SetListStyle(listStyle_ + 1); }

    // ---- Search.
    std::string TakeFindText();
    void GoFindClick();
    void N39Click(int tag);
    int FindType() const { return findType_; }
    const std::vector<std::string>& FindHistory() const { return findHistory_; }
    void SetFindHistory(const TStringList& history);

    // ---- Refresh.
    void Refresh1Click();
    void AllRefreshExecute() { RefreshNode(false); }
    void RefreshNode(bool useCache);
    void ExpandNodeLinks(TTreeNode* treeNode, bool useCache);
    bool SelectNodeScript(const TNodeInfo* node);

    // ---- Addresses, favourites, deleting, tidying, resetting.
    void OpenPageExecute();
    void OpenSiteClick();
    void URL1Click();
    void MarkActionExecute();
    void ClearFavoritExecute();
    void Delete1Click();
    void ArrangeActionExecute();
    void InitDataExecute();

    // What the enabling rules read of the tree and the list.
    void FillState(TMainState& state) const;

private:
    // A node's subtree and items, taken out before a refresh and put back when the
    // script does not end normally.
    struct TTakenOut {
        int32_t Id = 0;
        std::vector<TNodeInfo> Nodes; // parents before children
        std::vector<TDataInfo> Items;
    };
    TTakenOut TakeOut(TTreeNode* treeNode);
    void PutBack(const TTakenOut& saved);
    // The message for a script's attach loop ended by too many answers or its bound;
    // empty for the other ends.
    std::string AttachNote(TAttachEnd end) const;
    void ClearRows();
    void FillSavedFiles();
    // The selected rows that carry an item, as row indexes.
    std::vector<int> SelectedItemRows() const;
    const TDataInfo* FirstSelectedItem() const;
    void NoteNode(const TNodeInfo* node, bool isRecord);
    void OpenIfWeb(const std::string& url);
    // The item's node path, through pathCache_.
    const std::string& CachedNodePath(const TDataInfo& item);
    std::string FavoriteKey(const TDataInfo& item);

    TMainCore& main_;
    std::vector<TListRow> rows_;
    std::unordered_map<int32_t, std::string> pathCache_; // node paths while a list fills
    TTreeNode* root_ = nullptr;
    TTreeNode* searchNode_ = nullptr;
    std::vector<std::string> findHistory_;
    int listStyle_ = 0;
    int sortDirection_ = 0;
    int findType_ = 0;
    int selectedItems_ = 0;
    // The selected node, as the enabling rules see it.
    bool nodeRecord_ = false, nodeURL_ = false, nodeAttached_ = false, nodeSavedFiles_ = false,
         nodeScript_ = false, nodeAutoUpdate_ = false;
};

} // namespace mainwin
