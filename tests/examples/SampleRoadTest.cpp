// The sample site end to end without the windows. The sample site script, in a libs/
// folder loaded by the host component as at start-up, names its site into a real URL
// database, reads the site's pages of links into it through the data events as the
// main window answers them, and turns station pages into intermediate text that the
// timetable model reads and writes equal, byte for byte, to the expected viewer files.
// The pages come from examples/site through the sample server's own replies on a
// loopback port; the script's site address is pointed at that port.
#include "app/DataList.h"
#include "examples/server/SampleSite.h"
#include "platform/Text.h"
#include "script/ScriptClass.h"
#include "support/FakeUI.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "timetable/TimeTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::SJ;
using testsupport::LoopbackServer;
using testsupport::SeenRequest;

const std::string kExamples = MORVA_EXAMPLES;
const std::string kShippedHost = "127.0.0.1:" + std::to_string(sample::kDefaultPort);

std::string ReadExample(const std::string& name)
{
    std::ifstream f(kExamples + "/" + name, std::ios::binary);
    if (!f) throw std::runtime_error("missing " + name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

TValue Bool(bool b)
{
    TValue v = IntValue(b ? 1 : 0);
    v.VType = TValueKind::Bool;
    return v;
}

std::string U(const std::string& sjis) { return platform::SjisToUtf8(sjis); }

// The first line where the two texts part, in UTF-8, for a failure message.
std::string FirstDifference(const std::string& got, const std::string& want)
{
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    const size_t from = i == 0 ? std::string::npos : got.rfind('\n', i - 1);
    const size_t start = from == std::string::npos ? 0 : from + 1;
    auto lineOf = [&](const std::string& s) {
        if (start >= s.size()) return std::string("(the text has ended)");
        return "[" + U(s.substr(start, s.find("\r\n", start) - start)) + "]" + (i == s.size() ? " and the text ends" : "");
    };
    return "at byte " + std::to_string(i) + "\n  got:  " + lineOf(got) + "\n  want: " + lineOf(want);
}

// The program's side of the road: the URL database, the site tree and the timetable
// model, driven as the main window drives them (the seven template values before the
// scripts compile, the data events answered by the database, a node's site script
// made current before each call).
struct Sample {
    testsupport::FakeUI ui;
    testsupport::TempDir dir;
    LoopbackServer server{[](const SeenRequest& r) { return sample::SiteReply(kExamples + "/site", r); }};
    TScriptCall call;
    TDataList db;
    TPlainTreeNode tree;
    TTimeTable tables;
    std::string source; // the script as loaded, its site address on the server's port

    // The script's site address points at the loopback server, or at sitePort.
    explicit Sample(uint16_t sitePort = 0)
    {
        testsupport::PrepareLoopbackClient();
        const uint16_t port = sitePort ? sitePort : server.Port();
        source = Replaced(ReadExample("libs/minato.pss"), kShippedHost, "127.0.0.1:" + std::to_string(port));
        dir.Write("libs/minato.pss", source);
        call.SetBasePath(dir.Sjis() + "morva");
        for (const char* name : {"USER", "PASS", "PUSER", "PPASS"}) call.SetTemplateVar(name, StrValue(""));
        call.SetTemplateVar("LASTDATE", IntValue(1742000000));
        call.SetTemplateVar("AGENT", StrValue("MorvaSample/1.0"));
        call.SetTemplateVar("SAVEFOLDER", StrValue(dir.Sjis()));
        call.OnDataCtrl = [this](TScriptCall&, int opr, TValue a) -> int32_t {
            switch (opr) {
            case 0: return db.SelectNodeItem(a.I) ? 1 : 0;
            case 1: return db.AddCurrent(a.I);
            case 2: db.ClearCurrent(); return 0;
            case 5: return db.Count();
            case 6: return db.SortItems() ? 1 : 0;
            default: return 0;
            }
        };
        call.OnPutData = [this](TScriptCall&, int opr, TValue a) {
            db.SetField(opr, a);
            return 0;
        };
        call.OnGetData = [this](TScriptCall&, int opr, TValue& a) {
            a = db.GetField(opr);
            return 0;
        };
        call.LoadAllScripts();
        call.Manager().GetExecMgr().HTTP().TimeOut = std::chrono::seconds(20);
    }

    std::string Site(const std::string& path = "") const
    {
        return "http://127.0.0.1:" + std::to_string(server.Port()) + "/" + path;
    }
    std::string Call(const std::string& name, const std::vector<TValue>& args)
    {
        std::string r = "?";
        call.CallFunction(name, args, r);
        return r;
    }

    // Every loaded script names its sites; the tree is built anew.
    void AttachAllSites()
    {
        for (int s = 0; s < call.GetInt(TIntSelector::ScriptCount); ++s) {
            call.SelectIndex(s);
            const std::string script = call.GetString(TStringSelector::ScriptName);
            int32_t parent = 0;
            for (int i = 0;; ++i) {
                const std::string answer = Call("MzAttachSite", {IntValue(i)});
                if (answer.empty()) break;
                const int32_t id = db.Nodes().AttachSite(parent, script, answer, i);
                if (parent == 0) parent = id;
            }
        }
        tree.DeleteChildren();
        db.Nodes().BuildTree(&tree);
    }
    bool SelectNodeScript(const TNodeInfo* node)
    {
        const bool ok = call.SelectScript(db.Nodes().RootScript(node));
        call.SiteIndex = db.Nodes().GetSiteIndex(node);
        std::string info;
        call.GetVarString("SITEINFO", info);
        tables.SetSiteInfo(info);
        return ok;
    }
    void GetPageLinks(const TTreeNode* t, bool useCache = false)
    {
        const TNodeInfo* node = t->Data();
        ASSERT_TRUE(SelectNodeScript(node));
        Call("MzGetPageLinks", {IntValue(node->SiteIndex), IntValue(node->Id), StrValue(node->URL), Bool(useCache)});
    }
    // A refresh of a node: its items and children go, then its page of links is read.
    void Refresh(TTreeNode* t)
    {
        db.Nodes().DeleteNode(t, false);
        GetPageLinks(t);
    }
    // Converting a page-of-links item: the child node named like it, then its links.
    TTreeNode* OpenLink(const TDataInfo& item)
    {
        TTreeNode* parent = TNodeList::FindTreeNode(&tree, item.NodeId);
        EXPECT_NE(parent, nullptr);
        TTreeNode* child = db.Nodes().AddChildNode(parent, item);
        GetPageLinks(child);
        return child;
    }
    // Converting a timetable item: the script's intermediate text, read into the model.
    std::string Convert(const TDataInfo& item, bool useCache = false)
    {
        const TNodeInfo* node = db.Nodes().FindById(item.NodeId);
        EXPECT_NE(node, nullptr);
        if (!node || !SelectNodeScript(node)) return "";
        const std::string text = Call("MzConvMain", {IntValue(call.SiteIndex), StrValue(node->URL), StrValue(item.URL),
                                                     Bool(useCache), IntValue(item.Param), StrValue(item.ParamText)});
        if (!text.empty()) tables.AddSource(text);
        return text;
    }

    std::vector<TDataInfo> ItemsOf(const TNodeInfo* node) const
    {
        std::vector<TDataInfo> items;
        for (int i = 0; i < db.Count(); ++i)
            if (node && db.Item(i).NodeId == node->Id) items.push_back(db.Item(i));
        return items;
    }
    const TDataInfo* Item(const TNodeInfo* node, const std::string& utf8Name) const
    {
        for (int i = 0; i < db.Count(); ++i)
            if (node && db.Item(i).NodeId == node->Id && db.Item(i).Name == SJ(utf8Name)) return &db.Item(i);
        ADD_FAILURE() << "no item " << utf8Name;
        return nullptr;
    }
    TTreeNode* LineList() { return tree.ChildCount() && tree.Child(0)->ChildCount() ? tree.Child(0)->Child(0) : nullptr; }

    // Attaches the site, reads the list of lines and opens the line's page of links.
    TTreeNode* BrowseTo(const std::string& utf8Line)
    {
        AttachAllSites();
        TTreeNode* lines = LineList();
        if (!lines) {
            ADD_FAILURE() << "no list of lines";
            return nullptr;
        }
        Refresh(lines);
        const TDataInfo* line = Item(lines->Data(), utf8Line);
        return line ? OpenLink(*line) : nullptr;
    }
    std::vector<std::string> Targets(size_t from) const
    {
        std::vector<std::string> t;
        const std::vector<SeenRequest> seen = server.Requests();
        for (size_t i = from; i < seen.size(); ++i) t.push_back(seen[i].target);
        return t;
    }
};

TEST(SampleScript, CompilesAndDeclaresTheEntryFunctions)
{
    Sample s;
    const TCompileReport report = s.call.CheckScript(s.source);
    EXPECT_TRUE(report.Compiled);
    EXPECT_FALSE(report.Error.has_value()) << (report.Error ? U(report.Error->DialogText()) : "");
    EXPECT_TRUE(report.IncludeErrors.empty());
    EXPECT_TRUE(s.ui.shown.empty()) << U(s.ui.shown.empty() ? "" : s.ui.shown[0]);
    ASSERT_EQ(s.call.GetInt(TIntSelector::ScriptCount), 1);
    EXPECT_EQ(s.call.GetString(TStringSelector::ScriptName), SJ("みなと高原鉄道"));
    for (const char* f : {"MzAttachSite", "MzGetPageLinks", "MzConvMain"}) EXPECT_TRUE(s.call.FunctionExists(f)) << f;
    std::string info;
    s.call.GetVarString("SITEINFO", info);
    EXPECT_EQ(info, SJ("みなと高原鉄道,0,0,") + s.Site() + ",,");
}

// The shipped script is CP932 text with CR LF line ends, and its site address is the
// port the sample server listens on by default.
TEST(SampleScript, ShippedFileNamesTheServersDefaultPort)
{
    const std::string shipped = ReadExample("libs/minato.pss");
    for (size_t at = shipped.find('\n'); at != std::string::npos; at = shipped.find('\n', at + 1))
        ASSERT_TRUE(at > 0 && shipped[at - 1] == '\r') << "a line ends without CR at byte " << at;
    EXPECT_EQ(shipped.rfind(SJ("SCRIPT みなと高原鉄道;"), 0), 0u);
    const std::string site = "'http://" + kShippedHost + "/'";
    const std::string info = SJ("'みなと高原鉄道,0,0,http://") + kShippedHost + "/,,'";
    EXPECT_NE(shipped.find(site), std::string::npos);
    EXPECT_NE(shipped.find(info), std::string::npos);
    EXPECT_EQ(Replaced(Replaced(shipped, site, ""), info, "").find("127.0.0.1"), std::string::npos);
}

TEST(SampleScript, AttachesTheSiteAndItsListOfLines)
{
    Sample s;
    s.AttachAllSites();
    ASSERT_EQ(s.tree.ChildCount(), 1);
    const TNodeInfo* root = s.tree.Child(0)->Data();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Name, SJ("みなと高原鉄道"));
    EXPECT_EQ(root->Kind, nodeinfo::kKindSiteRoot);
    EXPECT_EQ(root->URL, s.Site());
    EXPECT_EQ(root->Script, SJ("みなと高原鉄道"));
    EXPECT_EQ(root->Attached, 1);
    EXPECT_EQ(root->SiteIndex, 0);
    ASSERT_EQ(s.tree.Child(0)->ChildCount(), 1);
    const TNodeInfo* lines = s.LineList()->Data();
    EXPECT_EQ(lines->Name, SJ("路線一覧"));
    EXPECT_EQ(lines->Kind, 0);
    EXPECT_EQ(lines->URL, s.Site("index.html"));
    EXPECT_EQ(lines->SiteIndex, 1);
    // Icons 0 and 1 are the tree's favourites and search nodes: the site uses neither.
    EXPECT_GE(root->ImageIndex, 2);
    EXPECT_GE(lines->ImageIndex, 2);

    // A refresh of the site root names the same nodes again, found by their names.
    const int32_t rootId = root->Id, linesId = lines->Id;
    s.AttachAllSites();
    EXPECT_EQ(s.db.Nodes().Count(), 2);
    EXPECT_EQ(s.tree.Child(0)->Data()->Id, rootId);
    EXPECT_EQ(s.LineList()->Data()->Id, linesId);
}

struct LinkRow {
    const char* line;
    std::vector<std::pair<const char*, const char*>> stations; // item name, page
};

TEST(SampleScript, PagesOfLinksFillTheUrlDatabase)
{
    const LinkRow rows[] = {
        {"みなと本線", // Shift-JIS
         {{"港町駅 高原方面", "tt/minatomachi_kogen.html"},
          {"中央通駅 高原方面", "tt/chuodori_kogen.html"},
          {"中央通駅 港町方面", "tt/chuodori_minato.html"},
          {"緑ヶ丘駅 高原方面", "tt/midorigaoka_kogen.html"},
          {"緑ヶ丘駅 港町方面", "tt/midorigaoka_minato.html"},
          {"高原駅 港町方面", "tt/kogen_minato.html"}}},
        {"桜川線", // EUC-JP
         {{"中央通駅 北山方面", "tt/sg_chuodori_kitayama.html"},
          {"桜川駅 北山方面", "tt/sg_sakuragawa_kitayama.html"},
          {"桜川駅 中央通方面", "tt/sg_sakuragawa_chuodori.html"},
          {"北山駅 中央通方面", "tt/sg_kitayama_chuodori.html"}}},
    };
    Sample s;
    s.AttachAllSites();
    TTreeNode* lines = s.LineList();
    ASSERT_NE(lines, nullptr);
    s.Refresh(lines);
    // The index's lines are pages of links; its other links are not taken.
    const std::vector<TDataInfo> lineItems = s.ItemsOf(lines->Data());
    ASSERT_EQ(lineItems.size(), 2u);
    for (const LinkRow& row : rows) {
        SCOPED_TRACE(row.line);
        const TDataInfo* line = s.Item(lines->Data(), row.line);
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->Kind, 0);
        EXPECT_EQ(line->URL.rfind(s.Site("line/"), 0), 0u) << line->URL;

        const TTreeNode* node = s.OpenLink(*line);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Data()->Name, SJ(row.line));
        EXPECT_EQ(node->Data()->ParentId, lines->Data()->Id);
        EXPECT_EQ(node->Data()->URL, line->URL);
        std::vector<std::pair<std::string, std::string>> got, want;
        for (const TDataInfo& item : s.ItemsOf(node->Data())) {
            EXPECT_EQ(item.Kind, 1) << U(item.Name);
            EXPECT_EQ(item.Param, 0);
            got.emplace_back(U(item.Name), item.URL);
        }
        for (const auto& [name, page] : row.stations) want.emplace_back(name, s.Site(page));
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
    EXPECT_TRUE(s.ui.shown.empty()) << U(s.ui.shown.empty() ? "" : s.ui.shown[0]);
}

