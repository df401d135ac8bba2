// The whole road through the host component: site scripts in a temporary libs/ folder
// fetch Shift-JIS pages from the loopback server, fill a small URL database through the
// data events, send forms, and return the intermediate timetable text that the reader
// and the viewer writer turn into the viewer text of a golden file.
#include "script/ScriptClass.h"

#include "common/StrCsv.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "timetable/TimeTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using platform::SJ;
using testsupport::LoopbackServer;
using testsupport::ReadFixture;
using testsupport::Reply;
using testsupport::SeenRequest;

TValue Bool(bool b)
{
    TValue v = IntValue(b ? 1 : 0);
    v.VType = TValueKind::Bool;
    return v;
}

std::string Page(const std::string& name) { return ReadFixture("host/road/" + name); }

Reply SjisPage(std::string body, int status = 200)
{
    Reply r = testsupport::TextReply(std::move(body), status);
    r.headers = {{"Content-Type", "text/html; charset=Shift_JIS"}};
    return r;
}

// The station pages of the site; anything else is missing. /stall never answers.
Reply SiteReply(const SeenRequest& r)
{
    if (r.target == "/line/chuo.html") return SjisPage(Page("chuo.html"));
    if (r.target == "/tt/mitaka_up.html") return SjisPage(Page("mitaka_up.html"));
    if (r.target == "/stall.html") {
        Reply stall;
        stall.headStall = true;
        return stall;
    }
    return SjisPage("<html>no such page</html>", 404);
}

// The first line where the two texts part, in UTF-8, for the failure message.
std::string FirstDifference(const std::string& got, const std::string& want)
{
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    const size_t from = got.rfind('\n', i == 0 ? 0 : i - 1);
    const size_t start = from == std::string::npos ? 0 : from + 1;
    auto lineOf = [&](const std::string& s) {
        const size_t e = s.find("\r\n", start);
        return platform::SjisToUtf8(s.substr(start, e == std::string::npos ? std::string::npos : e - start));
    };
    return "at byte " + std::to_string(i) + "\n  got:  [" + lineOf(got) + "]\n  want: [" + lineOf(want) + "]";
}

// The URL database as the main window answers the data events: one current record,
// GET selects the item of a node, PUT adds the current record under a node.
struct UrlBase {
    struct Item {
        int node = 0, kind = 0, param = 0;
        std::string name, url, paramText;
    };
    std::vector<Item> items;
    Item current;
    std::vector<std::string> log;

    int32_t Control(int opr, const TValue& a)
    {
        log.push_back("ctl " + std::to_string(opr) + " " + std::to_string(a.I));
        switch (opr) {
        case 0: {
            const auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.node == a.I; });
            if (it == items.end()) return 0;
            current = *it;
            return 1;
        }
        case 1:
            current.node = a.I;
            items.push_back(current);
            return static_cast<int32_t>(items.size()) - 1;
        case 2: current = Item(); return 0;
        case 5: return static_cast<int32_t>(items.size());
        case 6: return 1;
        default: return 0;
        }
    }
    void Put(int opr, const TValue& a)
    {
        log.push_back("put " + std::to_string(opr) + " " + std::to_string(int(a.VType)) + " " + a.S.str() + "|" +
                      std::to_string(a.I));
        switch (opr) {
        case 1: current.name = a.S.str(); break;
        case 2: current.kind = a.I; break;
        case 3: current.url = a.S.str(); break;
        case 5: current.param = a.I; break;
        case 6: current.paramText = a.S.str(); break;
        default: break;
        }
    }
    void Get(int opr, TValue& a) const
    {
        switch (opr) {
        case 1: a = StrValue(current.name); break;
        case 2: a = IntValue(current.kind); break;
        case 3: a = StrValue(current.url); break;
        case 5: a = IntValue(current.param); break;
        case 6: a = StrValue(current.paramText); break;
        default: break;
        }
    }
};

struct Road {
    testsupport::FakeUI ui;
    testsupport::TempDir dir;
    LoopbackServer server{SiteReply};
    TScriptCall call;
    UrlBase db;
    std::vector<std::string> events, done;

