// The HTTP built-ins: compiled scripts fetch from the loopback server and leave
// their results in A, @URL and the system variables _ @ $ ^.
#include "script/SExec.h"

#include "common/HTMLParse.h"
#include "common/HTTP3.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/Gzip.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::LoopbackServer;
using testsupport::Reply;
using testsupport::SeenRequest;
using testsupport::TextReply;

namespace {

// Only the data folder gets a real path; a request for another folder returns an empty string.
// DOWNLOAD therefore writes into the test's temporary folder.
struct Host : TExecOwner {
    std::string data;
    std::string HostFolder(THostFolder which) const override { return which == THostFolder::Data ? data : std::string(); }
    int32_t HostVersion() const override { return 0; }
};

// Form p posts to an absolute path, while form g uses GET with a relative action, which resolves
// against /form.html to /find.cgi. The submit buttons have no name, so they add no item to what is
// sent: pressing go gives k and q only.
const std::string kFormPage =
    "<html><body>\r\n"
    "<form name=\"p\" method=\"POST\" action=\"/post.cgi\">\r\n"
    "<input type=\"hidden\" name=\"k\" value=\"1\">\r\n"
    "<input type=\"text\" name=\"q\" value=\"\">\r\n"
    "<input type=\"submit\" value=\"go\">\r\n"
    "</form>\r\n"
    "<form name=\"g\" method=\"GET\" action=\"find.cgi\">\r\n"
    "<input type=\"hidden\" name=\"m\" value=\"2\">\r\n"
    "<input type=\"submit\" value=\"look\">\r\n"
    "</form>\r\n"
    "<a href=\"/next.html?page=2\">Next</a> <a href=\"/other.html\">Other</a>\r\n"
    "</body></html>\r\n";

// Each test gets a fresh manager, folder and fake UI. The manager keeps a pointer to host, so m is
// declared last: members are destroyed in reverse order, and it goes before the host and the
// folder it uses.
class ExecHttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::PrepareLoopbackClient();
        host.data = dir.Sjis();
        m.SetOwner(&host);
        // An upper bound for replies that should arrive at once. Tests that wait for a silent
        // server set a much shorter limit themselves.
        m.HTTP().TimeOut = 5s;
    }

    // Compiles FUNCTION F with the body (UTF-8) and returns its result as UTF-8.
    std::string Run(const std::string& body)
    {
        // The body becomes function F and the main block stays empty, so the script does nothing
        // until CallFunction. Bodies may use a, b, c, n, s and u without declaring them; g is
        // global, so a test can read it after the run. The whole source is converted to Shift_JIS,
        // which matters for Japanese literals.
        m.Source = platform::SJ("SCRIPT t;\r\nVAR g;\r\nFUNCTION F: STRING;\r\nVAR a, b, c, n, s, u;\r\n{\r\n" + body +
                                "\r\n}\r\n{ }.");
        TCompiler compiler;
        // EXPECT rather than ASSERT, since ASSERT macros return without a value and cannot stand
        // in a function that returns a string. The messages shown by the fake UI are then added as
        // failures, so a compile error can be read in the test log.
        EXPECT_TRUE(m.Compile(compiler));
        for (const auto& shown : ui.shown) ADD_FAILURE() << platform::SjisToUtf8(shown);
        // Runs on the same manager share its HTTP settings: a login set in one Run still holds in
        // the next. Scripts that need a page loaded fetch it in their own body.
        m.PrepareRun();
        return platform::SjisToUtf8(m.CallFunction("F", {}));
    }
    // A script text literal of the server's URL for a path.
    std::string Lit(const LoopbackServer& s, const std::string& path) const { return "'" + s.Url(path) + "'"; }
    // Slot 0 is the page text, slot 1 the status and slot 3 the cookies after a GET. Unlike Run,
    // this returns the text without converting it to UTF-8.
    std::string Sys(int k) const { return m.SlotText(k); }

    testsupport::FakeUI ui;
    testsupport::TempDir dir;
    Host host;
    TExecManager m;
};

