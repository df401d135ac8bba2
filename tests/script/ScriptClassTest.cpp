// The host component over fixture site scripts copied into a temporary libs folder.
#include "script/ScriptClass.h"

#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>
#include <sstream>

namespace {

using platform::SJ;

std::string Fixture(const std::string& name)
{
    // Opened as binary so the line ends stay as stored, because the Source text is later compared
    // byte for byte. A file that cannot be opened gives an empty string here, and the failure
    // shows only in the test that uses it.
    std::ifstream in(std::string(MORVA_FIXTURES) + "/host/libs/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A script host in a temporary folder that writes each event down as text, so a test can compare
// the whole sequence. The folder is declared before the script component and so outlives it. The
// handlers keep a pointer to this object, which must therefore stay where it was built.
struct Host {
    testsupport::FakeUI ui;
    testsupport::TempDir dir;
    TScriptCall call;
    std::vector<std::string> events;

    Host()
    {
        // readme.txt is there to show that other kinds of file are passed over, and B_Site.PSS
        // that the extension counts in any case.
        for (const char* f : {"a_site.pss", "B_Site.PSS", "skipped.pss", "readme.txt"}) dir.Write(std::string("libs/") + f, Fixture(f));
        // The base path is that of a program inside the folder, not the folder itself; its last
        // part is cut off, so BaseFolder gives the folder alone.
        call.SetBasePath(dir.Sjis() + "morva");
        call.OnCompiled = [this](TScriptCall& s) { Record(s, "compiled"); };
        call.OnCompileError = [this](TScriptCall& s, int a, int b) {
            Record(s, "error " + std::to_string(a) + "," + std::to_string(b));
        };
        call.OnChanged = [this](TScriptCall& s, const std::string& n) { Record(s, "changed " + n); };
        call.OnBreakLine = [this](TScriptCall& s, int line, int) { Record(s, "break " + std::to_string(line)); };
        call.OnTerminate = [this](TScriptCall& s) { Record(s, "terminate"); };
    }
    void Record(TScriptCall& sender, std::string e)
    {
        // Every event has to name the component that raised it.
        EXPECT_EQ(&sender, &call);
        events.push_back(std::move(e));
    }
    std::string Call(const std::string& name, const std::vector<TValue>& args)
    {
        // The "?" marks a result that was never written, which tells it apart from a call that
        // answers with an empty string.
        std::string r = "?";
        call.CallFunction(name, args, r);
        return r;
    }
};

// The six arguments of the conversion entry function. Only the last one varies, and the site A
// fixture returns it as the last part of its answer.
std::vector<TValue> ConvArgs(const std::string& ptext)
{
    return {IntValue(0), StrValue("n"), StrValue("i"), IntValue(0), IntValue(0), StrValue(ptext)};
}

TEST(ScriptCall, LoadsScriptsInNameOrderWithoutIgnoredOnes)
{
    Host h;
    // Given in upper case to show that excluded names match in any case. The exclusion works on
    // loading only: ListScriptFiles still returns the file.
    h.call.ExcludeList.Add("SKIPPED.PSS");
    EXPECT_TRUE(h.call.LoadAllScripts().empty());
    std::string names;
    h.call.GetScriptNames(names);
    // Each name is followed by a comma, the last one too. Site A comes first because case does not
    // count in the order; by byte value the capital B would lead.
    EXPECT_EQ(names, "SITEA,SITEB,");
    EXPECT_EQ(h.events, (std::vector<std::string>{"compiled", "compiled"}));
    EXPECT_EQ(h.call.ListScriptFiles(), (std::vector<std::string>{"a_site.pss", "B_Site.PSS", "skipped.pss"}));
    EXPECT_EQ(h.call.GetString(TStringSelector::ScriptName), "SITEB"); // the last one loaded is current
    EXPECT_EQ(h.call.GetInt(TIntSelector::ScriptCount), 2);
    EXPECT_TRUE(h.call.FunctionExistsIn("SITEA", "MzConvMain"));
    // The search covers only the current script, here SITEB, while FunctionExistsIn reaches the
    // other script by its name.
    EXPECT_FALSE(h.call.FunctionExists("MzConvMain"));
    EXPECT_TRUE(h.call.FunctionExists("MzGetPageLinks"));
    std::string name;
    h.call.GetScriptNameOfFile("a_site.pss", name);
    EXPECT_EQ(name, "SITEA");
}

TEST(ScriptCall, TemplateVariablesAreAppliedAgainOnEveryCall)
{
    Host h;
    // Template names are declared when the script compiles, as at start-up.
    h.call.SetTemplateVar("USER", StrValue("kato"));
    h.call.LoadScript("a_site.pss");
    // The answer is the user, a counter and the text passed in. The counter is a global of the
    // script, so a 2 in the second call would mean that the globals were not cleared.
    EXPECT_EQ(h.Call("MzConvMain", ConvArgs("p")), "kato/1/p");
    h.call.SetTemplateVar("USER", StrValue("sato"));
    // The global counter starts empty again: nothing of the last call survives.
    EXPECT_EQ(h.Call("MzConvMain", ConvArgs("q")), "sato/1/q");
    std::vector<std::string> lines;
    // The script is asked for one line at a time by index and ends the list itself with an empty
    // answer.
    for (int i = 0;; ++i) {
        const std::string line = h.Call("MzAttachSite", {IntValue(i)});
        if (line.empty()) break;
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"-1,SiteA,-1,http://a.invalid/", "0,Line sato"}));
    EXPECT_EQ(h.Call("MzExportData", {}), "");
    std::string info;
    h.call.GetVarString("SITEINFO", info);
    EXPECT_EQ(info, "SiteA,0,1,a,b,c");
}

TEST(ScriptCall, EventsOfEachControlCommand)
{
    using C = TControlCmd;
    struct Row {
        std::vector<C> cmds;
        std::vector<std::string> want;
    };
    const Row rows[] = {
        {{C::Reset}, {"break 17"}},
        {{C::ResetRun}, {"break 17", "terminate"}},
        {{C::Reset, C::Trace}, {"break 17", "terminate"}}, // the main block is one instruction
        {{C::Stop}, {"break 17"}},
        {{C::Skip}, {}},
        {{static_cast<C>(7)}, {}},
    };
    for (const Row& r : rows) {
        // A new host for each row, so that no run state is carried over from the row before.
        Host h;
        h.call.LoadScript("a_site.pss");
        // Loading has already raised "compiled", which is not part of the rows.
        h.events.clear();
        for (C c : r.cmds) EXPECT_TRUE(h.call.Control(c));
        EXPECT_EQ(h.events, r.want) << static_cast<int>(r.cmds.back());
    }
}

TEST(ScriptCall, BreakpointStopsACallWithEmptyResult)
{
    Host h;
    h.call.LoadScript("a_site.pss");
    EXPECT_TRUE(h.call.QueryBreak(15, TBreakKind::CodeLine));
    EXPECT_FALSE(h.call.QueryBreak(3, TBreakKind::CodeLine));
    h.call.ToggleBreak(15, TBreakKind::Line);
    h.call.ToggleBreak(-1, TBreakKind::Line);
    h.call.ToggleBreak(15, TBreakKind::CodeLine);
    EXPECT_TRUE(h.call.QueryBreak(15, TBreakKind::Line));
    EXPECT_TRUE(h.call.HasBreaks());
    EXPECT_EQ(h.call.GetInt(TIntSelector::BreakCount), 1);
    h.events.clear();
    // The call returns at the breakpoint, before the function has a result. The empty string
    // replaces the "?", so the result is written even then.
    EXPECT_EQ(h.Call("MzConvMain", ConvArgs("p")), "");
    EXPECT_EQ(h.events, (std::vector<std::string>{"break 15"}));
    EXPECT_EQ(h.call.GetState(), TRunState::rsBreak);
    h.call.Control(TControlCmd::Run); // run on from the breakpoint
    EXPECT_EQ(h.events.back(), "terminate");
    h.call.ClearBreaks();
    EXPECT_FALSE(h.call.HasBreaks());
    // The user part is empty because no template variable was set. The counter is 1 again, so
    // nothing of the interrupted call is left.
    EXPECT_EQ(h.Call("MzConvMain", ConvArgs("p")), "/1/p");
}

TEST(ScriptCall, CompileErrorAndChangedEvents)
{
    Host h;
    h.call.LoadScript("a_site.pss");
    h.call.LoadScript("B_Site.PSS");
    h.events.clear();
    EXPECT_TRUE(h.call.SelectScript("SITEA"));
    // Script names are held in upper case and compared exactly, so this fails and raises no event.
    EXPECT_FALSE(h.call.SelectScript("sitea"));
    // Makes SITEB current without an event. That is why selecting index 0 next counts as a change
    // and gives the second "changed SITEA"; index 9 is out of range and gives none.
    h.call.SetCurrentIndex(1);
    h.call.SelectIndex(0);
    h.call.SelectIndex(9);
    // Setting the source compiles it at once, and the open parenthesis makes that fail, which
    // gives the third event.
    h.call.SetString(TStringSelector::Source, "SCRIPT SITEA;\r\n{ x := (1; }.\r\n");
    EXPECT_EQ(h.events.size(), 3u);
    EXPECT_EQ(h.events[0], "changed SITEA");
    EXPECT_EQ(h.events[1], "changed SITEA");
    EXPECT_EQ(h.events[2].rfind("error ", 0), 0u);
    // SITEA is the current script here, so removing it makes the remaining one current and reports
    // that.
    h.call.RemoveScript("SITEA");
    EXPECT_EQ(h.events.back(), "changed SITEB");
}

TEST(ScriptCall, SelectorTexts)
{
    Host h;
    // Without a script its texts are empty, while the folders are known from the base path alone.
    EXPECT_EQ(h.call.GetString(TStringSelector::ScriptName), "");
    EXPECT_EQ(h.call.GetString(TStringSelector::Source), "");
    EXPECT_EQ(h.call.GetString(TStringSelector::LibsFolder), h.dir.Sjis() + "libs/");
    h.call.LoadScript("a_site.pss");
    EXPECT_EQ(h.call.GetString(TStringSelector::DataFolder), h.dir.Sjis() + "data/");
    EXPECT_EQ(h.call.GetString(TStringSelector::BaseFolder), h.dir.Sjis());
    EXPECT_EQ(h.call.GetString(TStringSelector::RelPath), "a_site.pss");
    EXPECT_EQ(h.call.GetString(TStringSelector::FullPath), h.dir.Sjis() + "libs/a_site.pss");
    EXPECT_EQ(h.call.GetString(TStringSelector::Source), Fixture("a_site.pss"));
    // One past the last selector, FullPath with 15. Unknown numbers give an empty text, 0 or an
    // empty value and do not fail; the next two lines check the other kinds.
    EXPECT_EQ(h.call.GetString(static_cast<TStringSelector>(16)), "");
    EXPECT_EQ(h.call.GetInt(static_cast<TIntSelector>(12)), 0);
    EXPECT_EQ(h.call.GetValue(static_cast<TValueSelector>(9)).VType, TValueKind::Empty);
    // FullPath is put together from the libs folder and the relative path, so it follows at once,
    // although no file of that name exists.
    h.call.SetString(TStringSelector::RelPath, "moved.pss");
    EXPECT_EQ(h.call.GetString(TStringSelector::FullPath), h.dir.Sjis() + "libs/moved.pss");
}

// Every named selector of the door against the number the windows know it by.
TEST(ScriptCall, SelectorNamesAndTheirNumbers)
{
    using S = TStringSelector;
    using I = TIntSelector;
    using V = TValueSelector;
    using C = TControlCmd;
    using K = TBreakKind;
    using H = THostFolder;
    // Callers may use the bare numbers, so inserting or reordering an enumerator would silently
    // change what they ask for. New ones have to leave these values as they are.
    const std::pair<int, int> rows[] = {
        {int(S::ScriptName), 0},  {int(S::SymbolList), 1},  {int(S::StringList), 2},      {int(S::CodeList), 3},
        {int(S::RegDump), 4},     {int(S::StackDump), 5},   {int(S::WatchDump), 6},       {int(S::DataFolder), 7},
        {int(S::BaseFolder), 8},  {int(S::LibsFolder), 9},  {int(S::ExportList), 10},     {int(S::ResponseHeaders), 11},
        {int(S::PageText), 12},   {int(S::Source), 13},     {int(S::RelPath), 14},        {int(S::FullPath), 15},
        {int(I::PC), 0},          {int(I::SPP), 1},         {int(I::BPP), 2},             {int(I::CPP), 3},
        {int(I::FPP), 4},         {int(I::IX), 5},          {int(I::BreakCount), 9},      {int(I::ScriptCount), 10},
        {int(I::TemplateCount), 11},
        {int(V::URL), 0},         {int(V::REF), 1},         {int(V::AGN), 2},             {int(V::A), 3},
        {int(V::B), 4},           {int(V::C), 5},
        {int(C::Reset), 0},       {int(C::ResetRun), 1},    {int(C::Run), 2},             {int(C::Step), 3},
        {int(C::Trace), 4},       {int(C::Stop), 5},        {int(C::Skip), 6},
        {int(K::Line), 0},        {int(K::CodeLine), 1},    {int(K::Address), 2},
        {int(H::AppVersion), 0},  {int(H::Base), 1},        {int(H::Libs), 2},            {int(H::Data), 3},
        {int(TRunState::rsRun), 0}, {int(TRunState::rsStep), 1}, {int(TRunState::rsTrace), 2},
        {int(TRunState::rsEnded), 3}, {int(TRunState::rsStopped), 4}, {int(TRunState::rsBreak), 5},
    };
    // The values are bare integers by now, so the row index is what leads back to the entry that
    // failed.
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(rows[i].first, rows[i].second) << "row " << i;

    // The registers behind the numbers, read through the door.
    Host h;
    h.call.LoadScript("a_site.pss");
    h.call.Control(C::Reset);
    // Held by reference, so the registers compared are those of the running component and not a
    // copy.
    const TExecManager& e = h.call.Manager().GetExecMgr();
    EXPECT_EQ(h.call.GetInt(I::PC), e.PC);
    EXPECT_EQ(h.call.GetInt(I::SPP), e.SPP);
    EXPECT_EQ(h.call.GetInt(I::ScriptCount), 1);
    EXPECT_EQ(h.call.GetValue(V::A).VType, e.A.VType);
    EXPECT_EQ(h.call.GetString(S::ScriptName), "SITEA");
}

TEST(ScriptCall, CheckScriptCompilesWithNoDialogOrEvent)
{
    Host h;
    h.call.LoadScript("a_site.pss");
    h.events.clear();
    // The candidate is compiled apart from the loaded scripts, and its error comes back in the
    // report instead of through OnCompileError.
    const TCompileReport bad = h.call.CheckScript("SCRIPT CAND;\r\n{ x := ( }.\r\n");
    ASSERT_TRUE(bad.Error);
    EXPECT_EQ(bad.Error->ScriptName, "CAND");
    EXPECT_EQ(bad.Error->Line, 1);
    EXPECT_TRUE(h.call.CheckScript(Fixture("a_site.pss")).Compiled);
    EXPECT_TRUE(h.events.empty());
    // The fake UI keeps what would have been shown to the user; here there must be nothing.
    EXPECT_TRUE(h.ui.shown.empty());
    EXPECT_EQ(h.call.GetInt(TIntSelector::ScriptCount), 1); // nothing loaded
    EXPECT_EQ(h.call.GetString(TStringSelector::ScriptName), "SITEA");
    // Recompiling the loaded script reports as data too.
    EXPECT_TRUE(h.call.Recompile().Compiled);
    EXPECT_EQ(h.events, std::vector<std::string>{"compiled"});
}

TEST(ScriptCall, MakeValueArgsConvertsEachKind)
{
    // A plain character pointer on purpose: it becomes a Pointer value, whereas the std::string
    // beside it becomes text.
    const char* text = "z";
    std::vector<TValue> dest(9, EmptyValue);
    // Eight arguments go into nine slots. The 99 in the last slot shows that nothing is written
    // beyond the arguments given.
    dest[8] = IntValue(99);
    MakeValueArgs(dest, {int32_t{7}, true, std::string("x"), 'c', int64_t{0x100000005}, text,
                         TDateTimeArg{double(platform::kUnixEpochDays)}, std::monostate{}});
    EXPECT_EQ(dest[0].VType, TValueKind::Int);
    EXPECT_EQ(dest[0].I, 7);
    EXPECT_EQ(dest[1].VType, TValueKind::Bool);
    EXPECT_EQ(dest[1].I, 1);
    EXPECT_EQ(dest[2].S.str(), "x");
    EXPECT_EQ(dest[3].S.str(), "c");
    // Only the low 32 bits of a 64-bit number are kept: 0x100000005 becomes 5.
    EXPECT_EQ(dest[4].I, 5);
    EXPECT_EQ(dest[5].VType, TValueKind::Pointer);
    EXPECT_EQ(dest[6].VType, TValueKind::Int);
    // A date is turned into an integer counted from the Unix epoch, so the day number of the epoch
    // itself gives 0.
    EXPECT_EQ(dest[6].I, 0);
    EXPECT_EQ(dest[7].VType, TValueKind::Empty);
    EXPECT_EQ(dest[8].I, 99);
}

TEST(ScriptCall, ClearCacheEmptiesTheDataFoldersCacheAndRestoresTheCursor)
{
    // With no script loaded there is still the program's cache folder to empty.
    for (bool withScript : {false, true}) {
        Host h;
        if (withScript) h.call.LoadScript("a_site.pss");
        h.dir.Write("data/cache/0123abcd", "page");
        h.dir.Write("data/keep.txt", "not in the cache");
        h.call.ClearCache(-1);
        // The busy cursor is counted, so every start needs its end; any other depth would leave it
        // showing or end it too often.
        EXPECT_EQ(h.ui.busyDepth, 0);
        EXPECT_FALSE(platform::FileExists(h.dir.Sjis() + "data/cache/0123abcd")) << withScript;
        EXPECT_TRUE(platform::FileExists(h.dir.Sjis() + "data/keep.txt"));
    }
    TScriptCall noFolder; // no program folder: nothing to delete, no failure
    noFolder.ClearCache(-1);
}

TEST(ScriptCall, AnUnreadableScriptFileIsReportedAndTheOthersStillLoad)
{
    Host h;
    // Listed as a file, but reading it fails (EIO), also for root.
    const std::string bad = h.dir.Path() + "libs/aa_bad.pss";
    // A symbolic link to a system file makes the read itself fail. Taking away the read permission
    // would not do, because root may read regardless.
    ASSERT_EQ(::symlink("/proc/self/mem", bad.c_str()), 0);
    const std::vector<std::string> failed = h.call.LoadAllScripts();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_NE(failed[0].find("aa_bad.pss"), std::string::npos) << platform::SjisToUtf8(failed[0]);
    std::string names;
    h.call.GetScriptNames(names);
    // SKIPPED is loaded as well, since this host excludes nothing.
    EXPECT_EQ(names, "SITEA,SITEB,SKIPPED,");
}

} // namespace

