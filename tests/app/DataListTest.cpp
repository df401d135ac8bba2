// URL database: node list, site tree, duplicate rules, search, file reading and writing.
#include "app/DataList.h"

#include "common/StringList.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/TempDir.h"
#include "ReadOnlyFolder.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

using platform::SJ;
using testsupport::FakeUI;
using testsupport::ReadFixture;
using testsupport::TempDir;

namespace {

constexpr double kJan1st2004 = 37987; // 2004/01/01

TDataInfo Item(int32_t node, std::string name, std::string url, int32_t kind = 0, int32_t param = 0)
{
    TDataInfo it;
    it.NodeId = node;
    it.Name = std::move(name);
    it.URL = std::move(url);
    it.Kind = kind;
    it.Param = param;
    return it;
}

TNodeInfo NodeRec(int32_t id, int32_t parent, std::string name)
{
    TNodeInfo n;
    n.Id = id;
    n.ParentId = parent;
    n.Name = std::move(name);
    return n;
}

const TDataInfo* FindByURL(const TDataList& db, std::string_view url, int32_t param = 0)
{
    for (int i = 0; i < db.Count(); ++i)
        if (db.Item(i).URL == url && db.Item(i).Param == param) return &db.Item(i);
    return nullptr;
}

// Names of a tree, depth first, children indented by two blanks.
void Outline(const TPlainTreeNode* t, std::string& out, int depth = 0)
{
    for (int i = 0; i < t->ChildCount(); ++i) {
        const TPlainTreeNode* c = t->Child(i);
        out += std::string(static_cast<size_t>(depth) * 2, ' ') + c->Caption() + "\n";
        Outline(c, out, depth + 1);
    }
}

// ---- Node list

TEST(NodeListTest, NewIdTakesTheSmallestFreeIdFrom256)
{
    TNodeList nodes;
    EXPECT_EQ(nodes.NewId(), 256);
    TNodeInfo* a = nodes.NewChild(0, "a");
    TNodeInfo* b = nodes.NewChild(a->Id, "b");
    TNodeInfo* c = nodes.NewChild(0, "c");
    EXPECT_EQ(a->Id, 256);
    EXPECT_EQ(b->Id, 257);
    EXPECT_EQ(c->Id, 258);
    TPlainTreeNode root;
    nodes.BuildTree(&root);
    nodes.DeleteNode(TNodeList::FindTreeNode(&root, 257), true);
    EXPECT_EQ(nodes.NewId(), 257);
    nodes.Add(NodeRec(257, 0, "again"));
    EXPECT_EQ(nodes.NewId(), 259);
}

TEST(NodeListTest, NodeLinesOfFiveAndSevenFields)
{
    TNodeList nodes;
    nodes.AddFromLine("N00000101,256,Line,4,1");
    const TNodeInfo* n = nodes.Node(0);
    EXPECT_EQ(n->Id, 257);
    EXPECT_EQ(n->ParentId, 256);
    EXPECT_EQ(n->Name, "Line");
    EXPECT_EQ(n->ImageIndex, 4);
    EXPECT_EQ(n->Attached, 1);
    EXPECT_EQ(n->Kind, 0);
    EXPECT_EQ(n->URL, "");
    EXPECT_EQ(n->SiteIndex, -1);
    EXPECT_EQ(nodes.NodeToLine(0), "N00000101,256,Line,4,1");
    nodes.Node(0)->Attached = 0;
    nodes.Node(0)->URL = "http://example.jp/a b";
    EXPECT_EQ(nodes.NodeToLine(0), "N00000101,256,Line,4,0,0,\"http://example.jp/a b\"");
    // Decimal ids and a short line padded with empty fields.
    nodes.AddFromLine("300,N00000101");
    EXPECT_EQ(nodes.Node(1)->Id, 300);
    EXPECT_EQ(nodes.Node(1)->ParentId, 257);
    EXPECT_EQ(nodes.Node(1)->Parent, nodes.Node(0));
    EXPECT_THROW(nodes.AddFromLine("N0000010Z,0,x,0,0"), platform::EConvertError);
}

TEST(NodeListTest, PathsRootsAndSiteIndexes)
{
    TNodeList nodes;
    int32_t site = nodes.AttachSite(0, "rail.pss", "3,Rail,-1,http://example.jp/", 2);
    TNodeInfo* line = nodes.NewChild(site, SJ("表線"));
    TNodeInfo* stop = nodes.NewChild(line->Id, "Stop");
    EXPECT_EQ(nodes.NodePath(stop->Id), SJ("Rail\\表線\\Stop"));
    EXPECT_EQ(nodes.NodePath(999), "");
    EXPECT_EQ(nodes.RootOf(stop).Id, site);
    EXPECT_EQ(nodes.RootOf(nullptr).Id, 0);
    EXPECT_EQ(nodes.RootScript(stop), "rail.pss");
    EXPECT_EQ(nodes.RootScript(nullptr), "");
    EXPECT_EQ(nodes.GetSiteIndex(stop), 2);
    EXPECT_EQ(nodes.GetSiteIndex(nullptr), 0);
    line->SiteIndex = 5;
    EXPECT_EQ(nodes.GetSiteIndex(stop), 5);
    TNodeInfo* loose = nodes.NewChild(0, "loose");
    EXPECT_LT(nodes.GetSiteIndex(loose), 0);
}

TEST(NodeListTest, AttachSiteFindsTheNodeAgainByParentAndName)
{
    TNodeList nodes;
    int adds = 0;
    nodes.OnAdd = [&](int32_t) { ++adds; };
    int32_t id = nodes.AttachSite(0, "a.pss", "1,Site", 0);
    EXPECT_EQ(adds, 1);
    const TNodeInfo* n = nodes.FindById(id);
    EXPECT_EQ(n->Kind, 0);
    EXPECT_EQ(n->URL, "");
    EXPECT_EQ(n->Attached, 1);
    EXPECT_EQ(nodes.AttachSite(0, "b.pss", "7,Site,-1,\"http://example.jp/x y\"", 4), id);
    EXPECT_EQ(adds, 1);
    EXPECT_EQ(n->ImageIndex, 7);
    EXPECT_EQ(n->Kind, -1);
    EXPECT_EQ(n->URL, "http://example.jp/x y");
    EXPECT_EQ(n->Script, "b.pss");
    EXPECT_EQ(n->SiteIndex, 4);
    // Names match byte for byte only.
    EXPECT_NE(nodes.AttachSite(0, "a.pss", "1,site", 1), id);
}

TEST(NodeListTest, ParentsResolvedWhateverTheOrderAndLoopsBecomeTopLevel)
{
    TNodeList nodes;
    nodes.Add(NodeRec(260, 257, "child first"));
    nodes.Add(NodeRec(257, 256, "middle"));
    nodes.Add(NodeRec(256, 0, "top"));
    nodes.Add(NodeRec(262, 263, "loop a"));
    nodes.Add(NodeRec(263, 262, "loop b"));
    nodes.Add(NodeRec(264, 263, "into loop"));
    nodes.Add(NodeRec(265, 265, "self"));
    nodes.Add(NodeRec(266, 999, "orphan"));
    nodes.ResolveParents();
    EXPECT_EQ(nodes.FindById(260)->Parent, nodes.FindById(257));
    EXPECT_EQ(nodes.FindById(257)->Parent, nodes.FindById(256));
    for (int32_t id : {256, 262, 263, 264, 265, 266}) EXPECT_EQ(nodes.FindById(id)->Parent, nullptr) << id;
    EXPECT_EQ(nodes.NodePath(260), "top\\middle\\child first");
    EXPECT_EQ(nodes.NodePath(263), "loop b");
    TPlainTreeNode root;
    nodes.BuildTree(&root);
    std::string outline;
    Outline(&root, outline);
    EXPECT_EQ(outline, "top\n  middle\n    child first\nloop a\nloop b\ninto loop\nself\norphan\n");
}

TEST(NodeListTest, TreeNodesCarryCaptionIconsAndNode)
{
    TNodeList nodes;
    TNodeInfo* a = nodes.NewChild(0, "a");
    a->ImageIndex = 6;
    TPlainTreeNode root;
    nodes.BuildTree(&root);
    ASSERT_EQ(root.ChildCount(), 1);
    const TPlainTreeNode* t = root.Child(0);
    EXPECT_EQ(t->Caption(), "a");
    EXPECT_EQ(t->ImageIndex(), 6);
    EXPECT_EQ(t->SelectedIndex(), 7);
    EXPECT_EQ(t->StateIndex(), TTreeNode::kNoImage);
    EXPECT_EQ(t->Data(), a);
    EXPECT_EQ(TNodeList::FindTreeNode(&root, a->Id), t);
    EXPECT_EQ(TNodeList::FindTreeNode(&root, 999), nullptr);
}

TEST(NodeListTest, AddChildNodeFindsOrMakesTheChild)
{
    TNodeList nodes;
    TNodeInfo* site = nodes.NewChild(0, "site");
    site->ImageIndex = 3;
    TPlainTreeNode root;
    nodes.BuildTree(&root);
    TTreeNode* siteNode = root.Child(0);
    TDataInfo link = Item(site->Id, "Links", "http://example.jp/l");
    TTreeNode* made = nodes.AddChildNode(siteNode, link);
    ASSERT_NE(made, nullptr);
    TNodeInfo* n = made->Data();
    EXPECT_EQ(n->ParentId, site->Id);
    EXPECT_EQ(n->Name, "Links");
    EXPECT_EQ(n->URL, "http://example.jp/l");
    EXPECT_EQ(n->ImageIndex, 3);
    EXPECT_EQ(n->SiteIndex, -1);
    EXPECT_EQ(nodes.AddChildNode(siteNode, link), made);
    EXPECT_EQ(nodes.Count(), 2);
    // Under the tree's own root the parent id and icon are 0.
    TTreeNode* top = nodes.AddChildNode(&root, Item(0, "Top", "u"));
    EXPECT_EQ(top->Data()->ParentId, 0);
    EXPECT_EQ(top->Data()->ImageIndex, 0);
}

TEST(NodeListTest, DeleteNodeIgnoresMissingAndEmptyTreeNodes)
{
    TNodeList nodes;
    nodes.NewChild(0, "a");
    TPlainTreeNode root;
    nodes.BuildTree(&root);
    std::vector<int32_t> deleted;
    nodes.OnDelete = [&](int32_t id) { deleted.push_back(id); };
    nodes.DeleteNode(nullptr, true);
    nodes.DeleteNode(&root, true); // the root carries no node
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(nodes.Count(), 1);
    EXPECT_EQ(root.ChildCount(), 1);
}

TEST(DataListTest, DeleteNodeKeepsTheNodeWithoutDeleteSelf)
{
    for (bool deleteSelf : {false, true}) {
        TDataList db;
        TNodeList& nodes = db.Nodes();
        const int32_t a = nodes.NewChild(0, "a")->Id;
        const int32_t b = nodes.NewChild(a, "b")->Id;
        const int32_t c = nodes.NewChild(b, "c")->Id;
        const int32_t other = nodes.NewChild(0, "other")->Id;
        for (int32_t id : {a, b, c, other}) db.AddItem(Item(id, "i", "u" + std::to_string(id)));
        TPlainTreeNode root;
        nodes.BuildTree(&root);
        db.Modified = false;
        nodes.DeleteNode(TNodeList::FindTreeNode(&root, a), deleteSelf);
        EXPECT_TRUE(db.Modified);
        EXPECT_EQ(nodes.FindById(a) != nullptr, !deleteSelf);
        EXPECT_EQ(nodes.FindById(b), nullptr);
        EXPECT_EQ(nodes.FindById(c), nullptr);
        ASSERT_NE(nodes.FindById(other), nullptr);
        ASSERT_EQ(db.Count(), 1);
        EXPECT_EQ(db.Item(0).NodeId, other);
        std::string outline;
        Outline(&root, outline);
        EXPECT_EQ(outline, deleteSelf ? "other\n" : "a\nother\n");
        // Items added later still find their duplicates.
        EXPECT_EQ(db.AddItem(Item(other, "I", "U" + std::to_string(other))), 0);
        EXPECT_EQ(db.Count(), 1);
    }
}

TEST(NodeListTest, SortNodesByParentThenId)
{
    TNodeList nodes;
    nodes.Add(NodeRec(300, 256, "c"));
    nodes.Add(NodeRec(257, 256, "b"));
    nodes.Add(NodeRec(256, 0, "a"));
    nodes.Add(NodeRec(258, 0, "d"));
    nodes.SortNodes();
    std::vector<int32_t> ids;
    for (int i = 0; i < nodes.Count(); ++i) ids.push_back(nodes.Node(i)->Id);
    EXPECT_EQ(ids, (std::vector<int32_t>{256, 258, 257, 300}));
    EXPECT_EQ(nodes.FindById(300)->Name, "c");
}

TEST(NodeListTest, ClearRaisesOnAddWithZero)
{
    TNodeList nodes;
    std::vector<int32_t> added;
    nodes.OnAdd = [&](int32_t id) { added.push_back(id); };
    nodes.NewChild(0, "a");
    nodes.Clear();
    EXPECT_EQ(added, (std::vector<int32_t>{256, 0}));
    EXPECT_EQ(nodes.Count(), 0);
    EXPECT_EQ(nodes.NewId(), 256);
}

// ---- Items

TEST(DataListTest, DuplicateRules)
{
    TDataList db;
    EXPECT_EQ(db.AddItem(Item(256, "A", "u1")), 0);
    EXPECT_EQ(db.AddItem(Item(256, "a", "u2")), 1);
    EXPECT_EQ(db.Item(1).Name, "a (0)");
    // The visit goes on with the longer name: a second clash adds a second suffix.
    EXPECT_EQ(db.AddItem(Item(256, "A", "u3")), 2);
    EXPECT_EQ(db.Item(2).Name, "A (0) (1)");
    // Equal URL ignoring case with Param 0 replaces in place, Mark included.
    TDataInfo repl = Item(256, "A", "U1");
    repl.Mark = 2;
    EXPECT_EQ(db.AddItem(repl), 0);
    EXPECT_EQ(db.Count(), 3);
    EXPECT_EQ(db.Item(0).URL, "U1");
    EXPECT_EQ(db.Item(0).Mark, 2);
    EXPECT_EQ(db.Item(0).Name, "A");
    // Param other than 0 keeps an equal URL apart; kind-1 items share names.
    EXPECT_EQ(db.AddItem(Item(256, "T", "u1", 1, 1)), 3);
    EXPECT_EQ(db.AddItem(Item(256, "T", "u9", 1)), 4);
    EXPECT_EQ(db.Item(4).Name, "T");
    // Another node counts for nothing.
    EXPECT_EQ(db.AddItem(Item(257, "A", "u1")), 5);
    EXPECT_EQ(db.Item(5).Name, "A");
    // A kind-1 item never collects a suffix, nor gives one to a kind-0 item.
    EXPECT_EQ(db.AddItem(Item(256, "T", "u10")), 6);
    EXPECT_EQ(db.Item(6).Name, "T");
}

// The same item again (node, name and URL) replaces itself and keeps its name: it is
// no clash with itself.
TEST(DataListTest, AddingTheSameItemAgainKeepsItsName)
{
    for (int32_t kind : {0, 1}) {
        TDataList db;
        db.AddItem(Item(256, "A", "http://example.jp/a", kind));
        EXPECT_EQ(db.AddItem(Item(256, "A", "http://example.jp/a", kind)), 0);
        EXPECT_EQ(db.Count(), 1);
        EXPECT_EQ(db.Item(0).Name, "A") << kind;
    }
}

TEST(DataListTest, SuffixesComeFromEveryOtherItemOfTheNodeEvenBehindTheReplacedOne)
{
    TDataList db;
    db.AddItem(Item(256, "B", "u0"));      // 0
    db.AddItem(Item(256, "X", "u1"));      // 1
    db.AddItem(Item(256, "B", "u2"));      // 2 "B (0)"
    // Replacing item 1: item 0 gives the first suffix, item 2 behind it the second.
    EXPECT_EQ(db.AddItem(Item(256, "B", "u1")), 1);
    EXPECT_EQ(db.Item(1).Name, "B (0) (2)");
    // Suffix uses the upper-case hex index.
    TDataList big;
    for (int i = 0; i < 27; ++i) big.AddItem(Item(256, "n" + std::to_string(i), "u" + std::to_string(i)));
    big.AddItem(Item(256, "N26", "v"));
    EXPECT_EQ(big.Item(27).Name, "N26 (1A)");
    // After a replacement the index knows the item's new name.
    EXPECT_EQ(db.AddItem(Item(256, "b (0)", "u9")), 3);
    EXPECT_EQ(db.Item(3).Name, "b (0) (2) (1)");
    // Nor does it still know the old one.
    EXPECT_EQ(db.AddItem(Item(256, "x", "u10")), 4);
    EXPECT_EQ(db.Item(4).Name, "x");
}

TEST(DataListTest, FullWidthLettersFoldShiftJisTrailBytesDoNot)
{
    TDataList db;
    db.AddItem(Item(256, SJ("ａ"), SJ("http://example.jp/ａ")));
    EXPECT_EQ(db.AddItem(Item(256, SJ("Ａ"), SJ("http://example.jp/Ａ"))), 0);
    // ソ (83 5C) and ポ (83 7C) differ in a byte that folding must not touch.
    db.AddItem(Item(256, SJ("ソ"), "s1"));
    db.AddItem(Item(256, SJ("ポ"), "s2"));
    EXPECT_EQ(db.Item(2).Name, SJ("ポ"));
}

TEST(DataListTest, CurrentSelectAndPut)
{
    TDataList db;
    TNodeInfo* site = db.Nodes().NewChild(0, "site");
    db.ClearCurrent();
    db.Current.Name = "Links";
    db.Current.URL = "http://example.jp/l";
    db.AddCurrent(site->Id);
    db.Current.URL = "http://example.jp/l2";
    db.AddCurrent(site->Id);
    EXPECT_EQ(db.Current.Name, "Links"); // the copy got the suffix, Current did not
    EXPECT_EQ(db.Item(1).Name, "Links (0)");
    TPlainTreeNode root;
    db.Nodes().BuildTree(&root);
    TTreeNode* child = db.Nodes().AddChildNode(root.Child(0), db.Item(0));
    db.ClearCurrent();
    EXPECT_TRUE(db.SelectNodeItem(child->Data()->Id));
    EXPECT_EQ(db.Current.URL, "http://example.jp/l");
    EXPECT_FALSE(db.SelectNodeItem(999));
    EXPECT_EQ(db.Current, TDataInfo());
}

TEST(DataListTest, ACopyFindsItsItemAgainUntilTheItemIsGone)
{
    TDataList db;
    db.Nodes().Add(NodeRec(256, 0, "Line"));
    db.AddItem(Item(256, "B", "http://h/b", 1));
    db.AddItem(Item(256, "A", "http://h/a", 1));
    db.AddItem(Item(256, "A", "http://h/a", 1, 7)); // same URL, kept apart by Param
    const TDataInfo copy = db.Item(1);
    const TDataInfo kept = db.Item(2);
    db.SortItems(); // reorders: the copies still find their items
    ASSERT_GE(db.IndexOfItem(copy), 0);
    EXPECT_EQ(db.Item(db.IndexOfItem(copy)), copy);
    EXPECT_EQ(db.Item(db.IndexOfItem(kept)).Param, 7);
    TDataInfo marked = copy;
    marked.Mark = 2; // the mark is no part of what finds it
    EXPECT_EQ(db.IndexOfItem(marked), db.IndexOfItem(copy));
    TDataInfo other = copy;
    other.ParamText = "x";
    EXPECT_EQ(db.IndexOfItem(other), -1);
    TPlainTreeNode root;
    db.Nodes().DeleteNode(root.AddChild("Line", 0, 1, -1, db.Nodes().FindById(256)), true);
    EXPECT_EQ(db.IndexOfItem(copy), -1);
}

TEST(DataListTest, SearchAndListing)
{
    TDataList db;
    db.AddItem(Item(256, SJ("東京駅"), "u1", 1));
    db.AddItem(Item(256, SJ("東京方面"), "u2", 0));
    db.AddItem(Item(257, SJ("京都"), "u3", 1));
    db.AddItem(Item(257, "\x83\x5c", "u4", 1)); // ソ: its trail byte is not a backslash hit
    db.Item(2).Mark = 2;
    auto hits = [&] {
        std::string s;
        for (int i = 0; i < db.Count(); ++i) s += db.Item(i).Hit ? '1' : '0';
        return s;
    };
    db.Search(SJ("東京"), 0);
    EXPECT_EQ(hits(), "1100");
    db.Search(SJ("東京"), 1);
    EXPECT_EQ(hits(), "1000");
    db.Search(SJ("東京"), 2);
    EXPECT_EQ(hits(), "0100");
    db.Search("", 0);
    EXPECT_EQ(hits(), "0000");
    db.Search(SJ("京"), 0);
    EXPECT_EQ(hits(), "1110");
    // A byte pair that straddles two characters is no hit: 東 (93 8C) 京 (8B 9E).
    db.Search("\x8c\x8b", 0);
    EXPECT_EQ(hits(), "0000");
    db.Search("\\", 0);
    EXPECT_EQ(hits(), "0000");

    std::vector<std::string> listed;
    db.OnItem = [&](TDataInfo& it) { listed.push_back(it.URL); };
    db.Search(SJ("京"), 0);
    db.Nodes().Add(NodeRec(257, 0, "n"));
    TNodeInfo* n257 = db.Nodes().FindById(257);
    db.SetCurrentNode(n257);
    EXPECT_EQ(listed, (std::vector<std::string>{"u3", "u4"}));
    listed.clear();
    db.FilterOn = true;
    db.FilterMode = 1;
    db.SetCurrentNode(nullptr);
    EXPECT_EQ(listed, (std::vector<std::string>{"u1", "u2", "u3"}));
    listed.clear();
    db.FilterMode = 2;
    db.SetCurrentNode(nullptr);
    EXPECT_EQ(listed, (std::vector<std::string>{"u3"}));
    listed.clear();
    db.FilterMode = 0;
    db.SetCurrentNode(n257);
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(db.CurrentNode, n257);
}

TEST(DataListTest, SearchFindsTheTextAnywhereInTheName)
{
    struct Case { const char* name; const char* text; bool hit; };
    const Case cases[] = {
        {"東京", "京", true},         // at the end
        {"京都", "京都", true},       // the whole name
        {"京都", "京", true},         // at the start
        {"東京駅", "京", true},       // inside
        {"京", "京都", false},        // longer than the name
        {"京都", "都京", false},
    };
    for (const Case& c : cases) {
        TDataList db;
        db.AddItem(Item(256, SJ(c.name), "u", 1));
        db.Search(SJ(c.text), 0);
        EXPECT_EQ(db.Item(0).Hit, c.hit) << c.name << " / " << c.text;
    }
}

TEST(DataListTest, SortByNodeThenNameAndURLThenDate)
{
    TDataList db;
    auto add = [&](int32_t node, std::string name, std::string url, double date) {
        TDataInfo it = Item(node, std::move(name), std::move(url), 1);
        it.Date = date;
        db.AddItem(it);
    };
    add(300, "a", "u", 0);
    add(256, "b", "u2", kJan1st2004 + 1);
    add(256, "b", "u1", kJan1st2004);
    add(256, "a", "z", 0);
    add(256, SJ("あ"), "v", 0);
    add(256, SJ("ア"), "w", 0);
    add(257, "same", "u", kJan1st2004 + 2);
    TDataInfo dup = Item(257, "same", "u", 1, 1);
    dup.Date = kJan1st2004;
    db.AddItem(dup);
    db.SortItems();
    std::vector<std::string> order;
    for (int i = 0; i < db.Count(); ++i)
        order.push_back(std::to_string(db.Item(i).NodeId) + ":" + db.Item(i).Name + ":" + db.Item(i).URL + ":" +
                        std::to_string(static_cast<int>(db.Item(i).Date)));
    EXPECT_EQ(order, (std::vector<std::string>{"256:a:z:0", "256:b:u1:37987", "256:b:u2:37988", "256:" + SJ("あ") + ":v:0",
                                               "256:" + SJ("ア") + ":w:0", "257:same:u:37987", "257:same:u:37989",
                                               "300:a:u:0"}));
    // Sorting keeps every reference valid and the duplicate index follows the new order.
    EXPECT_EQ(db.AddItem(Item(256, "x", "U1", 1)), 1);
}

TEST(DataListTest, SortAgreesWithTheLocaleComparison)
{
    const std::vector<std::string> names = {"b", "B", "a", "A", SJ("ａ"), SJ("Ａ"), SJ("あ"), SJ("ア"), SJ("ｱ"), SJ("亜"),
                                            SJ("表"), SJ("ソ"), "10", "9", "-", " x", SJ("東京"), SJ("東"), "_", "Z",
                                            "\xfa\x4a", "\x87\x54", "\xfa\x4a" "a", "\x87\x54" "a"}; // Ⅰ in two codes
    TDataList db;
    for (size_t i = 0; i < names.size(); ++i) db.AddItem(Item(256, names[i], "", 1, static_cast<int32_t>(i + 1)));
    db.SortItems();
    for (int i = 1; i < db.Count(); ++i)
        EXPECT_LT(platform::CompareLocale(db.Item(i - 1).Name + ":", db.Item(i).Name + ":"), 0)
            << platform::SjisToUtf8(db.Item(i - 1).Name) << " / " << platform::SjisToUtf8(db.Item(i).Name);
}

TEST(DataListTest, PathsAndLabels)
{
    TDataList db;
    TNodeInfo* site = db.Nodes().NewChild(0, "Site");
    TNodeInfo* line = db.Nodes().NewChild(site->Id, "Line");
    db.AddItem(Item(line->Id, "Stop", "u"));
    db.AddItem(Item(999, "Lost", "v"));
    EXPECT_EQ(db.ItemPath(0), "Site\\Line\\Stop");
    EXPECT_EQ(db.ItemLabel(db.Item(0)), "Line/Stop");
    EXPECT_EQ(db.ItemLabel(db.Item(1)), "");
    EXPECT_EQ(db.ItemPath(1), "\\Lost");
    EXPECT_EQ(db.CurrentNodePath(), "");
    db.SetCurrentNode(line);
    EXPECT_EQ(db.CurrentNodePath(), "Site\\Line");
}

// ---- The file

class DataFileTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeUI ui;
    std::string Path(std::string_view name = "Morva5.eki") const { return dir.Sjis(name); }
};

