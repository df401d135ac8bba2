// VarMgr: record nodes and their store.
#include "common/VarMgr.h"

#include <algorithm>

void TArrayNode::ClearItems()
{
    Items.clear();
    Count = 0;
}

void TArrayNode::AddItem(std::string name, std::string value)
{
    Items.push_back(TArrayItem{0, std::move(name), std::move(value)});
    Count = static_cast<int32_t>(Items.size());
}

PArrayNode TArrayNodes::Get(int index) const
{
    if (index < 0 || index >= Count()) return nullptr;
    return nodes_[static_cast<size_t>(index)].get();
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
    auto it = std::find_if(nodes_.begin(), nodes_.end(), [node](const auto& n) { return n.get() == node; });
    if (it != nodes_.end()) nodes_.erase(it);
}

void TArrayNodes::RemoveByOwner(const void* owner)
{
    if (!owner) {
        Clear();
        return;
    }
    std::erase_if(nodes_, [owner](const auto& n) { return n->Owner == owner; });
}

PArrayNode TArrayNodes::FindNext(const void* owner, PArrayNode after) const
{
    size_t i = 0;
    if (after) {
        while (i < nodes_.size() && nodes_[i].get() != after) ++i;
        if (i == nodes_.size()) return nullptr;
        ++i;
    }
    for (; i < nodes_.size(); ++i)
        if (nodes_[i]->Owner == owner) return nodes_[i].get();
    return nullptr;
}