namespace {

using testsupport::LoopbackServer;
using testsupport::Reply;

// Adds a local web server with two pages that link to each other in one direction; any other
// address stalls without an answer, which gives a test time to stop the call. The base part is
// built first, so the folder and the event handlers exist before the script is loaded here.
struct FetchHost : Host {
    LoopbackServer server{[](const testsupport::SeenRequest& r) {
        if (r.target == "/page.html") return testsupport::TextReply("<html><a href=\"next.html\">Next</a>top</html>");
        if (r.target == "/next.html") return testsupport::TextReply("<html>second page</html>");
        Reply stall;
        stall.stall = true;
        stall.headStall = true;
        return stall;
    }};
    FetchHost()
    {
        dir.Write("libs/fetch.pss", Fixture("fetch.pss"));
        call.LoadScript("fetch.pss");
        // Limits how long a test can hang when stopping a stalled request does not work.
        call.Manager().GetExecMgr().HTTP().TimeOut = std::chrono::seconds(20);
        events.clear();
    }
};

TEST(ScriptCallFetch, EntryFunctionsAnswerWithFetchedPages)
{
    FetchHost h;
    std::vector<std::string> done;
    h.call.OnHTTPDone = [&](TScriptCall& s, const std::string& url, const std::string&, const std::string& raw) {
        EXPECT_EQ(&s, &h.call);
        done.push_back(url + "|" + raw);
    };
    const std::string page = h.server.Url("/page.html");
    EXPECT_EQ(h.Call("MzConvMain", {IntValue(0), StrValue(""), StrValue(page), IntValue(0), IntValue(0), StrValue("")}),
              "200:<html><a href=\"next.html\">Next</a>top</html>");
    EXPECT_EQ(h.Call("MzGetPageLinks", {IntValue(0), IntValue(0), StrValue(page), IntValue(0)}), "200:<html>second page</html>");
    // One page for the first call and two for the second, which fetches the page and then the page
    // its link leads to.
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].substr(0, page.size()), page);
    EXPECT_NE(done[2].find("second page"), std::string::npos);
    EXPECT_EQ(h.events, (std::vector<std::string>{"terminate", "terminate"}));
}