// The records a read report names: "<line> skipped|mended|kept" per entry, in order.
std::vector<std::string> Reported(const std::vector<std::string>& messages)
{
    std::vector<std::string> out;
    if (messages.empty()) return out;
    EXPECT_EQ(messages.size(), 1u);
    TStringList lines;
    lines.SetText(messages[0]);
    EXPECT_EQ(lines[0], SJ("データが読込めません!"));
    const std::pair<std::string, const char*> actions[] = {
        {SJ("。読み飛ばしました: "), "skipped"}, {SJ("。直して読みました: "), "mended"}, {SJ("。そのまま読みました: "), "kept"}};
    for (int i = 1; i < lines.Count(); ++i) {
        size_t at = lines[i].find(SJ("行目: "));
        if (at == std::string::npos) continue;
        std::string entry = lines[i].substr(0, at);
        for (const auto& [word, name] : actions)
            if (lines[i].find(word) != std::string::npos) entry += std::string(" ") + name;
        out.push_back(entry);
    }
    EXPECT_NE(lines[lines.Count() - 1].find("Morva5.eki.bak"), std::string::npos) << lines[lines.Count() - 1];
    return out;
}

// Items as "name|url|date", date "-" for none, in list order.
std::vector<std::string> Items(const TDataList& db)
{
    std::vector<std::string> out;
    for (int i = 0; i < db.Count(); ++i) {
        const TDataInfo& it = db.Item(i);
        std::string date = "-";
        if (it.Date != 0) {
            platform::DateParts d = platform::DecodeDate(it.Date);
            date = std::to_string(d.year) + "/" + std::to_string(d.month) + "/" + std::to_string(d.day);
        }
        out.push_back(it.Name + "|" + it.URL.substr(it.URL.rfind('/') + 1) + "|" + date);
    }
    return out;
}