// The fallback echoes method, target and body, so $_ shows exactly what the client sent, for
// example "POST /post.cgi [k=1&q=abc]". The echo ends in a line break that is gone from $_ but
// stays in a downloaded file.
Reply PageReply(const SeenRequest& r)
{
    if (r.target == "/form.html") return TextReply(kFormPage);
    if (r.target == "/cookie.html") {
        Reply reply = TextReply("with cookies");
        // Two separate headers, one with an attribute, to show that slot 3 gets each cookie whole
        // on its own line.
        reply.With("Set-Cookie", "sid=42; path=/").With("Set-Cookie", "lang=ja");
        return reply;
    }
    if (r.target == "/missing.html") return TextReply("gone\r\n", 404);
    return TextReply(r.method + " " + r.target + " [" + r.body + "]\r\n");
}

TEST_F(ExecHttpTest, GetEncodesTheUrlAndFillsTheResults)
{
    LoopbackServer server(PageReply);
    EXPECT_EQ(Run("n := GET(" + Lit(server, "/a b.html?x=1") + "); result := FMTSTR('%d', n);"), "200");
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/a%20b.html?x=1");
    EXPECT_EQ(Sys(0), "GET /a%20b.html?x=1 []");
    // After a GET, @URL drops the query: /a%20b.html?x=1 leaves /a%20b.html. After a POST the
    // query stays, as the /p.cgi?v=1 check further down shows.
    EXPECT_EQ(m.URL, server.Url("/a%20b.html"));
    EXPECT_NE(Sys(1).find("200 OK"), std::string::npos);
    EXPECT_EQ(m.HTMLParser().URL, m.URL);

    Run("n := GET(" + Lit(server, "/cookie.html") + ");");
    EXPECT_EQ(Sys(3), "sid=42; path=/\r\nlang=ja\r\n");
    EXPECT_EQ(Sys(0), "with cookies");
}

// With no connection there is no answer at all, so the result is -1 but $_ still holds the first
// page. An answer that starts and then fails empties $_ instead, as the next tests check.
TEST_F(ExecHttpTest, GetOfAnUnreachableSiteKeepsThePreviousPage)
{
    LoopbackServer server(PageReply);
    const std::string refused = "'http://127.0.0.1:" + std::to_string(testsupport::RefusedPort()) + "/x.html'";
    EXPECT_EQ(Run("GET(" + Lit(server, "/first.html") + "); n := GET(" + refused +
                  "); result := FMTSTR('%d', n) + ':' + $_;"),
              "-1:GET /first.html []");
    EXPECT_EQ(m.RunState, TRunState::rsEnded);
}

// An answer that breaks off is no page: GET gives -1 and an empty page, never the
// previous page's text, and the script runs on.
TEST_F(ExecHttpTest, GetOfAnAnswerThatBreaksOffLeavesNoPage)
{
    // This limit is what ends the endless reply and the gzip one. The packed body is far below 1
    // MiB and only exceeds it when unpacked to 4 MiB, so the limit has to count unpacked bytes.
    m.HTTP().MaxBody = 1 << 20;
    const std::string bomb = testsupport::Gzip(std::string(4 << 20, '\0'));
    LoopbackServer server([&](const SeenRequest& r) {
        if (r.target == "/cut.html") {
            // Sends 5000 bytes, announces 5000 more and then drops the connection, so the client
            // can tell the body is short.
            Reply reply = TextReply(std::string(5000, 'c'));
            reply.extraLength = 5000;
            reply.drop = true;
            return reply;
        }
        if (r.target == "/endless.html") {
            // With no length announced, the client cannot refuse this body in advance and has to
            // notice the limit while reading.
            Reply reply = TextReply("");
            reply.sendLength = false;
            reply.endless = std::string(65536, 'e');
            return reply;
        }
        if (r.target == "/bomb.html") return TextReply(bomb).With("Content-Encoding", "gzip");
        return PageReply(r);
    });
    for (const char* broken : {"/cut.html", "/endless.html", "/bomb.html"}) {
        // The first GET fills $_ with a good page. The empty text after "-1:" then proves that the
        // broken answer cleared it, not that it was never set.
        EXPECT_EQ(Run("GET(" + Lit(server, "/first.html") + "); n := GET(" + Lit(server, broken) +
                      "); result := FMTSTR('%d', n) + ':' + $_;"),
                  "-1:")
            << broken;
        EXPECT_EQ(m.RunState, TRunState::rsEnded) << broken;
        EXPECT_EQ(Run("n := DOWNLOAD(" + Lit(server, broken) + ", 1); result := FMTSTR('%d', n) + ':' + $^;"), "-1:")
            << broken;
    }
    // Six broken fetches, three of them downloads, have left nothing behind, not even a partial
    // file.
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(platform::SjisToUtf8(dir.Sjis()))));
}