struct ConvRow {
    const char* line;
    const char* item;
    const char* expected;                 // in examples/expected
    const char* fileName;                 // the name the save dialog proposes
    std::vector<std::string> targets;     // the pages the conversion fetched
};

TEST(SampleScript, StationPagesBecomeTheExpectedViewerFiles)
{
    const ConvRow rows[] = {
        {"みなと本線", "港町駅 高原方面", "minatomachi_kogen.tbl", "港町-高原.TBL", {"/tt/minatomachi_kogen.html"}},
        {"みなと本線", "高原駅 港町方面", "kogen_minato.tbl", "高原-港町.TBL", {"/tt/kogen_minato.html"}}, // gzip
        {"桜川線", "中央通駅 北山方面", "sg_chuodori_kitayama.tbl", "中央通-北山.TBL", {"/tt/sg_chuodori_kitayama.html"}}, // EUC-JP
        // The holiday table is on a page of its own behind the day tab.
        {"桜川線", "桜川駅 北山方面", "sg_sakuragawa_kitayama.tbl", "桜川-北山.TBL",
         {"/tt/sg_sakuragawa_kitayama.html", "/tt/sg_sakuragawa_kitayama_holiday.html"}},
    };
    for (const ConvRow& row : rows) {
        SCOPED_TRACE(row.item);
        Sample s;
        const TTreeNode* line = s.BrowseTo(row.line);
        ASSERT_NE(line, nullptr);
        const TDataInfo* item = s.Item(line->Data(), row.item);
        ASSERT_NE(item, nullptr);
        const size_t before = s.server.RequestCount();
        const std::string text = s.Convert(*item);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(s.Targets(before), row.targets);
        EXPECT_EQ(s.server.Requests().back().Header("User-Agent"), "MorvaSample/1.0");
        ASSERT_EQ(s.tables.Count(), 1) << U(text);
        const std::string got = s.tables.GetOutputText(0);
        const std::string want = ReadExample(std::string("expected/") + row.expected);
        EXPECT_EQ(got, want) << FirstDifference(got, want) << "\nfrom:\n" << U(text);
        EXPECT_EQ(s.tables.GetFileName(0), SJ(row.fileName));
        EXPECT_TRUE(s.ui.shown.empty()) << U(s.ui.shown.empty() ? "" : s.ui.shown[0]);
    }
}