TEST_F(DataFileTest, FixtureRoundTripsByteForByte)
{
    const std::string bytes = ReadFixture("eki/roundtrip.eki");
    dir.Write("Morva5.eki", bytes);
    TDataList db;
    db.LoadFromFile(Path());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_FALSE(db.Modified);
    EXPECT_EQ(db.Nodes().Count(), 5);
    EXPECT_EQ(db.Count(), 6);
    const TNodeInfo* station = db.Nodes().FindById(260);
    ASSERT_NE(station, nullptr);
    EXPECT_EQ(station->Name, SJ("駅 \"表\""));
    EXPECT_EQ(db.Nodes().NodePath(260), "Site A\\Line, 1\\" + station->Name);
    EXPECT_EQ(db.Nodes().FindById(259)->Name, SJ("表示ソ"));
    EXPECT_EQ(db.Nodes().FindById(259)->Attached, 1);
    EXPECT_EQ(db.Nodes().FindById(258)->Kind, 3);
    const TDataInfo* multi = FindByURL(db, "http://example.jp/c");
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->Name, "c\r\nnext line");
    EXPECT_EQ(FindByURL(db, "http://example.jp/a")->Name, "a \"quoted\" name");
    EXPECT_EQ(FindByURL(db, "http://example.jp/b", 3)->ParamText, "p t");
    EXPECT_EQ(FindByURL(db, "http://example.jp/d")->Date, 0.0);
    EXPECT_EQ(FindByURL(db, SJ("http://example.jp/表"))->Name, SJ("ソ表\\"));
    EXPECT_EQ(FindByURL(db, SJ("http://example.jp/表"))->ParamText, SJ("ポー"));

    db.FileName = Path("out.eki");
    EXPECT_TRUE(db.SaveToFile());
    EXPECT_EQ(dir.Read("out.eki"), bytes);
    EXPECT_FALSE(db.Modified);
}

