// DataList: the URL database: the node list behind the site tree (TNodeList) and the
// item list that owns it (TDataList), with the database file "Morva5.eki".
//
// File: Shift-JIS text, CR LF line ends, every node line first, then every item line.
// Node line: N<8 hex digits id>,<parent id>,<name>,<icon>,<attached>[,<kind>,<url>]
// (kind and url only for nodes not attached). Item line: "D:" and the nine item fields
// (DataDefs). Lines end with CR LF, LF or a lone CR. A record runs over several lines
// while its double quotes are unbalanced, and stands only when the joined lines read as
// the program writes a record; otherwise its first line is skipped. Every record skipped
// or mended is named in one message, and the next save keeps the old file as ".bak".
#pragma once

#include "app/DataDefs.h"
#include "app/SiteTree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nodeinfo {
constexpr int32_t kKindSiteRoot = -1;   // refreshing asks the script for its sites again
constexpr int32_t kKindSavedFiles = 3;  // a folder of saved files
constexpr int32_t kNoSiteIndex = -1;
constexpr char kIdLetter = 'N';
} // namespace nodeinfo

// One node of the site tree.
struct TNodeInfo {
    int32_t ParentId = 0; // 0 for a top-level node
    int32_t Id = 0;       // 256 or more
    TNodeInfo* Parent = nullptr; // resolved from ParentId; never stored
    std::string Name;
    int32_t ImageIndex = 0;
    int32_t Attached = 0; // 1: made from a script's site answer (kind and URL not stored)
    int32_t Kind = 0;
    int32_t SiteIndex = nodeinfo::kNoSiteIndex; // never stored
    std::string Script;                         // never stored
    std::string URL;
};

class TNodeList {
public:
    using NodeEvent = std::function<void(int32_t id)>;
    NodeEvent OnAdd;    // after a node was added; once with 0 when the list is cleared
    NodeEvent OnDelete; // before a node is removed

    TNodeList() = default;
    TNodeList(const TNodeList&) = delete;
    TNodeList& operator=(const TNodeList&) = delete;

    int Count() const { return static_cast<int>(nodes_.size()); }
    TNodeInfo* Node(int index) const;

    int32_t NewId() const;
    TNodeInfo* FindById(int32_t id) const;
    // The top-level ancestor; for no node an empty record.
    const TNodeInfo& RootOf(const TNodeInfo* node) const;
    std::string RootScript(const TNodeInfo* node) const;
    int32_t GetSiteIndex(const TNodeInfo* node) const;
    // Names from the top-level ancestor down, joined with "\"; empty for an unknown id.
    std::string NodePath(int32_t id) const;

    std::string NodeToLine(int index) const;
    // The node of one node line (missing fields 0 or empty); EConvertError for a bad id.
    static TNodeInfo LineToNode(std::string_view text);
    // The node of one record of the file, never failing: a bad or low id drops it; NUL
    // bytes and text glued behind a quote are mended; what else is not as the program
    // writes it is read as it stands. Each goes to check.
    static TNodeInfo ReadNode(std::string_view text, TRecordCheck& check);
    int AddFromLine(std::string_view text);
    int Add(const TNodeInfo& record);
    TNodeInfo* NewChild(int32_t parentId, const std::string& name);
    TNodeInfo* FindOrAddChild(int32_t parentId, const std::string& name);
    int32_t AttachSite(int32_t parentId, const std::string& scriptName, std::string_view answer, int32_t siteIndex);
    void SortNodes();
    // Removes the carried node's descendants and items, and with deleteSelf the node.
    void DeleteNode(TTreeNode* treeNode, bool deleteSelf);
    void Clear();
    // Every node's Parent from ParentId; a missing parent or a loop makes a top-level node.
    void ResolveParents();

    // The site tree.
    TTreeNode* MakeTreeNode(TTreeNode* parent, TNodeInfo* node) const;
    void BuildTree(TTreeNode* root) const;
    // First tree node, top to bottom (the tree's root included), carrying the id.
    static TTreeNode* FindTreeNode(TTreeNode* tree, int32_t id);
    TTreeNode* AddChildNode(TTreeNode* parent, const TDataInfo& record);

private:
    void Reindex();
    void RemoveNodes(const std::vector<TNodeInfo*>& doomed);