// Replies that go silent: after the header block, or in the middle of a body with or
// without its length.
std::optional<Reply> StallReply(const SeenRequest& r)
{
    // Returns nullopt for other targets so that each server can add its own replies. Matching by
    // prefix lets /stall-open.html and /stall-open/t.txt share one case. The half pages begin like
    // the client's own error text, so page content must not be mistaken for a result.
    Reply reply = TextReply("");
    if (r.target.starts_with("/stall-headers"))
        reply.extraLength = 100;
    else if (r.target.starts_with("/stall-length"))
        reply = TextReply("[error 100: half a page"), reply.extraLength = 100;
    else if (r.target.starts_with("/stall-open"))
        reply = TextReply("[error 100: half a page"), reply.sendLength = false;
    else
        return std::nullopt;
    // The connection goes silent instead of closing, so only the client's time-out can end the
    // fetch.
    reply.stall = true;
    return reply;
}

// A time-out is never a page: GET gives -1, $_ holds nothing of it, and the script
// goes on.
TEST_F(ExecHttpTest, GetThatTimesOutLeavesNoPage)
{
    LoopbackServer server([](const SeenRequest& r) { return StallReply(r).value_or(PageReply(r)); });
    for (const char* stalled : {"/stall-headers.html", "/stall-length.html", "/stall-open.html"}) {
        m.HTTP().TimeOut = 300ms;
        EXPECT_EQ(Run("GET(" + Lit(server, "/first.html") + "); n := GET(" + Lit(server, stalled) +
                      "); result := FMTSTR('%d', n) + ':' + $_;"),
                  "-1:")
            << stalled;
        // The script sees -1 for different failures; the client's own code tells them apart. Here
        // 100 is a time-out, and a cancel gives 101.
        EXPECT_EQ(m.HTTP().ResultCode, 100) << stalled;
        EXPECT_EQ(m.RunState, TRunState::rsEnded) << stalled;
    }
}

