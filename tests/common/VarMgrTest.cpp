// Record nodes: adding, finding by owner, removing, clearing.
#include "common/VarMgr.h"

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(n->Items[1].Id, 0);
    n->ClearItems();
    EXPECT_EQ(n->Count, 0);
    EXPECT_TRUE(n->Items.empty());
}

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

    TArrayNode stranger;
    store.RemoveNode(&stranger);
    store.RemoveNode(nullptr);
    EXPECT_EQ(store.Count(), 3);

    store.RemoveByOwner(&c); // no node: no change
    EXPECT_EQ(store.Count(), 3);
    store.RemoveByOwner(&a);
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Get(0), b1);
    EXPECT_EQ(store.Get(1), b2);
    EXPECT_EQ(store.Get(2), nullptr);

    store.RemoveByOwner(nullptr);
    EXPECT_EQ(store.Count(), 0);
    store.AddNode(&a)->AddItem("x", "y");
    store.Clear();
    EXPECT_EQ(store.Count(), 0);
}

} // namespace