TEST(SampleScript, EveryStationConvertsToOneTableWithBothDayGroups)
{
    Sample s;
    size_t converted = 0;
    for (const char* lineName : {"みなと本線", "桜川線"}) {
        const TTreeNode* line = s.BrowseTo(lineName);
        ASSERT_NE(line, nullptr);
        for (const TDataInfo& item : s.ItemsOf(line->Data())) {
            SCOPED_TRACE(U(item.Name));
            s.tables.Clear();
            ASSERT_FALSE(s.Convert(item).empty());
            ASSERT_EQ(s.tables.Count(), 1);
            EXPECT_EQ(s.tables.GetItemText(0, 1) + SJ("駅 ") + s.tables.GetItemText(0, 2), item.Name);
            EXPECT_EQ(s.tables.GetItemText(0, 3), SJ(lineName));
            const std::string out = s.tables.GetOutputText(0);
            EXPECT_NE(out.find(SJ("方面(平日)\r\n")), std::string::npos) << U(out);
            EXPECT_NE(out.find(SJ("方面(土休日)\r\n")), std::string::npos) << U(out);
            EXPECT_EQ(out.find(SJ("★")), std::string::npos) << U(out); // every mark is in the legend
            ++converted;
        }
    }
    EXPECT_EQ(converted, 10u);
}