TEST_F(DataFileTest, BadRecordsAreSkippedTheRestIsKept)
{
    const std::string bytes = ReadFixture("eki/messy.eki");
    dir.Write("Morva5.eki", bytes);
    TDataList db;
    db.LoadFromFile(Path());
    // One message, naming every record skipped or mended.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind(SJ("データが読込めません!") + "\r\n", 0), 0u);
    EXPECT_NE(ui.messages[0].find("000010Z"), std::string::npos);
    EXPECT_FALSE(db.Modified);
    std::vector<int32_t> ids;
    for (int i = 0; i < db.Nodes().Count(); ++i) ids.push_back(db.Nodes().Node(i)->Id);
    EXPECT_EQ(ids, (std::vector<int32_t>{261, 256, 262, 263, 265, 264, 266}));
    EXPECT_EQ(db.Nodes().FindById(261)->Parent, db.Nodes().FindById(256));
    for (int32_t id : {262, 263, 264, 265, 266}) EXPECT_EQ(db.Nodes().FindById(id)->Parent, nullptr) << id;
    std::vector<std::string> names;
    for (int i = 0; i < db.Count(); ++i) names.push_back(db.Item(i).Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Indented", "Seven", "After", "Bad_date", "Item_ok"}));
    EXPECT_EQ(FindByURL(db, "http://example.jp/2")->Date, 0.0);
    EXPECT_EQ(Reported(ui.messages), (std::vector<std::string>{"2 skipped", "5 skipped", "11 skipped", "12 skipped",
                                                               "14 mended", "15 skipped", "17 skipped", "18 skipped"}));
    const TDataInfo* seven = FindByURL(db, "http://example.jp/7");
    EXPECT_EQ(seven->Param, 0);
    EXPECT_EQ(seven->ParamText, "");
    EXPECT_EQ(seven->ImageIndex, 3);

    // The first save keeps the old file beside the new one; later saves do not.
    EXPECT_TRUE(db.SaveToFile());
    EXPECT_EQ(dir.Read("Morva5.eki.bak"), bytes);
    std::string saved = dir.Read("Morva5.eki");
    EXPECT_NE(saved, bytes);
    std::filesystem::remove(dir.Path() + "Morva5.eki.bak");
    EXPECT_TRUE(db.SaveToFile());
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "Morva5.eki.bak"));
    EXPECT_EQ(dir.Read("Morva5.eki"), saved);
    // What was kept reads back without a message.
    ui.messages.clear();
    TDataList again;
    again.LoadFromFile(Path());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(again.Count(), 5);
    EXPECT_EQ(again.Nodes().Count(), 7);
}