    explicit Road(const char* script = "road.pss", bool withDatabase = true)
    {
        testsupport::PrepareLoopbackClient();
        dir.Write(std::string("libs/") + script, ReadFixture(std::string("host/libs/") + script));
        call.SetBasePath(dir.Sjis() + "morva");
        call.OnBreakLine = [this](TScriptCall&, int line, int) { events.push_back("break " + std::to_string(line)); };
        call.OnTerminate = [this](TScriptCall&) { events.push_back("terminate"); };
        call.OnHTTPDone = [this](TScriptCall& s, const std::string& url, const std::string&, const std::string&) {
            EXPECT_EQ(&s, &call);
            done.push_back(url);
        };
        if (withDatabase) {
            call.OnDataCtrl = [this](TScriptCall& s, int opr, TValue a) {
                EXPECT_EQ(&s, &call);
                return db.Control(opr, a);
            };
            call.OnPutData = [this](TScriptCall& s, int opr, TValue a) {
                EXPECT_EQ(&s, &call);
                db.Put(opr, a);
                return 0;
            };
            call.OnGetData = [this](TScriptCall& s, int opr, TValue& a) {
                EXPECT_EQ(&s, &call);
                db.Get(opr, a);
                return 0;
            };
        }
        // Template names are declared when a script compiles, as at start-up.
        call.SetTemplateVar("AGENT", StrValue("MorvaRoad/1.0"));
        call.LoadScript(script);
        for (const std::string& shown : ui.shown) ADD_FAILURE() << platform::SjisToUtf8(shown);
        call.Manager().GetExecMgr().HTTP().TimeOut = std::chrono::seconds(20);
    }
    std::string Call(const std::string& name, const std::vector<TValue>& args)
    {
        std::string r = "?";
        call.CallFunction(name, args, r);
        return r;
    }
    std::string Conv(const std::string& url, bool useCache = false)
    {
        return Call("MzConvMain",
                    {IntValue(0), StrValue(server.Url("/line/chuo.html")), StrValue(url), Bool(useCache), IntValue(1), StrValue("JC")});
    }
    // The 0-based index of the first source line holding the text (UTF-8).
    int LineOf(const std::string& text) const
    {
        TStringList lines;
        lines.SetText(call.GetString(TStringSelector::Source));
        for (int i = 0; i < lines.Count(); ++i)
            if (lines[i].find(SJ(text)) != std::string::npos) return i;
        ADD_FAILURE() << "no line " << text;
        return -1;
    }
};

// Reads the text as the main window does and writes the first table's viewer text.
std::string ViewerText(Road& r, const std::string& text, TTimeTable& set)
{
    std::string info;
    r.call.GetVarString("SITEINFO", info);
    set.SetSiteInfo(info);
    set.AddSource(text);
    EXPECT_EQ(set.Count(), 1) << platform::SjisToUtf8(text);
    return set.GetOutputText(0);
}

TEST(ScriptRoad, SitesComeOneLinePerCall)
{
    Road r;
    std::vector<std::string> lines;
    for (int i = 0; i < 5; ++i) {
        const std::string line = r.Call("MzAttachSite", {IntValue(i)});
        if (line.empty()) break;
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2u);
    TStringCSV site;
    site.SetCommaText(lines[1]);
    EXPECT_EQ(site.GetInt(0), 0);
    EXPECT_EQ(site.GetField(1), SJ("中央線 (東京方面)"));
    EXPECT_EQ(site.GetInt(2), 0);
    EXPECT_EQ(site.GetField(3), "http://eki.invalid/line/chuo.html");
    site.SetCommaText(lines[0]);
    EXPECT_EQ(site.GetInt(2), -1); // a site root
}

