// VarMgr: record nodes and their store.
#include "common/VarMgr.h"

#include <algorithm>

// Empties the items only: owner, flags, Cursor and NameBase stay as they were.
void TArrayNode::ClearItems()
{
    Items.clear();
    Count = 0;
}

void TArrayNode::AddItem(std::string name, TRefText value)
{
    Items.push_back(TArrayItem{0, std::move(name), std::move(value)});
    Count = static_cast<int32_t>(Items.size());
}

// The store keeps ownership. Nodes are allocated singly, so the pointer survives additions to the
// store and ends with the node's removal.
PArrayNode TArrayNodes::Get(int index) const
{
    if (index < 0 || index >= Count()) return nullptr;
    return nodes_[static_cast<size_t>(index)].get();
}

int TArrayNodes::IndexOf(PArrayNode node) const
{
    if (!node) return -1;
    // hint_ is only a guess: removals don't adjust it, so the bound and the pointer are checked
    // before it counts. Walking forward hits here without a full scan.
    for (size_t i = hint_; i < nodes_.size() && i <= hint_ + 1; ++i)
        if (nodes_[i].get() == node) {
            hint_ = i;
            return static_cast<int>(i);
        }
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].get() == node) {
            hint_ = i;
            return static_cast<int>(i);
        }
    return -1;
}

PArrayNode TArrayNodes::AddNode(const void* owner)
{
    auto node = std::make_unique<TArrayNode>();
    node->Owner = owner;
    nodes_.push_back(std::move(node));
    return nodes_.back().get();
}

void TArrayNodes::RemoveNode(PArrayNode node)
{
    const int i = IndexOf(node);
    if (i >= 0) nodes_.erase(nodes_.begin() + i);
}

// A null owner means the whole store, not just the nodes whose Owner is null.
void TArrayNodes::RemoveByOwner(const void* owner)
{
    if (!owner) {
        Clear();
        return;
    }
    std::erase_if(nodes_, [owner](const auto& n) { return n->Owner == owner; });
}

// To walk an owner's nodes, pass null first, then each result. Fetch the next node before removing
// the current one, since a removed node ends the walk.
PArrayNode TArrayNodes::FindNext(const void* owner, PArrayNode after) const
{
    size_t i = 0;
    if (after) {
        const int at = IndexOf(after);
        if (at < 0) return nullptr;
        i = static_cast<size_t>(at) + 1;
    }
    for (; i < nodes_.size(); ++i)
        if (nodes_[i]->Owner == owner) {
            hint_ = i;
            return nodes_[i].get();
        }
    return nullptr;
}