// Files damaged as a crash, a full disk or a hand edit leaves them: what loads, and that
// every record lost or changed is named in the one report. The next save keeps the
// damaged file as ".bak", and what loaded reads back the same.
TEST_F(DataFileTest, DamagedFilesLoadWhatTheyCanAndReportTheRest)
{
    auto numbered = [](const char* prefix, int from, int to) {
        std::vector<std::string> v;
        for (int i = from; i <= to; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "%s%02d", prefix, i);
            v.push_back(std::string(name) + "|" + name + "|2004/1/1");
        }
        return v;
    };
    struct Case {
        const char* fixture;
        std::vector<std::string> items;
        std::vector<std::string> reported;
        std::vector<std::string> reportedAgain = {}; // when the saved file is read back
    };
    std::vector<std::string> stray = numbered("I", 1, 21);
    stray.push_back("Name with\r\nbreak|m|2004/1/1");
    const Case cases[] = {
        // Two stray quotes far apart: only their own lines are lost.
        {"stray-quotes.eki", stray, {"7 skipped", "18 skipped"}},
        // Stray quotes that join into a record of the right shape: one record, and said so.
        {"swallowed.eki",
         {"After|After|2004/1/1", "Open,1,2004/01/01,http://example.jp/o,0,0,\r\nD:256,0,Inside1,1,2004/01/01,"
                                  "http://example.jp/Inside1,0,0,\r\nD:256,0,Inside2,1,2004/01/01,"
                                  "http://example.jp/Inside2,0,0,\r\nD:256,0,Close|c|2004/1/2"},
         {"2 kept"},
         {"3 kept"}},
        // A lone CR ends a line outside quotes and stays in a name inside them.
        {"lone-cr.eki", {"A|a|2004/1/1", "B|b|2004/1/1", "C\rwith CR|c|2004/1/1", "D|d|2004/1/1"}, {}},
        // The last record cut short in a quoted name.
        {"truncated.eki", {"Whole|w|2004/1/1"}, {"3 skipped"}},
        {"damaged-fields.eki",
         {"Extra|ex|2004/1/1", "Good|good|2004/1/1", "NoDay|d30|-", "NoMonth|m13|-", "NotNumber|nn|2004/1/1",
          "NulName|nul|2004/1/1", "Quotedx|glued|2004/1/1", SJ("表") + "|sjis|2004/1/1"},
         {"2 mended", "3 mended", "4 mended", "5 mended", "6 skipped", "7 mended", "8 mended"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string bytes = ReadFixture(std::string("eki/") + c.fixture);
        dir.Write("Morva5.eki", bytes);
        std::filesystem::remove(dir.Path() + "Morva5.eki.bak");
        ui.messages.clear();
        TDataList db;
        db.LoadFromFile(Path());
        EXPECT_EQ(Items(db), c.items);
        EXPECT_EQ(Reported(ui.messages), c.reported);
        ASSERT_TRUE(db.SaveToFile());
        EXPECT_EQ(std::filesystem::exists(dir.Path() + "Morva5.eki.bak"), !c.reported.empty());
        if (!c.reported.empty()) {
            EXPECT_EQ(dir.Read("Morva5.eki.bak"), bytes);
        }
        ui.messages.clear();
        TDataList back;
        back.LoadFromFile(Path());
        EXPECT_EQ(Reported(ui.messages), c.reportedAgain);
        EXPECT_EQ(Items(back), c.items);
    }
}

TEST_F(DataFileTest, DuplicatesInTheFileFollowTheRules)
{
    dir.Write("Morva5.eki", ReadFixture("eki/dups.eki"));
    TDataList db;
    db.LoadFromFile(Path());
    EXPECT_TRUE(ui.messages.empty());
    ASSERT_EQ(db.Count(), 5);
    EXPECT_EQ(FindByURL(db, "HTTP://EXAMPLE.JP/U1")->Name, "New");
    EXPECT_EQ(FindByURL(db, "http://example.jp/u1"), nullptr);
    EXPECT_EQ(FindByURL(db, "http://example.jp/u2")->Name, "a (0)");
    EXPECT_EQ(FindByURL(db, "http://example.jp/u3")->Name, "A (0) (1)");
    EXPECT_EQ(FindByURL(db, "http://example.jp/t")->ImageIndex, 9);
    EXPECT_EQ(FindByURL(db, "http://example.jp/t", 1)->ImageIndex, 1);
}

// An item that replaces another because their URLs differ only in case takes a name
// no other item of the node has, so a save and a load keep every name.
TEST_F(DataFileTest, ItemReplacedByACaseTwinTakesAFreeNameThatLasts)
{
    const std::string node = "N00000100,0,Site,1,0,0,\r\n";
    auto line = [](const char* name, const char* url) {
        return std::string("D:256,0,") + name + ",0,2004/01/01," + url + ",0,0,\r\n";
    };
    const struct {
        std::string file;
        std::vector<std::string> names; // by URL, in the order of urls
        std::vector<const char*> urls;
    } cases[] = {
        // The twin replaces the first item; the other "New" stands behind it.
        {node + line("Old", "http://example.jp/a") + line("New", "http://example.jp/b") + line("New", "HTTP://EXAMPLE.JP/A"), {"New (1)", "New"}, {"HTTP://EXAMPLE.JP/A", "http://example.jp/b"}},
        // The other "New" stands before it.
        {node + line("New", "http://example.jp/b") + line("Old", "http://example.jp/a") + line("New", "HTTP://EXAMPLE.JP/A"), {"New (0)", "New"}, {"HTTP://EXAMPLE.JP/A", "http://example.jp/b"}},
        // The grown name meets a name that stands before.
        {node + line("\"New (2)\"", "http://example.jp/c") + line("Old", "http://example.jp/a") + line("New", "http://example.jp/b") + line("New", "HTTP://EXAMPLE.JP/A"),
         {"New (2)", "New (2) (0)", "New"}, {"http://example.jp/c", "HTTP://EXAMPLE.JP/A", "http://example.jp/b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        dir.Write("Morva5.eki", c.file);
        TDataList db;
        db.LoadFromFile(Path());
        ASSERT_EQ(db.Count(), static_cast<int>(c.urls.size()));
        for (size_t i = 0; i < c.urls.size(); ++i) {
            ASSERT_NE(FindByURL(db, c.urls[i]), nullptr) << c.urls[i];
            EXPECT_EQ(FindByURL(db, c.urls[i])->Name, c.names[i]);
        }
        db.Modified = true;
        ASSERT_TRUE(db.SaveToFile());
        TDataList back;
        back.LoadFromFile(Path());
        EXPECT_EQ(Items(back), Items(db));
        EXPECT_TRUE(ui.messages.empty());
    }
}

// A parent id written in hex that reads as a negative number is saved so that it
// reads back the same, and its node is kept.
TEST_F(DataFileTest, NodeWithAHexParentAboveTheSignBitLastsASaveAndALoad)
{
    dir.Write("Morva5.eki", "N00000100,0,Root,1,0,-1,http://example.jp/r\r\n"
                            "N00000107,aaaaaa262,Loop,1,0,0,\r\n");
    TDataList db;
    db.LoadFromFile(Path());
    ASSERT_EQ(db.Nodes().Count(), 2);
    db.Modified = true;
    ASSERT_TRUE(db.SaveToFile());
    TDataList back;
    back.LoadFromFile(Path());
    ASSERT_EQ(back.Nodes().Count(), 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(back.Nodes().NodeToLine(i), db.Nodes().NodeToLine(i));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DataFileTest, EmptyDateSurvivesASaveAndALoad)
{
    TDataList db;
    db.LoadFromFile(Path());
    db.Nodes().NewChild(0, "n");
    db.AddItem(Item(256, "no date", "u"));
    ASSERT_TRUE(db.SaveToFile());
    TDataList back;
    back.LoadFromFile(Path());
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Item(0).Date, 0.0);
}

TEST_F(DataFileTest, MissingFileIsAnEmptyDatabaseWithoutMessage)
{
    TDataList db;
    db.Nodes().NewChild(0, "kept");
    db.AddItem(Item(256, "gone", "u"));
    db.LoadFromFile(Path());
    EXPECT_EQ(db.Count(), 0);
    EXPECT_EQ(db.Nodes().Count(), 1); // loading clears the items only
    EXPECT_EQ(db.FileName, Path());
    EXPECT_FALSE(db.Modified);
    EXPECT_TRUE(ui.messages.empty());
}

// Names in the folder other than the data file and its copy: temporary files left over.
std::vector<std::string> Leftovers(const TempDir& dir)
{
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        std::string name = e.path().filename().string();
        if (name != "Morva5.eki" && name != "Morva5.eki.bak" && e.is_regular_file()) out.push_back(name);
    }
    return out;
}

TEST_F(DataFileTest, UnreadableFileIsReportedAndKeptOnSave)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const std::string bytes = "N00000100,0,x,0,0,0,\r\n";
    dir.Write("Morva5.eki", bytes);
    ::chmod((dir.Path() + "Morva5.eki").c_str(), 0);
    TDataList db;
    db.LoadFromFile(Path());
    ASSERT_EQ(ui.messages.size(), 1u);
    // A save that fails then still leaves the file where it was.
    db.Nodes().NewChild(0, "new");
    {
        platform::ScopedWriteHook full([](uint64_t) { return ENOSPC; });
        EXPECT_FALSE(db.SaveToFile());
    }
    ASSERT_TRUE(std::filesystem::exists(dir.Path() + "Morva5.eki"));
    EXPECT_TRUE(db.SaveToFile());
    ::chmod((dir.Path() + "Morva5.eki.bak").c_str(), 0600);
    EXPECT_EQ(dir.Read("Morva5.eki.bak"), bytes);
}

// The database is never missing: after a read error the next save keeps the old file as
// ".bak", and when that save then fails (a full disk), the data file is still there.
TEST_F(DataFileTest, AFailedSaveAfterAReadErrorLeavesTheDataFile)
{
    const std::string bytes = ReadFixture("eki/messy.eki");
    dir.Write("Morva5.eki", bytes);
    TDataList db;
    db.LoadFromFile(Path());
    ASSERT_EQ(ui.messages.size(), 1u);
    ui.messages.clear();
    for (int i = 0; i < 100; ++i) db.AddItem(Item(256, "new " + std::to_string(i), "n" + std::to_string(i)));
    {
        platform::ScopedWriteHook full([](uint64_t) { return ENOSPC; });
        EXPECT_FALSE(db.SaveToFile());
    }
    EXPECT_EQ(dir.Read("Morva5.eki"), bytes);
    EXPECT_EQ(dir.Read("Morva5.eki.bak"), bytes);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind(SJ("データが書込めません!") + "\r\n", 0), 0u);
    EXPECT_NE(ui.messages[0].find(std::strerror(ENOSPC)), std::string::npos);
    // The next start reads what was there, and keeps it again until a save goes through.
    ui.messages.clear();
    TDataList next;
    next.LoadFromFile(Path());
    EXPECT_EQ(next.Count(), 5);
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(db.SaveToFile());
    EXPECT_EQ(dir.Read("Morva5.eki.bak"), bytes);
    ui.messages.clear();
    TDataList saved;
    saved.LoadFromFile(Path());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(saved.Count(), 105);
}

