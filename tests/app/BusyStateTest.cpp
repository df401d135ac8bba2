// The busy state over the whole command table during a conversion run, and what the
// window hands to the site scripts: the template values and the conversion's six
// arguments, read back from the memo line of tests/fixtures/main/libs/echo.pss.
#include "ConvProgram.h"

#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace mainwin;
using namespace convtest;

namespace {

const char* kLineOne = "時刻表サイト\\返答サイト\\一号線";
const char* kLineTwo = "時刻表サイト\\返答サイト\\二号線";

// A program folder with the echo site (and, for the export entries, the bus site).
struct Echo : testsupport::ProgramFolder {
    testsupport::FakeUI ui;
    TInitParam settings{std::make_unique<testsupport::NoSecrets>()};
    FakeMainView view;
    std::unique_ptr<TMainCore> core;

    Echo() : ProgramFolder({"echo.pss", "bus.pss"}) {}
    ~Echo()
    {
        if (core && !core->Closed()) core->FormClose();
    }
    TMainCore& Start()
    {
        core = std::make_unique<TMainCore>(view, settings, ExeName());
        core->FormCreate();
        return *core;
    }
    // Selects a line and reads its stations into the list.
    void ShowLine(const char* utf8Path)
    {
        TTreeNode* n = view.FindNode(utf8Path);
        ASSERT_NE(n, nullptr) << utf8Path;
        core->Browser().SelectTreeNode(n);
        core->Browser().RefreshNode(false);
    }
    void Pick(const char* caption)
    {
        const auto& rows = view.Rows();
        auto it = std::find_if(rows.begin(), rows.end(), [&](const TListRow& r) { return U(r.Caption) == caption; });
        ASSERT_NE(it, rows.end()) << caption;
        view.selected = {static_cast<int>(it - rows.begin())};
        core->Browser().ListView1SelectItem(view.selected.back(), true);
    }
    // The fields of the memo line the script answered, between "|" (UTF-8).
    std::vector<std::string> Answer() const
    {
        const std::string text = U(view.infoOutput);
        const size_t from = text.find("メモ,|");
        std::vector<std::string> out;
        if (from == std::string::npos) return out;
        size_t at = from + std::string("メモ,|").size();
        for (size_t bar = text.find('|', at); bar != std::string::npos; bar = text.find('|', at)) {
            out.push_back(text.substr(at, bar - at));
            at = bar + 1;
        }
        return out;
    }
};

enum Arg { aSite, aNode, aUrl, aCache, aParam, aParamText, aUser, aPass, aLastDate, aPUser, aPPass, aAgent, aSaveFolder };

// ---- The busy state

TEST(BusyState, EveryCommandOfTheListIsDisabledDuringARunAndEnabledAfter)
{
    Echo p;
    p.view.helpExists = true;
    TMainCore& core = p.Start();
    p.ShowLine(kLineTwo);
    p.Pick("北駅");
    core.Execute(TCmd::MakeTable); // a first table: the table commands have something to act on
    ASSERT_EQ(core.Tables.Count(), 1);
    TCommandStates during{};
    bool seen = false;
    p.ui.onPump = [&] {
        if (seen || !core.Busy()) return;
        seen = true;
        during = p.view.states;
    };
    core.Execute(TCmd::MakeTable);
    p.ui.onPump = nullptr;
    ASSERT_TRUE(seen);
    ASSERT_FALSE(core.Busy());
    const TCommandStates& after = p.view.states;
    struct Row {
        TCmd id;
        bool during, after;
    };
    const Row rows[] = {
        // The list the busy state disables, in its order.
        {TCmd::AppEnd, false, true},
        {TCmd::DispVersion, false, true},
        {TCmd::HelpAction, false, true},
        {TCmd::OpenPage, false, true},
        {TCmd::Refreshed, false, true},
        {TCmd::OpenSite, false, true},
        {TCmd::AllRefresh, false, true},
        {TCmd::MainPanel, false, true},
        {TCmd::LeftPanel, false, true},
        {TCmd::ListBtn, false, true},
        {TCmd::MakeTable, false, true},
        {TCmd::N_Conv2, false, true},
        {TCmd::N_AddConv, false, true},
        {TCmd::GoFind, false, true},
        {TCmd::FindString, false, true},
        {TCmd::SaveAll, false, true},
        {TCmd::SaveTable, false, true},
        {TCmd::AutoSave, false, true},
        {TCmd::CopyData, false, true},
        {TCmd::ExportAction, false, true},
        {TCmd::N_NextHol, false, true},
        {TCmd::MarkAction, false, true},
        {TCmd::ClearFavorit, false, true},
        {TCmd::InitData, false, true}, // the reset item N4
        {TCmd::N7, false, true},       // cache erase
        {TCmd::DocDebug, false, true}, // the HTTP information button
        {TCmd::EraseBtn, false, true}, // on the conversion tool bar
        // Enabled during the run only.
        {TCmd::StopBtn, true, false},
        // Left as they are: saving the URL data, the merge commands, the switches, the
        // options dialog and the debugger.
        {TCmd::SaveAction, true, true},
        {TCmd::N_Merge, true, true},
        {TCmd::N_ReMerge, true, true},
        {TCmd::N49, true, true},
        {TCmd::MergeAction, true, true},
        {TCmd::MarkLocal, true, true},
        {TCmd::CacheEnable, true, true},
        {TCmd::MemoWrap, true, true},
        {TCmd::SetupAction, true, true},
        {TCmd::DebugAction, true, true},
        // The tidy removes nodes: it waits until no run is active.
        {TCmd::ArrangeAction, false, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(during[Index(r.id)].Enabled, r.during) << "during the run: " << Command(r.id).Name;
        EXPECT_EQ(after[Index(r.id)].Enabled, r.after) << "after the run: " << Command(r.id).Name;
    }
}

// ---- What the scripts are given

TEST(ScriptArguments, TheSevenTemplateValuesReachTheEntryFunction)
{
    Echo p;
    TMainCore& core = p.Start();
    p.settings.Internet.User = SJ("利用者");
    p.settings.Internet.Pass = SJ("合言葉");
    p.settings.Internet.ProxyUser = SJ("代理人");
    p.settings.Internet.ProxyPass = SJ("代理の鍵");
    p.settings.UserAgent = "Guard/1.0";
    core.SetSaveFolder(SJ("/home/利用者/時刻表/"));
    const platform::TDateTime now = platform::EncodeDate(2026, 12, 17) + (13 * 60 + 5) / 1440.0;
    platform::ScopedClock clock(now);
    p.ShowLine(kLineOne);
    p.Pick("南駅");
    core.Execute(TCmd::MakeTable);
    const std::vector<std::string> a = p.Answer();
    ASSERT_EQ(a.size(), 13u) << U(p.view.infoOutput);
    const long long unix = std::llround((now - 25569.0) * 86400.0);
    EXPECT_EQ(a[aUser], "利用者");
    EXPECT_EQ(a[aPass], "合言葉");
    EXPECT_EQ(a[aLastDate], std::to_string(unix));
    EXPECT_EQ(a[aPUser], "代理人");
    EXPECT_EQ(a[aPPass], "代理の鍵");
    EXPECT_EQ(a[aAgent], "Guard/1.0");
    EXPECT_EQ(a[aSaveFolder], "/home/利用者/時刻表/");
    // Set again before every call: a changed setting reaches the next run.
    p.settings.Internet.ProxyPass = SJ("新しい鍵");
    core.Execute(TCmd::MakeTable);
    EXPECT_EQ(p.Answer().at(aPPass), "新しい鍵");
}

TEST(ScriptArguments, TheConversionPassesTheItemsSixArguments)
{
    struct Row {
        const char* line;
        const char* station;
        TCmd command;
        std::vector<std::string> want; // site, node URL (after the port), item URL, cache, Param, ParamText
    };
    const Row rows[] = {
        {kLineTwo, "北駅", TCmd::MakeTable, {"2", "/echo/two.html", "/echo/two.html?n", "1", "7", "北の箱"}},
        {kLineOne, "南駅", TCmd::N_Conv2, {"1", "/echo/one.html", "/echo/one.html?s", "0", "-3", ""}},
        {kLineOne, "北駅", TCmd::MakeTable, {"1", "/echo/one.html", "/echo/one.html?n", "1", "7", "北の箱"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.line) + " " + r.station);
        Echo p;
        TMainCore& core = p.Start();
        ASSERT_TRUE(core.Checked(TCmd::CacheEnable));
        p.ShowLine(r.line);
        p.Pick(r.station);
        core.Execute(r.command);
        std::vector<std::string> a = p.Answer();
        ASSERT_EQ(a.size(), 13u) << U(p.view.infoOutput);
        a.resize(6);
        const std::string host = p.Url("/");
        for (int i : {aNode, aUrl})
            if (a[i].rfind(host, 0) == 0) a[i].replace(0, host.size(), "/");
        EXPECT_EQ(a, r.want);
    }
}

TEST(ScriptArguments, TheRefreshGetsTheTemplateValuesToo)
{
    Echo p;
    TMainCore& core = p.Start();
    p.settings.Internet.User = SJ("利用者");
    p.settings.UserAgent = "Guard/2.0";
    p.ShowLine(kLineOne);
    std::vector<std::string> captions;
    for (const TListRow& r : p.view.Rows()) captions.push_back(U(r.Caption));
    EXPECT_NE(std::find(captions.begin(), captions.end(), "雛形|利用者|Guard/2.0"), captions.end());
    EXPECT_FALSE(core.Busy());
}

// ---- Stop during a page of links

TEST(ConversionStop, StopDuringAPageOfLinksEndsTheBatch)
{
    Conv c;
    // The line page lists the page of links first; its page stalls until stopped.
    c.pages = [](const testsupport::SeenRequest& r) -> std::optional<testsupport::Reply> {
        if (r.target == "/conv/line.html")
            return testsupport::ConvReply("<html><a href=\"/conv/sub.html\">支線一覧</a> "
                                          "<a href=\"../ctt/a_north.txt\">A駅 北町方面</a></html>");
        if (r.target == "/conv/sub.html") {
            testsupport::Reply stall;
            stall.headStall = true;
            return stall;
        }
        return testsupport::ConvPage(r);
    };
    TMainCore& core = c.Start();
    bool stopped = false; // once: the next item's run must go on unless the batch ends
    c.ui.onPump = [&] {
        if (stopped || !c.Requested("/conv/sub.html") || !core.Running()) return;
        stopped = true;
        core.Execute(TCmd::StopBtn);
    };
    c.Pick({"支線一覧", kANorth});
    EXPECT_EQ(c.Run().ConvertSelected(TConvSender::MakeTable, false), TRunEnd::Stopped);
    c.ui.onPump = nullptr;
    EXPECT_FALSE(c.Requested("/ctt/a_north.txt"));
    EXPECT_EQ(core.Tables.Count(), 0);
    EXPECT_FALSE(core.Busy());
}

} // namespace
