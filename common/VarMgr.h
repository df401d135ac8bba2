// VarMgr: the store of record nodes behind the script engine's list and record
// variables and the link, source and form lists the HTML library fills for them.
#pragma once

#include "common/RefText.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One (id, name, value) entry of a record node.
struct TArrayItem {
    int32_t Id = 0;     // a field symbol or a number; 0 when unused
    std::string Name;   // link text, ALT text, field name
    TRefText Value;     // URL, source, field value (may share the text it was cut from)
};

// A node keyed by its owner, holding an array of items.
struct TArrayNode {
    const void* Owner = nullptr; // the variable (or other owner) the node belongs to
    uint8_t IsRecord = 0;        // split by a record template (script engine)
    uint8_t IsNumber = 0;        // items carry numbers in Id (script engine)
    int32_t Cursor = 0;          // next item of an iteration (script engine)
    int32_t Count = 0;           // items in use
    int32_t NameBase = -1;       // when not negative, the items hold no names: item i is named i + NameBase
    std::vector<TArrayItem> Items;

    // Count := 0 and no items.
    void ClearItems();
    // Appends (Name, Value) and keeps Count equal to the number of items.
    void AddItem(std::string name, TRefText value);
};
using PArrayNode = TArrayNode*;

// Owns its nodes; clearing or destroying the store frees every node with its items.
class TArrayNodes {
public:
    TArrayNodes() = default;
    TArrayNodes(const TArrayNodes&) = delete;
    TArrayNodes& operator=(const TArrayNodes&) = delete;

    int Count() const { return static_cast<int>(nodes_.size()); }
    // The node at index, nullptr when out of range.
    PArrayNode Get(int index) const;
    // The place of node in the store, -1 when it is not there (or null).
    int IndexOf(PArrayNode node) const;

    PArrayNode AddNode(const void* owner);
    // Frees and removes Node; nothing when it is not in the store.
    void RemoveNode(PArrayNode node);
    // Frees every node keyed by owner; a null owner clears the store.
    void RemoveByOwner(const void* owner);
    // The first node keyed by owner behind after (from the start when after is null);
    // null when none follows or when after is not in the store.
    PArrayNode FindNext(const void* owner, PArrayNode after) const;
    void Clear() { nodes_.clear(); }

private:
    std::vector<std::unique_ptr<TArrayNode>> nodes_;
    // Where the last node was looked up or found: iterations ask for it or for the
    // one behind it next, so those places are tried before the whole store.
    mutable size_t hint_ = 0;
};