TEST(ScriptCallFetch, StopDuringAFetchEndsTheCall)
{
    FetchHost h;
    bool stopped = false;
    // Runs while the fetch waits. It holds back until the server has seen the request, so that the
    // stop hits a transfer under way, and the flag makes it stop only once.
    h.ui.onPump = [&] {
        if (stopped || h.server.RequestCount() == 0) return;
        stopped = true;
        EXPECT_TRUE(h.call.Control(TControlCmd::Stop));
    };
    EXPECT_EQ(h.Call("MzConvMain", {IntValue(0), StrValue(""), StrValue(h.server.Url("/stall")), IntValue(0), IntValue(0), StrValue("")}), "");
    EXPECT_TRUE(stopped);
    EXPECT_EQ(h.call.GetState(), TRunState::rsStopped);
    // A stopped call raises no "terminate", unlike one that runs to its end.
    ASSERT_EQ(h.events.size(), 1u); // the stop's OnBreakLine only
    EXPECT_EQ(h.events[0].rfind("break ", 0), 0u);
}

// Stop pressed while the window shows the URL, before the transfer starts: the request
// is never sent and the call ends at once instead of waiting for the stalled server.
// Stop while no request is coming is forgotten by the next call.
TEST(ScriptCallFetch, StopBeforeTheTransferStartsEndsTheCall)
{
    FetchHost h;
    bool stopAtUrl = true;
    // The handler reads the flag by reference, so clearing it later lets the second call through
    // with the same handler.
    h.call.OnHTTPInfo = [&](TScriptCall& s, int panel, const std::string&) {
        if (panel == 2 && stopAtUrl) {
            EXPECT_TRUE(s.Control(TControlCmd::Stop));
        }
    };
    EXPECT_EQ(h.Call("MzConvMain", {IntValue(0), StrValue(""), StrValue(h.server.Url("/stall")), IntValue(0), IntValue(0), StrValue("")}), "");
    EXPECT_EQ(h.call.GetState(), TRunState::rsStopped);
    // Shows that the stop took effect before anything was sent, not merely while waiting for the
    // answer.
    EXPECT_EQ(h.server.RequestCount(), 0u);

    stopAtUrl = false;
    h.call.Control(TControlCmd::Stop); // idle: nothing to stop
    const std::string page = h.server.Url("/page.html");
    EXPECT_EQ(h.Call("MzConvMain", {IntValue(0), StrValue(""), StrValue(page), IntValue(0), IntValue(0), StrValue("")}),
              "200:<html><a href=\"next.html\">Next</a>top</html>");
}

} // namespace

