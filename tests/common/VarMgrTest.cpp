// Record nodes: adding, finding by owner, removing, clearing.
#include "common/VarMgr.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A fresh node carries its owner and is zero elsewhere. After that Count has to follow Items
// through AddItem and ClearItems, so both are checked on each side.
TEST(ArrayNodes, NewNodeIsEmpty)
{
    TArrayNodes store;
    int owner = 0;
    PArrayNode n = store.AddNode(&owner);
    EXPECT_EQ(n->Owner, &owner);
    EXPECT_EQ(n->IsRecord, 0);
    EXPECT_EQ(n->IsNumber, 0);
    EXPECT_EQ(n->Cursor, 0);
    EXPECT_EQ(n->Count, 0);
    EXPECT_TRUE(n->Items.empty());
    n->AddItem("a", "b");
    n->AddItem("c", "d");
    EXPECT_EQ(n->Count, 2);
    EXPECT_EQ(n->Items[1].Name, "c");
    // AddItem takes just the name and the value, so Id stays 0.
    EXPECT_EQ(n->Items[1].Id, 0);
    n->ClearItems();
    EXPECT_EQ(n->Count, 0);
    EXPECT_TRUE(n->Items.empty());
}

// The store holds a1, b1, a2 in the order added. A null second argument starts the search at the
// front, a node starts it just behind that node, and null comes back when no further node has the
// owner.
TEST(ArrayNodes, FindNextWalksOneOwnersNodes)
{
    TArrayNodes store;
    int a = 0, b = 0;
    PArrayNode a1 = store.AddNode(&a);
    PArrayNode b1 = store.AddNode(&b);
    PArrayNode a2 = store.AddNode(&a);
    EXPECT_EQ(store.FindNext(&a, nullptr), a1);
    EXPECT_EQ(store.FindNext(&a, a1), a2);
    EXPECT_EQ(store.FindNext(&a, a2), nullptr);
    EXPECT_EQ(store.FindNext(&b, nullptr), b1);
    EXPECT_EQ(store.FindNext(&b, a1), b1); // "after" may belong to another owner
    EXPECT_EQ(store.FindNext(&b, b1), nullptr);
}

TEST(ArrayNodes, RemoveNodeAndOwner)
{
    TArrayNodes store;
    int a = 0, b = 0, c = 0;
    PArrayNode a1 = store.AddNode(&a);
    PArrayNode b1 = store.AddNode(&b);
    PArrayNode a2 = store.AddNode(&a);
    PArrayNode b2 = store.AddNode(&b);

    store.RemoveNode(a1);
    EXPECT_EQ(store.Count(), 3);
    EXPECT_EQ(store.FindNext(&a, a1), nullptr); // a removed node is not in the store
    EXPECT_EQ(store.FindNext(&a, nullptr), a2);

    // This node lives on the stack and was never added, so removing it, like removing null, must
    // leave the three nodes alone.
    TArrayNode stranger;
    store.RemoveNode(&stranger);
    store.RemoveNode(nullptr);
    EXPECT_EQ(store.Count(), 3);

    store.RemoveByOwner(&c); // no node: no change
    EXPECT_EQ(store.Count(), 3);
    store.RemoveByOwner(&a);
    // The store held b1, a2, b2. Taking a2 from the middle must keep the other two in order, and
    // the place past the end gives null.
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Get(0), b1);
    EXPECT_EQ(store.Get(1), b2);
    EXPECT_EQ(store.Get(2), nullptr);

    // A null owner matches every node, so both nodes of b go.
    store.RemoveByOwner(nullptr);
    EXPECT_EQ(store.Count(), 0);
    store.AddNode(&a)->AddItem("x", "y");
    store.Clear();
    EXPECT_EQ(store.Count(), 0);
}

} // namespace

TEST(ArrayNodes, IndexOfFollowsRemovalsWhateverWasAskedBefore)
{
    TArrayNodes store;
    int a = 0;
    std::vector<PArrayNode> nodes;
    for (int i = 0; i < 6; ++i) nodes.push_back(store.AddNode(&a));
    // Asked in order, backwards and at random, every place is right.
    for (int i : {0, 1, 2, 5, 4, 3, 0, 5, 2}) EXPECT_EQ(store.IndexOf(nodes[i]), i);
    EXPECT_EQ(store.IndexOf(nullptr), -1);

    store.IndexOf(nodes[4]); // remembered place 4, then the store shifts under it
    store.RemoveNode(nodes[1]);
    EXPECT_EQ(store.IndexOf(nodes[1]), -1);
    // With place 1 gone, nodes 2 to 5 each move down by one (node 5 is now at 4), while node 0
    // stays.
    for (int i : {5, 4, 3, 2, 0}) EXPECT_EQ(store.IndexOf(nodes[i]), i > 1 ? i - 1 : i);
    EXPECT_EQ(store.FindNext(&a, nodes[4]), nodes[5]);
    EXPECT_EQ(store.FindNext(&a, nodes[1]), nullptr);

    store.IndexOf(nodes[5]); // the last place, then the store shrinks below it
    store.RemoveByOwner(&a);
    // Place 5 no longer exists here, so a remembered place has to be checked against the present
    // size before it is used.
    EXPECT_EQ(store.IndexOf(nodes[5]), -1);
    EXPECT_EQ(store.FindNext(&a, nullptr), nullptr);
}