TEST(ScriptRoad, PageLinksFillTheUrlDatabaseThroughTheDataEvents)
{
    Road r;
    r.db.items.push_back({300, 0, 0, SJ("中央線"), "", "JC"});
    const std::string url = r.server.Url("/line/chuo.html");
    const std::string got = r.Call("MzGetPageLinks", {IntValue(0), IntValue(300), StrValue(url), Bool(false)});
    const std::string tt = r.server.Url("/tt/");
    // The node's item came back through GETLOG, the count through @LOGCOUNT.
    EXPECT_EQ(got, SJ("中央線/中央線 駅一覧\r\n三鷹駅 東京方面,") + tt + SJ("mitaka_up.html\r\n三鷹駅 高尾方面,") + tt +
                       SJ("mitaka_down.html\r\n吉祥寺駅 東京方面,") + tt + SJ("kichijoji_up.html?day=all\r\n件数:4"));
    ASSERT_EQ(r.db.items.size(), 4u);
    for (int i = 1; i <= 3; ++i) {
        const UrlBase::Item& item = r.db.items[i];
        EXPECT_EQ(item.node, 300);
        EXPECT_EQ(item.param, i);
        EXPECT_EQ(item.paramText, "JC");
        EXPECT_EQ(item.url.rfind(tt, 0), 0u) << item.url;
    }
    EXPECT_EQ(r.db.items[1].name, SJ("三鷹駅 東京方面"));
    // GET of the node, then per link CLR, the fields and PUT under the node; SORT; COUNT.
    // A number reaches the host as a text that keeps its number, a text as a number
    // that keeps its text.
    const std::vector<std::string> firstLink = {
        "ctl 2 0",
        "put 1 1 " + SJ("三鷹駅 東京方面") + "|0",
        "put 2 3 0|0",
        "put 3 1 " + tt + "mitaka_up.html|0",
        "put 5 3 1|1",
        "put 6 1 JC|0",
        "ctl 1 300",
    };
    ASSERT_GE(r.db.log.size(), 8u);
    EXPECT_EQ(r.db.log[0], "ctl 0 300");
    EXPECT_EQ(std::vector<std::string>(r.db.log.begin() + 1, r.db.log.begin() + 8), firstLink);
    EXPECT_EQ(r.db.log[r.db.log.size() - 2], "ctl 6 0");
    EXPECT_EQ(r.db.log.back().rfind("ctl 5 ", 0), 0u);
    EXPECT_EQ(r.events, std::vector<std::string>{"terminate"});
}

TEST(ScriptRoad, WithoutDataHandlersTheRecordBuiltinsAnswerZero)
{
    Road r("road.pss", false);
    const std::string got = r.Call("MzGetPageLinks", {IntValue(0), IntValue(300), StrValue(r.server.Url("/line/chuo.html")), Bool(false)});
    EXPECT_EQ(got.rfind(SJ("/中央線 駅一覧\r\n"), 0), 0u) << platform::SjisToUtf8(got);
    EXPECT_TRUE(got.ends_with(SJ("件数:0"))) << platform::SjisToUtf8(got);
}

TEST(ScriptRoad, StationPageBecomesTheGoldenViewerText)
{
    Road r;
    const std::string text = r.Conv(r.server.Url("/tt/mitaka_up.html"));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(r.events, std::vector<std::string>{"terminate"});
    ASSERT_EQ(r.server.RequestCount(), 1u);
    const SeenRequest seen = r.server.Requests()[0];
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/tt/mitaka_up.html");
    EXPECT_EQ(seen.Header("User-Agent"), "MorvaRoad/1.0"); // the AGENT template value
    EXPECT_EQ(r.done, std::vector<std::string>{r.server.Url("/tt/mitaka_up.html")});

    TTimeTable set;
    const std::string got = ViewerText(r, text, set);
    const std::string want = Page("mitaka_up.tbl");
    EXPECT_EQ(got, want) << FirstDifference(got, want) << "\nfrom:\n" << platform::SjisToUtf8(text);
    EXPECT_EQ(set.GetFileName(0), SJ("三鷹-東京.TBL"));
    EXPECT_EQ(set.GetItemKey(0), SJ("【駅時刻表】,中央線,三鷹駅,東京方面"));
}

// The AGENT template value comes from the settings; a line break in it adds no header.
TEST(ScriptRoad, AgentTemplateWithALineBreakStaysOneHeader)
{
    Road r;
    r.call.SetTemplateVar("AGENT", StrValue("MorvaRoad/1.0\r\nX-Injected: 1"));
    EXPECT_FALSE(r.Conv(r.server.Url("/tt/mitaka_up.html")).empty());
    const SeenRequest seen = r.server.Requests().at(0);
    EXPECT_EQ(seen.Header("User-Agent"), "MorvaRoad/1.0  X-Injected: 1");
    EXPECT_FALSE(seen.Has("X-Injected"));
}