// The same with a real full disk, where the test may mount a small tmpfs in a mount
// namespace of its own (in a child process, so no mount is ever seen outside it).
int SaveOnAFullDisk(const std::string& folder, const std::string& bytes)
{
    enum : int { kOk = 0, kCannotMount = 77, kSaveWentThrough, kDataFileChanged, kNoCopy, kLeftovers };
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return kCannotMount;
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Private first, so that nothing mounted here reaches the namespace we came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kCannotMount;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8k") != 0) return kCannotMount;
    const std::string file = folder + "/Morva5.eki";
    std::ofstream(file, std::ios::binary) << bytes;
    TDataList db;
    db.LoadFromFile(platform::Utf8ToSjis(file));
    for (int i = 0; i < 500; ++i) db.AddItem(Item(256, "new " + std::to_string(i), "n" + std::to_string(i)));
    if (db.SaveToFile()) return kSaveWentThrough;
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    if (read(file) != bytes) return kDataFileChanged;
    if (read(file + ".bak") != bytes) return kNoCopy;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename() != "Morva5.eki" && e.path().filename() != "Morva5.eki.bak") return kLeftovers;
    return kOk;
}

TEST_F(DataFileTest, AFullDiskAfterAReadErrorLeavesTheDataFile)
{
    const std::string folder = dir.Path() + "small";
    std::filesystem::create_directory(folder);
    const std::string bytes = ReadFixture("eki/messy.eki");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(SaveOnAFullDisk(folder, bytes));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a small tmpfs here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 saved, 2 data file changed, 3 no copy, 4 temporary files left";
    EXPECT_TRUE(std::filesystem::is_empty(folder)); // the tmpfs was the child's alone
}