    std::vector<std::unique_ptr<TNodeInfo>> nodes_;
    std::unordered_map<int32_t, TNodeInfo*> byId_; // the first node of each id
    mutable int32_t freeHint_ = datadefs::kFirstNodeId; // every id from 256 below it is taken
};

class TDataList {
public:
    TDataInfo Current;
    bool Modified = false;
    std::string FileName;
    TNodeInfo* CurrentNode = nullptr;
    int32_t FilterMode = 0; // 1 search hits; 2 or more: items whose Mark equals it
    bool FilterOn = false;
    std::function<void(TDataInfo&)> OnItem;

    TDataList();
    TDataList(const TDataList&) = delete;
    TDataList& operator=(const TDataList&) = delete;

    TNodeList& Nodes() { return *nodes_; }
    const TNodeList& Nodes() const { return *nodes_; }
    int Count() const { return static_cast<int>(items_.size()); }
    const TDataInfo& Item(int index) const { return *items_[static_cast<size_t>(index)]; }
    // Mark may be changed in place; NodeId, Name, URL and Kind only through AddItem
    // (or call ItemsChanged after changing them).
    TDataInfo& Item(int index) { return *items_[static_cast<size_t>(index)]; }
    void ItemsChanged() { index_.valid = false; }

    void Clear();
    // Room for that many items in all, such as the lines of a file being read.
    void Reserve(size_t items);
    int AddItem(const TDataInfo& item);
    int AddItem(TDataInfo&& item);
    // The index of the item a copy was taken from: the first of equal node, name, URL,
    // kind and parameters; -1 when none is left.
    int IndexOfItem(const TDataInfo& copy);
    bool SelectNodeItem(int32_t id);
    int AddCurrent(int32_t id);
    void ClearCurrent() { Current = TDataInfo(); }
    void SetField(int number, const TValue& value) { SetDataInfoField(number, value, Current); }
    TValue GetField(int number) const { return GetDataInfoField(number, Current); }
    // 0 all, 1 timetable pages only, 2 pages of links only.
    void Search(std::string_view text, int mode);
    void SetCurrentNode(TNodeInfo* node);
    bool SortItems();

    std::string ItemNodePath(const TDataInfo& item) const { return nodes_->NodePath(item.NodeId); }
    std::string CurrentNodePath() const;
    std::string ItemLabel(const TDataInfo& item) const;
    std::string ItemPath(int index) const;

    void LoadFromFile(std::string_view path);
    bool SaveToFile();

private:
    // Look-up for the duplicate rules: chains of item indexes, ascending, per hash of the
    // node id and the folded URL (every item) or name (kind-0 items). Hits are checked.
    struct ItemIndex {
        static constexpr uint32_t kEnd = UINT32_MAX;
        // Open addressing from hash to the first index of its chain (kEnd: none).
        struct HeadTable {
            struct Entry {
                uint64_t key = 0; // 0: free slot
                uint32_t head = kEnd;
                uint32_t tail = kEnd; // the last index of the chain (URL chains only)
            };
            std::vector<Entry> entries;
            size_t used = 0;
            void Reset(size_t expected);
            Entry* Find(uint64_t hash);
            // The entry of hash, made with kEnd head and tail when new; valid until the
            // next call.
            Entry& Slot(uint64_t hash);
        };
        HeadTable urlHead, nameHead;
        std::vector<uint32_t> urlNext, nameNext;
        std::unordered_map<int32_t, uint32_t> countByNode;
        bool valid = false;
    };
    // The index of every item, with room for room items.
    void RebuildIndex(size_t room = 0);
    void IndexItem(uint32_t index, ItemIndex::HeadTable::Entry& url, uint64_t nameHash);
    void UnlinkName(uint32_t index);
    void LinkName(uint32_t index, uint64_t nameHash);
    void RemoveNodeItems(int32_t id);

    std::unique_ptr<TNodeList> nodes_;
    std::vector<std::unique_ptr<TDataInfo>> items_;
    ItemIndex index_;
    bool keepBackup_ = false; // a record was skipped or mended: the next save keeps the old file as ".bak"
};