TEST(ScriptRoad, StatusTextsOfAConversionReachTheHost)
{
    Road r;
    std::vector<std::string> seen;
    r.call.OnHTTPMesg = [&](TScriptCall& s, const std::string& a, const std::string& b) {
        EXPECT_EQ(&s, &r.call);
        seen.push_back("mesg " + a + "|" + b);
    };
    r.call.OnHTTPInfo = [&](TScriptCall& s, int panel, const std::string& text) {
        EXPECT_EQ(&s, &r.call);
        seen.push_back("info " + std::to_string(panel) + " " + text);
    };
    r.call.OnHTTPDone = [&](TScriptCall&, const std::string& url, const std::string&, const std::string&) {
        seen.push_back("done " + url);
    };
    const std::string url = r.server.Url("/tt/mitaka_up.html");
    r.Conv(url);
    // The script's caption and text, the address the client asks for, its progress
    // texts ending in the finished one, the page, then the script's information text.
    ASSERT_GE(seen.size(), 5u);
    EXPECT_EQ(seen[0], SJ("mesg 変換中|") + url);
    EXPECT_EQ(seen[1], "info 2 " + url);
    for (size_t i = 2; i + 2 < seen.size(); ++i) EXPECT_EQ(seen[i].rfind("mesg ", 0), 0u) << i;
    EXPECT_EQ(seen[seen.size() - 3].rfind(SJ("mesg 完了...|"), 0), 0u);
    EXPECT_EQ(seen[seen.size() - 2], "done " + url);
    EXPECT_EQ(seen.back(), SJ("info 3 三鷹駅 東京方面"));
}

TEST(ScriptRoad, PageCacheServesARepeatedConversionWhenAllowed)
{
    Road r;
    r.call.HTTPCache = 1; // days: a page fetched now is still fresh
    const std::string url = r.server.Url("/tt/mitaka_up.html");
    const std::string fresh = r.Conv(url, true);
    ASSERT_FALSE(fresh.empty());
    struct Step {
        bool useCache, clearFirst;
        size_t requests;
    };
    const Step steps[] = {
        {true, false, 1},  // from the cache
        {false, false, 2}, // the item asks for a fresh page
        {true, true, 3},   // the cache was emptied
        {true, false, 3},
    };
    for (const Step& s : steps) {
        if (s.clearFirst) r.call.ClearCache(-1);
        EXPECT_EQ(r.Conv(url, s.useCache), fresh) << s.requests;
        EXPECT_EQ(r.server.RequestCount(), s.requests);
    }
}

TEST(ScriptRoad, BreakpointInTheConversionThenRunOnGivesTheSameText)
{
    Road r;
    const std::string url = r.server.Url("/tt/mitaka_up.html");
    const std::string whole = r.Conv(url);
    const int line = r.LineOf("頁 := $_;"); // right after the fetch
    ASSERT_TRUE(r.call.QueryBreak(line, TBreakKind::CodeLine));
    r.call.ToggleBreak(line, TBreakKind::Line);
    r.events.clear();
    EXPECT_EQ(r.Conv(url), "");
    EXPECT_EQ(r.events, std::vector<std::string>{"break " + std::to_string(line)});
    EXPECT_EQ(r.call.GetState(), TRunState::rsBreak);
    EXPECT_EQ(r.server.RequestCount(), 2u); // the page was fetched before the pause
    r.call.Control(TControlCmd::Run);
    EXPECT_EQ(r.events.back(), "terminate");
    EXPECT_EQ(r.call.GetState(), TRunState::rsEnded);
    // Register A holds the function's result when the resumed run ends.
    EXPECT_EQ(r.call.GetValue(TValueSelector::A).S.str(), whole);
}

TEST(ScriptRoad, SkipDuringAFetchEndsTheCallAsANormalEnd)
{
    Road r;
    bool skipped = false;
    r.ui.onPump = [&] {
        if (skipped || r.server.RequestCount() == 0) return;
        skipped = true;
        EXPECT_TRUE(r.call.Control(TControlCmd::Skip));
    };
    r.Conv(r.server.Url("/stall.html"));
    EXPECT_TRUE(skipped);
    EXPECT_EQ(r.call.GetState(), TRunState::rsEnded);
    // Skip raises nothing itself; the call ends as ended, with its OnTerminate.
    EXPECT_EQ(r.events, std::vector<std::string>{"terminate"});
    // The next call starts afresh and converts the page.
    r.ui.onPump = nullptr;
    EXPECT_FALSE(r.Conv(r.server.Url("/tt/mitaka_up.html")).empty());
}

} // namespace