namespace {

TEST(ScriptCall, TheUrlPanelAndTheDoneEventNeverShowThePassword)
{
    // The plain host is used because the template variable has to be set before the script
    // compiles, and FetchHost loads its script while it is being built.
    Host h;
    LoopbackServer server([](const testsupport::SeenRequest&) { return testsupport::TextReply("<html>page</html>"); });
    h.dir.Write("libs/fetch.pss", Fixture("fetch.pss"));
    h.call.SetTemplateVar("PASS", StrValue("hunter22"));
    h.call.LoadScript("fetch.pss");
    std::vector<std::string> shown;
    h.call.OnHTTPInfo = [&](TScriptCall&, int panel, const std::string& msg) {
        shown.push_back(std::to_string(panel) + " " + msg);
    };
    h.call.OnHTTPDone = [&](TScriptCall&, const std::string& url, const std::string&, const std::string&) {
        shown.push_back("done " + url);
    };
    const std::string url = server.Url("/p.html?user=me&pw=hunter22");
    EXPECT_EQ(h.Call("MzConvMain", {IntValue(0), StrValue(""), StrValue(url), IntValue(0), IntValue(0), StrValue("")}),
              "200:<html>page</html>");
    const std::string masked = server.Url("/p.html?user=me&pw=********");
    // The handlers get a masked copy with eight asterisks for the eight characters of the value.
    // The request itself must keep the real one, or the login would fail, and the check on the
    // server's side below makes sure of that.
    EXPECT_EQ(shown, (std::vector<std::string>{"2 " + masked, "done " + masked}));
    EXPECT_EQ(server.Requests().at(0).target, "/p.html?user=me&pw=hunter22");
}

TEST(ScriptCall, WatchesAndDumpsNeverShowThePassword)
{
    Host h;
    h.dir.Write("libs/secret.pss", Fixture("secret.pss"));
    h.call.SetTemplateVar("PASS", StrValue("hunter22"));
    h.call.LoadScript("secret.pss");
    h.call.AddWatch("G", "");        // no parent: nothing marked
    EXPECT_EQ(h.call.GetString(TStringSelector::WatchDump), "");
    h.call.AddWatch("G", "SECRET");
    // The pause has to come after the assignment, so that the variable, and whatever else the
    // dumps show, can hold the value at all.
    h.call.ToggleBreak(6, TBreakKind::Line);
    EXPECT_EQ(h.Call("F", {}), "");  // paused after g := %PASS%
    EXPECT_NE(h.call.GetString(TStringSelector::WatchDump).find("G,"), std::string::npos);
    // The mask itself must be present. Otherwise a dump that left the value out altogether would
    // also pass the search below.
    EXPECT_NE(h.call.GetString(TStringSelector::WatchDump).find("********"), std::string::npos);
    using S = TStringSelector;
    // Covers the code listing, the registers and the stack besides the watches, since each of them
    // could show the value in its own way.
    for (S view : {S::CodeList, S::RegDump, S::StackDump, S::WatchDump})
        EXPECT_EQ(h.call.GetString(view).find("hunter22"), std::string::npos) << static_cast<int>(view);
    h.call.ClearWatches();
    EXPECT_EQ(h.call.GetString(TStringSelector::WatchDump), "");
}

} // namespace