// A download replaces its file only with a whole 2xx answer; every failure leaves the
// old file as it was and no new one.
TEST_F(ExecHttpTest, DownloadKeepsWhatItWouldReplaceUntilItSucceeds)
{
    // The stalls are tried first; the last line is the one good answer, used by the final download
    // after all failures.
    LoopbackServer server([](const SeenRequest& r) {
        if (std::optional<Reply> stall = StallReply(r)) return *stall;
        if (r.target.starts_with("/gone/")) return TextReply("<html>not found</html>", 404);
        if (r.target.starts_with("/broken/")) return TextReply("<html>server error</html>", 500);
        return TextReply("new bytes");
    });
    const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::RefusedPort());
    const std::string show = "result := FMTSTR('%d', n) + ':' + $^;";
    // Each URL ends in t.txt, the name of the file already in the folder, so a careless write
    // would hit it. HTTP errors show their status code, while a refused or stalled connection
    // shows -1; $^ is empty in both cases.
    struct Case {
        std::string url;
        int mode;
        std::string shown;
    } cases[] = {
        {server.Url("/gone/t.txt"), 1, "404:"},
        {server.Url("/broken/t.txt"), 1, "500:"},
        {server.Url("/broken/t.txt"), 2, "500:"},
        {refused + "/t.txt", 1, "-1:"},
        {server.Url("/stall-headers/t.txt"), 1, "-1:"},
        {server.Url("/stall-length/t.txt"), 1, "-1:"},
        {server.Url("/stall-open/t.txt"), 2, "-1:"},
    };
    dir.Write("t.txt", "old bytes");
    for (const Case& c : cases) {
        m.HTTP().TimeOut = 300ms;
        EXPECT_EQ(Run("n := DOWNLOAD('" + c.url + "', " + std::to_string(c.mode) + ");" + show), c.shown) << c.url;
        EXPECT_EQ(dir.Read("t.txt"), "old bytes") << c.url;
        // Listing the folder also catches leftovers under another name, such as a temporary file
        // or the fresh name mode 2 would pick.
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, (std::vector<std::string>{"t.txt"})) << c.url;
    }
    m.HTTP().TimeOut = 5s;
    EXPECT_EQ(Run("n := DOWNLOAD(" + Lit(server, "/ok/t.txt") + ", 1);" + show), "200:" + dir.Sjis() + "t.txt");
    EXPECT_EQ(dir.Read("t.txt"), "new bytes");
}

TEST_F(ExecHttpTest, AgentFromTheScriptCannotAddAHeader)
{
    LoopbackServer server(PageReply);
    // The C++ escape puts a real line break inside the script's quoted text. It reaches the server
    // as a space, so the rest stays part of the User-Agent value and does not start a header of
    // its own.
    Run("@HTTP_AGENT := 'ag' + \"\n\" + 'X-Injected: 1'; GET(" + Lit(server, "/a.html") + ");");
    const SeenRequest seen = server.Requests().at(0);
    EXPECT_EQ(seen.Header("User-Agent"), "ag X-Injected: 1");
    EXPECT_FALSE(seen.Has("X-Injected"));
}

TEST_F(ExecHttpTest, SubmitEncodesTheOverrideItems)
{
    LoopbackServer server(PageReply);
    // Items are encoded from their Shift_JIS bytes: 三鷹 is 8E 4F 91 E9, and 4F is escaped although
    // it is also the letter O. A space becomes +, a plus %2B and a slash %2F, while the ready-made
    // %41 is not escaped twice. The hidden k stays, q is replaced, and r and s, unknown to the
    // form, are appended.
    EXPECT_EQ(Run("GET(" + Lit(server, "/form.html") + "); SUBMIT('go', 'q=三鷹 a+b&r=%41&s=x/y'); result := $_;"),
              "POST /post.cgi [k=1&q=%8E%4F%91%E9+a%2Bb&r=%41&s=x%2Fy]");
    EXPECT_EQ(Run("GET(" + Lit(server, "/form.html") + "); SUBMIT(g::'look', 'q=三鷹'); result := $_;"),
              "GET /find.cgi?m=2&q=%8E%4F%91%E9 []");
}