// With the cache allowed both pages of a two-page station come from it; a conversion
// that asks for fresh pages fetches both again.
TEST(SampleScript, TheCacheServesBothPagesOfAStation)
{
    Sample s;
    s.call.HTTPCache = 1;
    const TTreeNode* line = s.BrowseTo("桜川線");
    ASSERT_NE(line, nullptr);
    const TDataInfo* item = s.Item(line->Data(), "桜川駅 北山方面");
    ASSERT_NE(item, nullptr);
    const size_t before = s.server.RequestCount();
    const std::string fresh = s.Convert(*item, true);
    EXPECT_EQ(s.server.RequestCount(), before + 2);
    EXPECT_EQ(s.Convert(*item, true), fresh);
    EXPECT_EQ(s.server.RequestCount(), before + 2);
    EXPECT_EQ(s.Convert(*item, false), fresh);
    EXPECT_EQ(s.server.RequestCount(), before + 4);
}

TEST(SampleScript, APageThatCannotBeReadIsToldAndGivesNothing)
{
    Sample s;
    const TTreeNode* line = s.BrowseTo("みなと本線");
    ASSERT_NE(line, nullptr);
    TDataInfo missing = *s.Item(line->Data(), "港町駅 高原方面");
    missing.URL = s.Site("tt/closed.html");
    EXPECT_EQ(s.Convert(missing), "");
    EXPECT_EQ(s.ui.shown, std::vector<std::string>{SJ("message:") + missing.URL +
                                                   SJ(" を読めませんでした (HTTP 404)。")});
    EXPECT_EQ(s.tables.Count(), 0);
}

TEST(SampleScript, WithTheServerDownNothingIsAddedAndTheUserIsTold)
{
    Sample s(testsupport::RefusedPort());
    s.AttachAllSites();
    TTreeNode* lines = s.LineList();
    ASSERT_NE(lines, nullptr);
    s.Refresh(lines);
    EXPECT_EQ(s.db.Count(), 0);
    ASSERT_EQ(s.ui.shown.size(), 1u);
    EXPECT_EQ(s.ui.shown[0], SJ("message:") + lines->Data()->URL + SJ(" に繋がりません。見本のサーバーは動いていますか？"))
        << U(s.ui.shown[0]);
}

} // namespace