// A save killed midway leaves its temporary file; the next start, or the next save,
// removes it.
TEST_F(DataFileTest, TemporaryFilesOfAKilledSaveAreRemoved)
{
    dir.Write("Morva5.eki", ReadFixture("eki/roundtrip.eki"));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TDataList db;
        db.LoadFromFile(Path());
        for (int i = 0; i < 2000; ++i) db.AddItem(Item(256, "item " + std::to_string(i), "u" + std::to_string(i)));
        platform::ScopedWriteHook kill([](uint64_t written) {
            if (written > 0) ::raise(SIGKILL);
            return 0;
        });
        db.SaveToFile();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(Leftovers(dir), std::vector<std::string>{".Morva5.eki.mvtmp-0"});
    TDataList db;
    db.LoadFromFile(Path());
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
    // A leftover beside a running program goes with the next save.
    dir.Write(".Morva5.eki.mvtmp-4", "half a file");
    EXPECT_TRUE(db.SaveToFile());
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
    EXPECT_EQ(dir.Read("Morva5.eki"), ReadFixture("eki/roundtrip.eki"));
}

TEST_F(DataFileTest, FailedWriteKeepsTheOldFile)
{
    const std::string old = ReadFixture("eki/roundtrip.eki");
    dir.Write("Morva5.eki", old);
    TDataList db;
    db.LoadFromFile(Path());
    for (int i = 0; i < 200; ++i) db.AddItem(Item(256, "item " + std::to_string(i), "u" + std::to_string(i)));
    // A disk that fills up: no file may grow past a few bytes.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    tiny.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    bool ok = db.SaveToFile();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(db.Modified);
    EXPECT_EQ(dir.Read("Morva5.eki"), old);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind(SJ("データが書込めません!") + "\r\n", 0), 0u);
    EXPECT_EQ(db.Count(), 206);
    EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
}