namespace {

// The search site: the answer page names what arrived; a request that is not what
// the form makes is refused.
const std::string kPostType = "application/x-www-form-urlencoded";
const std::string kMitaka = "%8E%4F%91%E9";   // 三鷹
const std::string kKensaku = "%8C%9F%8D%F5";  // 検索

Reply SearchReply(const SeenRequest& r)
{
    if (r.target == "/search.html") return SjisPage(Page("search.html"));
    const std::string echo = r.method + " " + r.target + " [" + r.body + "]";
    if (r.target == "/cgi/search.cgi") {
        const bool ok = r.method == "POST" && r.Header("Content-Type") == kPostType &&
                        (r.body == "line=JC&dir=up&go=" + kKensaku + "&eki=" + kMitaka ||
                         r.body == "line=JC&dir=up&go=" + kKensaku + "&eki=" + kMitaka + "&");
        return SjisPage(ok ? SJ("<html><h1>検索結果</h1>三鷹駅 東京方面</html>") : "refused " + echo, ok ? 200 : 400);
    }
    if (r.method == "GET" && r.target == "/cgi/find.cgi?mode=near&q=" + kMitaka)
        return SjisPage(SJ("<html>近くの駅: 三鷹駅</html>"));
    return SjisPage("refused " + echo, 400);
}

struct SearchSite {
    testsupport::FakeUI ui;
    testsupport::TempDir dir;
    LoopbackServer server{SearchReply};
    TScriptCall call;

    SearchSite()
    {
        testsupport::PrepareLoopbackClient();
        dir.Write("libs/search.pss", ReadFixture("host/libs/search.pss"));
        call.SetBasePath(dir.Sjis() + "morva");
        call.LoadScript("search.pss");
        for (const std::string& shown : ui.shown) ADD_FAILURE() << platform::SjisToUtf8(shown);
        call.Manager().GetExecMgr().HTTP().TimeOut = std::chrono::seconds(20);
    }
    std::string Search(int how)
    {
        std::string r = "?";
        call.CallFunction("MzConvMain",
                          {IntValue(0), StrValue(""), StrValue(server.Url("/search.html")), Bool(false), IntValue(how), StrValue(SJ("三鷹"))}, r);
        return r;
    }
};

TEST(ScriptRoadForms, SubmitSendsThePostFormFilledIn)
{
    SearchSite s;
    EXPECT_EQ(s.Search(0), SJ("200:<html><h1>検索結果</h1>三鷹駅 東京方面</html>"));
    const std::vector<SeenRequest> seen = s.server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    // The hidden field, the selected option and the pressed button, then the station
    // that the script filled in; no unchecked box, no reset button.
    EXPECT_EQ(seen[1].body, "line=JC&dir=up&go=" + kKensaku + "&eki=" + kMitaka);
}

TEST(ScriptRoadForms, SubmitOfAGetFormSendsTheQueryInTheUrl)
{
    SearchSite s;
    EXPECT_EQ(s.Search(1), SJ("200:<html>近くの駅: 三鷹駅</html>"));
    const std::vector<SeenRequest> seen = s.server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    // The station the script filled in goes percent-encoded, as the form's own fields.
    EXPECT_EQ(seen[1].target, "/cgi/find.cgi?mode=near&q=" + kMitaka);
    EXPECT_EQ(seen[1].body, "");
}

TEST(ScriptRoadForms, FormItemsAndParametersThenPost)
{
    SearchSite s;
    // The fields the script read, then the answer to the post it built from them.
    EXPECT_EQ(s.Search(2), SJ("line=JC;eki=;東京方面=up;高尾方面=down;all=1;go=検索;\r\n"
                              "200:<html><h1>検索結果</h1>三鷹駅 東京方面</html>"));
    const std::vector<SeenRequest> seen = s.server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].Header("Content-Type"), kPostType);
    // The form's own query with the station added; of a name given twice the later
    // item is sent, each item followed by "&".
    EXPECT_EQ(seen[1].body, "line=JC&dir=up&go=" + kKensaku + "&eki=" + kMitaka + "&");
}

} // namespace