TEST_F(ExecHttpTest, GetUsesTheCacheOnlyWhenAllowed)
{
    LoopbackServer server(PageReply);
    m.HTTP().SetCacheDir(dir.Sjis("cache"));
    const std::string u = Lit(server, "/c.html");
    // The second argument 1 allows the cache. The first GET fetches and stores the page; the
    // second returns 999 with the same text and sends no request. Without the argument, the GET
    // below goes to the server again.
    EXPECT_EQ(Run("GET(" + u + ", 1); n := GET(" + u + ", 1); result := FMTSTR('%d', n) + ':' + $_;"),
              "999:GET /c.html []");
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(Run("n := GET(" + u + "); result := FMTSTR('%d', n);"), "200");
    EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(ExecHttpTest, SubmitPostsAndGetsForms)
{
    LoopbackServer server(PageReply);
    // SUBMIT works on the page fetched last, so each script loads the form page first.
    const std::string get = "GET(" + Lit(server, "/form.html") + ");";
    EXPECT_EQ(Run(get + "n := SUBMIT('go', 'q=abc'); result := FMTSTR('%d', n) + ':' + $_;"),
              "200:POST /post.cgi [k=1&q=abc]");
    EXPECT_EQ(m.URL, server.Url("/post.cgi"));
    EXPECT_EQ(Run(get + "SUBMIT(g::'look', ''); result := $_;"), "GET /find.cgi?m=2 []");
    EXPECT_EQ(m.URL, server.Url("/find.cgi"));
    const size_t before = server.RequestCount();
    EXPECT_EQ(Run(get + "n := SUBMIT('nothing', 'q=1'); result := FMTSTR('%d', n) + ':' + $_ + ':' + $@ + ':' + $$;"),
              "0:::");
    // The one extra request is the GET of the form page. An unknown button sends nothing, returns
    // 0 and clears the results of that GET.
    EXPECT_EQ(server.RequestCount(), before + 1);
}

TEST_F(ExecHttpTest, ReadLinkFollowsTheMatchingLink)
{
    LoopbackServer server(PageReply);
    const std::string get = "GET(" + Lit(server, "/form.html") + ");";
    EXPECT_EQ(Run(get + "n := READLINK('Next'); result := FMTSTR('%d', n) + ':' + $_;"),
              "200:GET /next.html?page=2 []");
    EXPECT_EQ(m.URL, server.Url("/next.html"));
    // No matching link gives -1, where SUBMIT gives 0 for no matching button. The texts and @URL
    // are emptied too, so a script cannot take the old page for the link's target.
    EXPECT_EQ(Run(get + "n := READLINK('Nowhere'); result := FMTSTR('%d', n) + ':' + $_ + ':' + $@;"), "-1::");
    EXPECT_EQ(m.URL, "");
}

TEST_F(ExecHttpTest, HeadPostAndFormParameters)
{
    LoopbackServer server(PageReply);
    // HEAD brings no body, so $_ keeps the page fetched before, while slot 1 already describes the
    // 404 answer.
    EXPECT_EQ(Run("GET(" + Lit(server, "/kept.html") + "); n := HEAD(" + Lit(server, "/missing.html") +
                  "); result := FMTSTR('%d', n) + ':' + $_;"),
              "404:GET /kept.html []");
    EXPECT_NE(Sys(1).find("404"), std::string::npos);

    // The later of two items of one name is sent.
    Run("n := POST(" + Lit(server, "/p.cgi?v=1") + ", 'a=1&b=2&a=3');");
    const SeenRequest post = server.Requests().back();
    EXPECT_EQ(post.method, "POST");
    EXPECT_NE(post.body.find("b=2&a=3"), std::string::npos) << post.body;
    EXPECT_EQ(post.body.find("a=1"), std::string::npos) << post.body;
    EXPECT_EQ(m.URL, server.Url("/p.cgi?v=1"));

    // GETFORMPARAM writes into its arguments: a gets the action as a full URL, b is 2 for this GET
    // form and c the query. The form is found by its button's text in s.
    EXPECT_EQ(Run("GET(" + Lit(server, "/form.html") +
                  "); s := 'look'; GETFORMPARAM(s, a, b, c); result := a + '|' + FMTSTR('%d', b) + '|' + c;"),
              server.Url("/find.cgi") + "|2|" + m.HTMLParser().FormQuery);
    // A fifth argument is searched instead of the fetched page. With no form in it, the outputs
    // become empty, 0 and empty.
    EXPECT_EQ(Run("s := 'none'; GETFORMPARAM(s, a, b, c, 'no form'); result := a + '|' + FMTSTR('%d', b) + '|' + c;"),
              "|0|");
}

TEST_F(ExecHttpTest, DownloadModes)
{
    LoopbackServer server(PageReply);
    // The file name is the last part of the path without the query, so this URL is stored as
    // list.txt.
    const std::string u = Lit(server, "/files/list.txt?v=1");
    const std::string show = "result := FMTSTR('%d', n) + ':' + $^;";
    const std::string path = dir.Sjis();
    // Mode 2 on a fresh name, then again: the second lands in list0.txt.
    EXPECT_EQ(Run("n := DOWNLOAD(" + u + ", 2);" + show), "200:" + path + "list.txt");
    EXPECT_EQ(Run("n := DOWNLOAD(" + u + ", 2);" + show), "200:" + path + "list0.txt");
    EXPECT_EQ(dir.Read("list0.txt"), "GET /files/list.txt?v=1 []\r\n");
    // Mode 0 keeps an existing file and tells so.
    const size_t before = server.RequestCount();
    EXPECT_EQ(Run("n := DOWNLOAD(" + u + ", 0);" + show), "999:" + path + "list.txt");
    // An unknown mode gives -1, though $^ already names the target. A URL ending in a slash has no
    // file name and gives 0. Neither sends a request, as the unchanged count below confirms.
    EXPECT_EQ(Run("n := DOWNLOAD(" + u + ", 7);" + show), "-1:" + path + "list.txt");
    EXPECT_EQ(Run("n := DOWNLOAD(" + Lit(server, "/files/") + ", 1);" + show), "0:");
    EXPECT_EQ(server.RequestCount(), before);
    // Mode 1 replaces it.
    dir.Write("list.txt", "old");
    EXPECT_EQ(Run("n := DOWNLOAD(" + u + ", 1);" + show), "200:" + path + "list.txt");
    EXPECT_EQ(dir.Read("list.txt"), "GET /files/list.txt?v=1 []\r\n");
    // A download does not put its body in $_: slot 0 reads 0, not the file's text.
    EXPECT_EQ(m.SlotText(0), "0");
}

TEST_F(ExecHttpTest, DownloadNamesNeverLeaveTheDataFolder)
{
    LoopbackServer server(PageReply);
    // The backslashes count as separators too, so only x.txt is left of ..\..\x.txt and the file
    // lands in the data folder.
    EXPECT_EQ(Run("n := DOWNLOAD(" + Lit(server, "/a/..\\..\\x.txt") + ", 1); result := $^;"),
              dir.Sjis() + "x.txt");
    // A last part of .. is no usable file name, so the result is 0 and $^ stays empty.
    EXPECT_EQ(Run("n := DOWNLOAD(" + Lit(server, "/a/..") + ", 1); result := FMTSTR('%d', n) + ':' + $^;"), "0:");
}

TEST_F(ExecHttpTest, DownloadsNeverReplaceTheProgramsDataFiles)
{
    LoopbackServer server(PageReply);
    dir.Write("Morva5.eki", "db");
    const std::string show = "result := FMTSTR('%d', n) + ':' + $^;";
    // The names are refused whatever their case, whether or not the file exists yet. Mode 2 is
    // refused too, although it would otherwise choose a fresh name.
    for (const char* name : {"Morva5.eki", "morva5.EKI", "Morva5.fav", "Morva5.lst", "AutoMerge.lst", "cache"})
        for (int mode : {1, 2})
            EXPECT_EQ(Run("n := DOWNLOAD(" + Lit(server, std::string("/x/") + name) + ", " + std::to_string(mode) +
                          ");" + show),
                      "0:")
                << name << " mode " << mode;
    EXPECT_EQ(dir.Read("Morva5.eki"), "db");
    EXPECT_FALSE(platform::FileExists(dir.Sjis("Morva5.fav")));
}

TEST_F(ExecHttpTest, LoginsGoToSiteOrProxy)
{
    LoopbackServer server(PageReply);
    // The third argument 1 sends the login to the proxy; without it the login is for the site.
    // Setting one leaves the other alone, as the checks after the second Run show.
    Run("SETLOGINID('px', 'pw', 1);");
    EXPECT_EQ(m.HTTP().ProxyUser, "px");
    EXPECT_EQ(m.HTTP().ProxyPassword, "pw");
    EXPECT_EQ(m.HTTP().User, "");
    Run("SETLOGINID('me', 'secret'); GET(" + Lit(server, "/auth.html") + ");");
    EXPECT_EQ(m.HTTP().User, "me");
    EXPECT_EQ(m.HTTP().ProxyUser, "px");
    // HTTP Basic login: the Base64 form of user, colon and password.
    EXPECT_EQ(server.Requests().back().Header("Authorization"), "Basic bWU6c2VjcmV0");
}

TEST_F(ExecHttpTest, StatusTextsReachTheHost)
{
    std::vector<std::string> seen;
    m.HTTP().OnStatus = [&](const std::string& c, const std::string& t) { seen.push_back("status " + c + "|" + t); };
    m.HTTP().OnInfo = [&](int panel, const std::string& t) { seen.push_back(std::to_string(panel) + " " + t); };
    // STATUSMSG1 reports through OnStatus, STATUSMSG2 through OnInfo as panel 2 and STATUSINFO as
    // panel 3. Numbers arrive as text.
    Run("STATUSMSG1('cap', 12); STATUSMSG2('http://x/'); STATUSINFO(7);");
    EXPECT_EQ(seen, (std::vector<std::string>{"status cap|12", "2 http://x/", "3 7"}));
    // A password never shows in a status text.
    seen.clear();
    Run("SETLOGINID('me', 'secret'); STATUSMSG1('pw secret', 'x secret'); STATUSMSG2('http://me:secret@x/');"
        " STATUSINFO('secret');");
    // ASSERT, because seen[1] is read below. SETLOGINID itself reports nothing, so three texts are
    // expected from four statements.
    ASSERT_EQ(seen.size(), 3u);
    for (const std::string& t : seen) EXPECT_EQ(t.find("secret"), std::string::npos) << t;
    // Only the password is masked; user and host stay readable. Six letters become eight
    // asterisks, so the mask does not follow the password's length.
    EXPECT_EQ(seen[1], "2 http://me:********@x/");
}

TEST_F(ExecHttpTest, TheUrlsOfRequestsShowNoPassword)
{
    LoopbackServer server(PageReply);
    std::vector<std::string> seen;
    m.HTTP().OnInfo = [&](int panel, const std::string& t) { seen.push_back(std::to_string(panel) + " " + t); };
    m.HTTP().OnLoaded = [&](const std::string& u, const std::string&) { seen.push_back("done " + u); };
    Run("SETLOGINID('alice', 'S3cret'); GET(" + Lit(server, "/p.html?pw=S3cret") + ");");
    const std::string masked = server.Url("/p.html?pw=********");
    EXPECT_EQ(seen, (std::vector<std::string>{"2 " + masked, "done " + masked}));
    // Masking applies only to the reported texts: the request itself still carries the real query.
    EXPECT_EQ(server.Requests().at(0).target, "/p.html?pw=S3cret");
}

TEST_F(ExecHttpTest, StopDuringAFetchCancelsItAndEndsTheRun)
{
    LoopbackServer server([](const SeenRequest&) {
        Reply r = TextReply("first block ");
        // The second piece is held back, so the fetch is still open when the first progress report
        // cancels it.
        r.pieces = {{60000, "never sent"}};
        return r;
    });
    // Cancel ends the fetch and RunState ends the script. Both are set from inside the callback,
    // while GET is still running.
    m.HTTP().OnProgress = [&](TIEHTTP& h) {
        m.RunState = TRunState::rsStopped;
        h.Cancel();
    };
    Run("g := 'before'; GET(" + Lit(server, "/slow.html") + "); g := 'after';");
    EXPECT_EQ(m.RunState, TRunState::rsStopped);
    EXPECT_EQ(m.HTTP().ResultCode, 101);
    // Unlike a time-out, which leaves $_ empty, a cancel leaves the client's error text there.
    EXPECT_EQ(Sys(0), "[error 101: cancelled by user]");
    // Slot 10 is the global g. It still holds "before", so the statement after GET did not run.
    EXPECT_EQ(m.SlotText(10), "before");
}

} // namespace