TEST_F(DataFileTest, ReadOnlyFolderKeepsTheOldFile)
{
    const std::string old = ReadFixture("eki/roundtrip.eki");
    dir.Write("ro/Morva5.eki", old);
    TDataList db;
    db.LoadFromFile(dir.Sjis("ro/Morva5.eki"));
    db.AddItem(Item(256, "new", "n"));
    bool ok = true;
    {
        ReadOnlyFolder ro(dir.Path() + "ro");
        if (!ro.Ok()) GTEST_SKIP() << "cannot make a folder read-only here";
        ok = db.SaveToFile();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(dir.Read("ro/Morva5.eki"), old);
    EXPECT_EQ(ui.messages.size(), 1u);
    // Once writable again, the same list is saved.
    EXPECT_TRUE(db.SaveToFile());
    EXPECT_NE(dir.Read("ro/Morva5.eki"), old);
}

} // namespace

namespace {

TEST(DataListSortTest, ItemsOutOfOrderOnlyAtTheEndOrOnlyByDateAreSorted)
{
    TDataList db;
    for (const char* n : {"b", "c", "d"}) db.AddItem(Item(256, n, n, 1));
    db.SortItems();
    db.AddItem(Item(256, "a", "a", 1)); // appended behind the sorted ones
    db.SortItems();
    EXPECT_EQ(db.Item(0).Name, "a");
    EXPECT_EQ(db.Item(3).Name, "d");

    TDataList dates;
    TDataInfo later = Item(256, "same", "u", 1, 1);
    later.Date = kJan1st2004 + 5;
    TDataInfo earlier = Item(256, "same", "u", 1, 2);
    earlier.Date = kJan1st2004;
    dates.AddItem(later);
    dates.AddItem(earlier);
    dates.SortItems();
    EXPECT_EQ(dates.Item(0).Param, 2);
}

} // namespace

namespace {

TEST(DataListTest, ItemsKeptApartByParamSurviveASaveAndALoad)
{
    TempDir dir;
    FakeUI ui;
    TDataList db;
    db.LoadFromFile(dir.Sjis("Morva5.eki"));
    db.Nodes().NewChild(0, "n");
    // The Param-0 item comes later in memory than in the written order.
    db.AddItem(Item(256, "weekday", "http://example.jp/t", 1, 1));
    db.AddItem(Item(256, "all", "http://example.jp/t", 1, 0));
    db.AddItem(Item(256, "holiday", "http://example.jp/T", 1, 2));
    ASSERT_EQ(db.Count(), 3);
    // A later Param-0 item still replaces the Param-0 one.
    EXPECT_EQ(db.AddItem(Item(256, "all days", "HTTP://example.jp/t", 1, 0)), 1);
    ASSERT_TRUE(db.SaveToFile());
    TDataList back;
    back.LoadFromFile(dir.Sjis("Morva5.eki"));
    ASSERT_EQ(back.Count(), 3);
    EXPECT_NE(FindByURL(back, "http://example.jp/t", 1), nullptr);
    EXPECT_NE(FindByURL(back, "http://example.jp/T", 2), nullptr);
    EXPECT_EQ(FindByURL(back, "HTTP://example.jp/t", 0)->Name, "all days");
}

} // namespace

namespace {

// Two starts of the program: sites attached by a script, a page of links read into a
// child node, favourites marked; after the restart the sites are found again by name
// and keep their ids and items.
TEST(DataListTest, AttachedSitesKeepTheirIdsAndItemsOverARestart)
{
    TempDir dir;
    FakeUI ui;
    const std::string file = dir.Sjis("data/Morva5.eki");
    std::filesystem::create_directories(dir.Path() + "data");
    int32_t rail = 0, linePage = 0;
    {
        TDataList db;
        db.LoadFromFile(file);
        rail = db.Nodes().AttachSite(0, "rail.pss", SJ("12,\"東西 鉄道\",-1,https://rail.example.jp/"), 0);
        db.Nodes().AttachSite(0, "rail.pss", SJ("13,バス,-1,https://bus.example.jp/"), 1);
        TPlainTreeNode root;
        db.Nodes().BuildTree(&root);
        // A refresh of the site: one item per link, names repeating on the page.
        for (const char* name : {"本線", "支線", "本線", "ﾎﾝｾﾝ"}) {
            db.ClearCurrent();
            db.Current.Name = SJ(name);
            db.Current.URL = "https://rail.example.jp/line/" + std::to_string(db.Count());
            db.AddCurrent(rail);
        }
        EXPECT_EQ(db.Item(2).Name, SJ("本線 (0)"));
        TTreeNode* line = db.Nodes().AddChildNode(TNodeList::FindTreeNode(&root, rail), db.Item(0));
        linePage = line->Data()->Id;
        EXPECT_EQ(db.Nodes().NodePath(linePage), SJ("東西 鉄道\\本線"));
        for (int i = 0; i < 3; ++i) {
            db.ClearCurrent();
            db.Current.Name = SJ("駅") + std::to_string(i);
            db.Current.Kind = 1;
            db.Current.URL = "https://rail.example.jp/st/" + std::to_string(i);
            db.AddCurrent(linePage);
        }
        db.Item(db.Count() - 1).Mark = datadefs::kMarkFavorite;
        ASSERT_TRUE(db.SaveToFile());
    }
    TDataList db;
    db.LoadFromFile(file);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(db.Count(), 7);
    // Attached nodes come back without kind, URL, script or site index until attached again.
    const TNodeInfo* site = db.Nodes().FindById(rail);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->URL, "");
    EXPECT_EQ(site->SiteIndex, -1);
    EXPECT_EQ(db.Nodes().AttachSite(0, "rail.pss", SJ("12,\"東西 鉄道\",-1,https://rail.example.jp/"), 0), rail);
    EXPECT_EQ(site->URL, "https://rail.example.jp/");
    EXPECT_EQ(db.Nodes().RootScript(db.Nodes().FindById(linePage)), "rail.pss");
    EXPECT_EQ(db.Nodes().GetSiteIndex(db.Nodes().FindById(linePage)), 0);
    // The page of links is found again from its node.
    ASSERT_TRUE(db.SelectNodeItem(linePage));
    EXPECT_EQ(db.Current.URL, "https://rail.example.jp/line/0");
    db.FilterOn = true;
    db.FilterMode = datadefs::kMarkFavorite;
    std::vector<std::string> favourites;
    db.OnItem = [&](TDataInfo& it) { favourites.push_back(db.ItemLabel(it)); };
    db.SetCurrentNode(nullptr);
    EXPECT_EQ(favourites, (std::vector<std::string>{SJ("本線/駅2")}));
}

} // namespace
