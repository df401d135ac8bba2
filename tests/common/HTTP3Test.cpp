// The HTTP client against the loopback server: every way a request ends, the request
// it puts on the wire, TLS, redirects, cookies, proxies, gzip and downloads.
#include "common/HTTP3.h"

#include "platform/Errors.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/Gzip.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::SJ;
using testsupport::CertKind;
using testsupport::LoopbackServer;
using testsupport::Reply;
using testsupport::SeenRequest;
using testsupport::TextReply;

namespace {

using testsupport::Gzip;

// Each test runs on its own fixture object, so the client, its settings and its handlers start
// fresh. Members are built in the order they are declared and destroyed in reverse, so ui exists
// before http and outlives it.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::PrepareLoopbackClient();
        // Bounds any wait a test did not plan for. The tests about silence lower it to 300 or 400
        // ms, and one sets it to zero.
        http.TimeOut = 5s;
    }

    // Runs fn and returns the message it raised, "" when none.
    template <class F>
    static std::string Raised(F&& fn)
    {
        // Other exception types pass through and fail the test in gtest. An exception with empty
        // text would look the same as no exception, so a test that expects "" also relies on the
        // Status and Body checks around it.
        try {
            fn();
        } catch (const platform::Exception& e) {
            return e.what();
        }
        return {};
    }

    testsupport::FakeUI ui;
    TIEHTTP http;
};

// Puts method and target on the first line and the request body after it, so a test can read back
// from PageLines[0] what the server understood, such as "GET /tls".
Reply Echo(const SeenRequest& r) { return TextReply(r.method + " " + r.target + "\n" + r.body); }

TEST_F(HttpTest, GetReadsPageHeadersAndStatus)
{
    // The body mixes CR LF and a lone LF on purpose: both end a line, which gives three lines,
    // while Body keeps the bytes as sent. Its size is 5+2+5+1+5 = 18, the number expected for
    // BytesRead and ContentLength.
    LoopbackServer server([](const SeenRequest&) {
        return TextReply("line1\r\nline2\nline3").With("X-Test", "yes");
    });
    http.Run(server.Url("/dir/page.html?x=1"));
    EXPECT_EQ(http.ResultCode, 0);
    EXPECT_EQ(http.Status, 200);
    EXPECT_EQ(http.Body, "line1\r\nline2\nline3");
    ASSERT_EQ(http.PageLines.Count(), 3);
    EXPECT_EQ(http.PageLines[2], "line3");
    EXPECT_EQ(http.BytesRead, 18);
    EXPECT_EQ(http.ContentLength, 18);
    EXPECT_EQ(http.ResponseHeaders[0], "HTTP/1.0 200 OK");
    EXPECT_NE(http.ResponseHeaders.IndexOf("X-Test: yes"), -1);

    ASSERT_EQ(server.RequestCount(), 1u);
    SeenRequest seen = server.Requests()[0];
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/dir/page.html?x=1");
    EXPECT_EQ(seen.version, "HTTP/1.0");
    EXPECT_EQ(seen.Header("User-Agent"), "Ie5.5 0/HTTP");
    // A plain GET carries no header about a body, a coding or a proxy. The client does not ask for
    // gzip, yet it still inflates gzip when a server sends it.
    EXPECT_FALSE(seen.Has("Content-Type"));
    EXPECT_FALSE(seen.Has("Accept-Encoding"));
    EXPECT_FALSE(seen.Has("Proxy-Authorization"));
}

TEST_F(HttpTest, UrlWithoutSchemeGetsHttpAndFragmentStaysHome)
{
    LoopbackServer server(Echo);
    std::string bare = server.Url("/a b/p?q=1#part").substr(7);
    http.Run(bare);
    // URL keeps the address as typed, with just the scheme added. Escaping and cutting the
    // fragment happen for the request line alone.
    EXPECT_EQ(http.URL, "http://" + bare);
    EXPECT_EQ(server.Requests().at(0).target, "/a%20b/p?q=1");
}

// The request as it reaches the server, byte for byte: the URL's path and query as
// written (only what may not stand in a request line escaped), and header values from
// outside text with their control bytes made blanks.
TEST_F(HttpTest, RequestLineAndHeadersAsOnTheWire)
{
    // Fields a case leaves out take these defaults, so most cases are a GET with the default
    // agent. In the targets, "%2F" stays because two hex digits follow the percent sign, while
    // "%zz" becomes "%25zz". A plus in the query becomes "%2B". A two-byte character is escaped as
    // a pair, so "\x95\x5C" gives "%95%5C", though a backslash standing alone goes out as it is.
    struct Case {
        std::string path{};               // after the server's address
        std::string agent = "Ie5.5 0/HTTP";
        std::string agentSent{};          // "": the agent as it stands
        std::string contentType{};        // set: a POST of "a=1" with this type
        std::string line{};               // the request line's target
        std::string extra{};              // header lines after Accept
    } cases[] = {
        {.path = "/p%2Fq/r%3Fs?name=A%26B%3DC&pct=100%2541", .line = "/p%2Fq/r%3Fs?name=A%26B%3DC&pct=100%2541"},
        {.path = "/..%2F..%2Fetc/passwd", .line = "/..%2F..%2Fetc/passwd"},
        {.path = "/%7e%7E/x?y=%2f%2F", .line = "/%7e%7E/x?y=%2f%2F"},
        {.path = "/a b/c?d e", .line = "/a%20b/c?d%20e"},
        {.path = "/s?q=a+b", .line = "/s?q=a%2Bb"},
        {.path = "/\x95\x5C/\x83|?k=\x82\xA0", .line = "/%95%5C/%83%7C?k=%82%A0"},
        {.path = "/a|b{c}^`\"<>\\", .line = "/a|b{c}^`\"<>\\"},
        {.path = "/100%?p=%zz", .line = "/100%25?p=%25zz"},
        {.path = "/p\r\nX-Injected: 1", .line = "/p%0D%0AX-Injected:%201"},
        {.path = "/t\tx\x7F\x01", .line = "/t%09x%7F%01"},
        {.path = "/p#frag?x", .line = "/p"},
        {.path = "?q=1", .line = "/?q=1"},
        {.path = "/a/./b/../c", .line = "/a/c"},
        {.path = "/ua", .agent = "ag\nX-Injected: 1", .agentSent = "ag X-Injected: 1", .line = "/ua"},
        {.path = "/ua", .agent = "ag\r\nX-Injected: 1", .agentSent = "ag  X-Injected: 1", .line = "/ua"},
        {.path = "/ua", .agent = "a\tb\x01\x7F" + SJ("ソ"), .agentSent = "a b  " + SJ("ソ"), .line = "/ua"},
        {.path = "/ct", .contentType = "text/plain\r\nX-Injected: 1", .line = "/ct",
         .extra = "Content-Type: text/plain  X-Injected: 1\r\nContent-Length: 3\r\n"},
        {.path = "/ct", .contentType = "Content-Type: a/b\n\nbody", .line = "/ct",
         .extra = "Content-Type: a/b  body\r\nContent-Length: 3\r\n"},
    };
    LoopbackServer server(Echo);
    // The port is part of the Host value because the loopback server does not listen on the
    // default port 80.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n";
    for (const Case& c : cases) {
        http.UserAgent = c.agent;
        // The POST cases put line breaks into the content type. Each control byte becomes one
        // blank, so "\r\n" leaves two and the text after it stays inside the same header line. A
        // value that already starts with "Content-Type:" does not get the name twice.
        // Content-Length is 3 for "a=1".
        if (c.contentType.empty()) {
            http.SetMethod(TIEHTTP::kGet);
        } else {
            http.SetMethod(TIEHTTP::kPost);
            http.ContentType = c.contentType;
            http.SetPostStr("a=1");
        }
        // The count is taken before the run so that the check after it proves exactly one request
        // was sent. Without that, back() could return the request of the case before.
        size_t before = server.RequestCount();
        // The path is appended to the bare address, so the client sees it unprocessed. For "?q=1"
        // the query follows the port directly, and the slash in "/?q=1" has to come from the
        // client.
        http.Run(server.Url("") + c.path);
        ASSERT_EQ(server.RequestCount(), before + 1) << c.path;
        const std::string& agent = c.agentSent.empty() ? c.agent : c.agentSent;
        // The whole head is compared as one string, so the order of the headers, their spelling
        // and the closing blank line are fixed too. A new header in the client, or a changed
        // order, fails every case here.
        std::string want = (c.contentType.empty() ? "GET " : "POST ") + c.line + " HTTP/1.0\r\n" + host +
                           "User-Agent: " + agent + "\r\nAccept: */*\r\n" + c.extra + "\r\n";
        EXPECT_EQ(server.Requests().back().head, want) << c.path;
    }
}

TEST_F(HttpTest, AgentIsTheClientsOwn)
{
    LoopbackServer server(Echo);
    http.UserAgent = "Mozilla/4.0 (test)";
    http.Run(server.Url("/"));
    EXPECT_EQ(server.Requests().at(0).Header("User-Agent"), "Mozilla/4.0 (test)");
}

TEST_F(HttpTest, NotFoundIsAPageNotAnError)
{
    LoopbackServer server([](const SeenRequest&) { return TextReply("no such page", 404); });
    http.Run(server.Url("/missing"));
    EXPECT_EQ(http.Status, 404);
    // ResultCode describes the transfer and Status the server's answer. A 404 that arrived whole
    // is therefore result 0, with its text as the page.
    EXPECT_EQ(http.ResultCode, 0);
    EXPECT_EQ(http.PageLines[0], "no such page");
}

TEST_F(HttpTest, QueryPlusReachesServerAsEscape)
{
    LoopbackServer server(Echo);
    http.Run(server.Url("/s?q=a+b%2Bc&r=%41"));
    // The plus is escaped, so a server that decodes a plus as a blank still gets a plus. The
    // escapes already in the URL, %2B and %41, are left alone and not escaped twice.
    EXPECT_EQ(server.Requests().at(0).target, "/s?q=a%2Bb%2Bc&r=%41");
    std::string text;
    http.Post(server.Url("/s?q=a+b"), "z=1+2", text);
    // At a POST the query leaves the URL and goes in front of the post string, joined by "&". Its
    // plus was escaped on the way, but the post string goes out as the caller wrote it, so "1+2"
    // keeps its plus.
    EXPECT_EQ(server.Requests().at(1).target, "/s");
    EXPECT_EQ(server.Requests().at(1).body, "q=a%2Bb&z=1+2");
}

TEST_F(HttpTest, PostBodiesAsBuilt)
{
    // The body is the URL's query and the post string, joined by "&" when neither is empty. "/p?"
    // has an empty query and must not produce a leading "&", and an empty post string must not
    // leave a trailing one.
    struct Case {
        const char* path;
        const char* postStr;
        const char* body;
    } cases[] = {
        {"/p?a=1", "b=2", "a=1&b=2"},
        {"/p", "b=2", "b=2"},
        {"/p?a=1", "", "a=1"},
        {"/p?", "b=2", "b=2"},
    };
    LoopbackServer server(Echo);
    size_t n = 0;
    for (const Case& c : cases) {
        std::string text;
        http.Post(server.Url(c.path), c.postStr, text);
        // n counts along with the loop, which holds because each Post makes exactly one request.
        // After the loop it is the index of the GET that follows.
        SeenRequest seen = server.Requests().at(n++);
        EXPECT_EQ(seen.method, "POST") << c.path;
        EXPECT_EQ(seen.target, "/p") << c.path;
        EXPECT_EQ(seen.body, c.body) << c.path << " " << c.postStr;
        EXPECT_EQ(seen.Header("Content-Type"), "application/x-www-form-urlencoded");
        // The first and the last occurrence are at the same place, so the header stands once. The
        // check above already proved that it is there at all.
        EXPECT_EQ(seen.head.find("Content-Type"), seen.head.rfind("Content-Type")) << "one Content-Type line";
        // Sending uses up the post string. If it stayed, the GET after the loop would be refused
        // with "No poststr allowed in GET method".
        EXPECT_EQ(http.PostStr, "");
    }
    http.SetMethod(TIEHTTP::kGet);
    http.Run(server.Url("/after"));
    EXPECT_FALSE(server.Requests().at(n).Has("Content-Type"));
    EXPECT_EQ(server.Requests().at(n).method, "GET");
}

TEST_F(HttpTest, PostStringAtGetIsRefusedAndKept)
{
    LoopbackServer server(Echo);
    http.SetPostStr("secret=1");
    http.SetMethod(TIEHTTP::kGet);
    http.SetURL(server.Url("/g"));
    // The refusal comes before anything is sent and leaves the post string in place, so the caller
    // can still send it with the right method, as the Post below does.
    EXPECT_EQ(Raised([&] { http.Execute(); }), "tiehttp error: No poststr allowed in GET method");
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_EQ(http.PostStr, "secret=1");
    EXPECT_FALSE(http.Busy());
    std::string text;
    // The argument is the client's own member, which Post empties along the way. The text has to
    // reach the body all the same.
    http.Post(server.Url("/p"), http.PostStr, text);
    EXPECT_EQ(server.Requests().at(0).body, "secret=1");
}

TEST_F(HttpTest, HeadSendsGetAndReturnsHeaderBlock)
{
    LoopbackServer server([](const SeenRequest&) { return TextReply(std::string(100000, 'x')); });
    std::string text;
    http.Head(server.Url("/h"), text);
    // Head puts a GET on the wire, not a HEAD, and stops after the header block. That is why
    // BytesRead is 0 although the server announced 100000 bytes.
    EXPECT_EQ(server.Requests().at(0).method, "GET");
    EXPECT_EQ(http.BytesRead, 0);
    EXPECT_TRUE(http.Body.empty());
    EXPECT_TRUE(text.starts_with("HTTP/1.0 200 OK\r\n")) << text;
    EXPECT_NE(text.find("Content-Length: 100000\r\n"), std::string::npos);
    // The returned block ends with its last header's text, without the line break that closes it
    // on the wire.
    EXPECT_FALSE(text.ends_with("\r\n"));
}

TEST_F(HttpTest, EmptyUrlRaisesAndLeavesClientUsable)
{
    LoopbackServer server(Echo);
    http.SetURL("");
    EXPECT_EQ(Raised([&] { http.Execute(); }), "TIEHTTP: no url in execute method");
    // An error raised before the transfer must still leave the client idle. Otherwise the Run
    // below would fail with "Cannot reuse TIE, while processing request".
    EXPECT_FALSE(http.Busy());
    http.Run(server.Url("/next"));
    EXPECT_EQ(http.Status, 200);
}

TEST_F(HttpTest, RefusedUrlsNeverReachTheWire)
{
    // An unknown scheme gives 12006. A blank in the host, a port above 65535 and an empty host
    // give 12005. All of them are raised while the URL is taken apart, so no server is needed
    // here.
    struct Case {
        const char* url;
        const char* message;
    } cases[] = {
        {"ftp://127.0.0.1/x", "tiehttp error: TIE: Invalid URL. Error - 12006 = (Unrecognized Scheme)"},
        {"file:///etc/passwd", "tiehttp error: TIE: Invalid URL. Error - 12006 = (Unrecognized Scheme)"},
        {"http://bad host/", "tiehttp error: TIE: Invalid URL. Error - 12005 = (Invalid URL)"},
        {"http://127.0.0.1:99999/", "tiehttp error: TIE: Invalid URL. Error - 12005 = (Invalid URL)"},
        {"http:///nohost", "tiehttp error: TIE: Invalid URL. Error - 12005 = (Invalid URL)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Raised([&] { http.Run(c.url); }), c.message) << c.url;
        EXPECT_FALSE(http.Busy());
    }
}

TEST_F(HttpTest, MethodAndPostStringAreFixedWhileBusy)
{
    EXPECT_EQ(Raised([&] { http.SetMethod(3); }), "Unsupported method. Allowed methods: GET/POST/HEAD");
    LoopbackServer server([](const SeenRequest&) {
        Reply r = TextReply("");
        // Holding the head back for 150 ms gives the client time to pump the message loop while it
        // is busy, which is when the calls below have to be refused.
        r.headDelayMs = 150;
        return r;
    });
    std::vector<std::string> seen;
    // The pump handler runs inside http.Run, on the same thread, just as a click in the window
    // would. It may run many times, so it records on the first pump and returns on later ones,
    // which leaves exactly three messages.
    ui.onPump = [&] {
        if (!seen.empty())
            return;
        seen.push_back(Raised([&] { http.Execute(); }));
        seen.push_back(Raised([&] { http.SetMethod(0); }));
        seen.push_back(Raised([&] { http.SetPostStr("x"); }));
    };
    http.Run(server.Url("/busy"));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "tie: Cannot reuse TIE, while processing request");
    EXPECT_EQ(seen[1], "Cannot change parameters while processing request");
    EXPECT_EQ(seen[2], "tie: Cannot change parameters while processing request");
    EXPECT_EQ(http.Status, 200);
    // The nested Execute sent nothing, and the outer request finished undisturbed with status 200.
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST_F(HttpTest, CancelDuringBodyGivesResult101)
{
    LoopbackServer server([](const SeenRequest&) {
        Reply r = TextReply("first block ");
        // A piece is a delay in milliseconds and a text. The second one is due after 60 seconds,
        // far beyond the 5 second limit, so the request can end early and without a time-out only
        // if Cancel breaks off the wait.
        r.pieces = {{60000, "never read"}};
        return r;
    });
    http.OnProgress = [](TIEHTTP& h) { h.Cancel(); };
    http.Run(server.Url("/slow"));
    // Once the response has started, a cancel is not raised as an exception. Run returns with
    // result 101, the status that had arrived, and a notice in place of the partial body. Compare
    // the next test, where nothing had arrived yet.
    EXPECT_EQ(http.ResultCode, 101);
    EXPECT_EQ(http.Status, 200);
    EXPECT_EQ(http.Body, "[error 101: cancelled by user]");
    ASSERT_EQ(http.PageLines.Count(), 1);
    EXPECT_EQ(http.PageLines[0], "[error 101: cancelled by user]");
}

TEST_F(HttpTest, CancelBeforeResponseRaisesTheAbortedCall)
{
    LoopbackServer server([](const SeenRequest&) {
        Reply r;
        r.headStall = true;
        return r;
    });
    // Waiting until the server has seen the request makes sure that the cancel hits the wait for
    // the response head and not the time before sending.
    ui.onPump = [&] {
        if (server.RequestCount() > 0)
            http.Cancel();
    };
    EXPECT_EQ(Raised([&] { http.Run(server.Url("/stall")); }), "wininet error # 12017 : (Operation Canceled)");
    // The result is 101 as in a cancel during the body, but here the call also raises, because
    // there is no response to return. Status stays -1 for the same reason.
    EXPECT_EQ(http.ResultCode, 101);
    EXPECT_EQ(http.Status, -1);
    EXPECT_FALSE(http.Busy());
}

TEST_F(HttpTest, CancelBetweenRequestsIsForgotten)
{
    LoopbackServer server(Echo);
    // With no request running there is nothing to cancel. The call must not leave a mark that
    // would end the next request.
    http.Cancel();
    http.Run(server.Url("/x"));
    EXPECT_EQ(http.ResultCode, 0);
    EXPECT_EQ(http.Status, 200);
}

// A request whose run was stopped while its URL was shown ends as a Stop in the
// transfer's first moment would, and nothing reaches the server.
TEST_F(HttpTest, RequestOfAStoppedRunSendsNothing)
{
    LoopbackServer server(Echo);
    bool stopped = true;
    // The handler captures stopped by reference, so changing the variable further down lets the
    // same client run again without setting a new handler.
    http.RunStopped = [&] { return stopped; };
    EXPECT_EQ(Raised([&] { http.Run(server.Url("/x")); }), "wininet error # 12017 : (Operation Canceled)");
    EXPECT_EQ(http.ResultCode, 101);
    EXPECT_EQ(http.Status, -1);
    EXPECT_EQ(http.Body, "[error 101: cancelled by user]");
    EXPECT_FALSE(http.Busy());
    EXPECT_EQ(server.RequestCount(), 0u);
    stopped = false;
    http.Run(server.Url("/x"));
    EXPECT_EQ(http.Status, 200);
    EXPECT_EQ(server.RequestCount(), 1u);
}

// The short limit starts with the first block, so a slow start on a busy machine
// cannot end the request before the body.
void ShortLimitFromFirstBlock(TIEHTTP& http, std::chrono::milliseconds limit)
{
    // The limit is captured by value because the handler runs after this function has returned.
    // Setting TimeOut from a progress report affects the request already under way. Later reports
    // set the same value again, which changes nothing.
    http.OnProgress = [limit](TIEHTTP& h) { h.TimeOut = limit; };
}

// A time-out is a failure wherever it comes: after the header block, in the middle of
// a body with or without a length. Nothing of what arrived is left as the page.
TEST_F(HttpTest, SilenceAfterTheResponseStartedIsATimeOutFailure)
{
    // Each case stops sending at a different point. extraLength announces more than is sent: "part
    // " is 5 bytes, so with 100 more the client keeps waiting. Without a length just the closing
    // of the connection could end the body, and the stalled server does not close it.
    struct Case {
        const char* path;
        std::string body;
        bool sendLength;
        size_t extraLength;
    } cases[] = {
        {"/after-headers", "", true, 100},
        {"/mid-body-length", "part ", true, 100},
        {"/mid-body-no-length", "part ", false, 0},
    };
    LoopbackServer server([&](const SeenRequest& r) {
        for (const Case& c : cases)
            if (r.target == c.path) {
                Reply reply = TextReply(c.body);
                reply.sendLength = c.sendLength;
                reply.extraLength = c.extraLength;
                reply.stall = true;
                return reply;
            }
        return TextReply("other");
    });
    for (const Case& c : cases) {
        http.TimeOut = 300ms;
        EXPECT_EQ(Raised([&] { http.Run(server.Url(c.path)); }), "wininet error # 12002 : (Timeout)") << c.path;
        // Result 100 marks a time-out and 101 a cancel. Status is still 200, because the head had
        // arrived, so a caller cannot tell from Status alone that the page is missing.
        EXPECT_EQ(http.ResultCode, 100) << c.path;
        EXPECT_EQ(http.Status, 200) << c.path;
        EXPECT_EQ(http.Body, "") << c.path;
        EXPECT_EQ(http.PageLines.Count(), 0) << c.path;
        EXPECT_FALSE(http.Busy()) << c.path;
    }
    // The message loop ran during the waits, so the window would have stayed alive while the
    // server was silent.
    EXPECT_GT(ui.pumps, 0);
    // The worker is free for the next request.
    http.TimeOut = 5s;
    http.Run(server.Url("/next"));
    EXPECT_EQ(http.Body, "other");
}

TEST_F(HttpTest, SlowBodyWithinTheLimitNeverTimesOut)
{
    // The limit applies to silence, not to the whole transfer. Six pieces 100 ms apart take about
    // 600 ms, more than the limit of 400 ms, but no single gap comes near it.
    ShortLimitFromFirstBlock(http, 400ms);
    LoopbackServer server([](const SeenRequest&) {
        Reply r = TextReply("a");
        for (int i = 0; i < 6; ++i)
            r.pieces.push_back({100, "b"});
        return r;
    });
    http.Run(server.Url("/drip"));
    EXPECT_EQ(http.ResultCode, 0);
    EXPECT_EQ(http.Body, "abbbbbb");
}

TEST_F(HttpTest, ConnectionRefused)
{
    std::string url = "http://127.0.0.1:" + std::to_string(testsupport::RefusedPort()) + "/";
    EXPECT_EQ(Raised([&] { http.Run(url); }), "wininet error # 12029 : (Cannot connect)");
    // ErrorCode holds the number that also stands in the message. Status is -1 because no response
    // was received.
    EXPECT_EQ(http.ErrorCode, 12029);
    EXPECT_EQ(http.Status, -1);
}

TEST_F(HttpTest, DropMidBodyFailsTheRead)
{
    LoopbackServer server([](const SeenRequest&) {
        Reply r = TextReply(std::string(10000, 'x'));
        // The head announces 15000 bytes, 10000 are sent and then the connection closes. Just the
        // announced length shows that something is missing, so the short body has to be an error
        // and not a page.
        r.extraLength = 5000;
        r.drop = true;
        return r;
    });
    EXPECT_EQ(Raised([&] { http.Run(server.Url("/cut")); }), "wininet error # 12030 : (Connection Aborted)");
    EXPECT_EQ(http.Status, 200);
    EXPECT_EQ(http.Body, "") << "no part of a broken body is kept";
    EXPECT_EQ(http.PageLines.Count(), 0);
}

TEST_F(HttpTest, HeaderBlockOver5000BytesLeavesStatusUnknown)
{
    LoopbackServer server([](const SeenRequest& r) {
        // The two headers lie on either side of the 5000 byte limit: 4000 bytes fit together with
        // the rest of the block, 5100 do not.
        return TextReply("body").With("X-Big", std::string(r.target == "/big" ? 5100 : 4000, 'h'));
    });
    http.Run(server.Url("/small"));
    EXPECT_EQ(http.Status, 200);
    std::string previous = http.ResponseHeaders.GetText();
    http.Run(server.Url("/big"));
    EXPECT_EQ(http.Status, -1);
    // The block that is too long is not stored, so ResponseHeaders still shows the response before
    // it. The transfer itself goes on and the body is read as usual. Status -1 is the sign that
    // the headers belong to another request.
    EXPECT_EQ(http.ResponseHeaders.GetText(), previous);
    EXPECT_EQ(http.Body, "body");
}

TEST_F(HttpTest, GzipMemberIsInflatedOnlyInItsPlainForm)
{
    std::string page = "<html>" + std::string(5000, 'z') + "</html>";
    std::string plain = Gzip(page);
    std::string stamped = plain;
    // Byte 4 is the first of the four modification time bytes in a gzip header. The member remains
    // valid gzip, but its header no longer has the plain form, so without a Content-Encoding it is
    // kept as received.
    stamped[4] = '\x01'; // a modification time
    LoopbackServer server([&](const SeenRequest& r) { return TextReply(r.target == "/plain" ? plain : stamped); });
    http.Run(server.Url("/plain"));
    EXPECT_EQ(http.Body, page);
    // BytesRead counts what came over the connection, so for an inflated page it is the packed
    // size and not the length of Body.
    EXPECT_EQ(http.BytesRead, static_cast<int64_t>(plain.size()));
    http.Run(server.Url("/stamped"));
    EXPECT_EQ(http.Body, stamped);
    EXPECT_FALSE(server.Requests().at(0).Has("Accept-Encoding"));
}

// The page lines are those of the body as kept: as received, or inflated.
TEST_F(HttpTest, PageLinesAreTheLinesOfTheKeptBody)
{
    // Long enough to arrive in many pieces, with CR LF pairs, lone CRs and LFs, and a
    // line far longer than a piece.
    std::string lines;
    for (int i = 0; lines.size() < 600000; ++i)
        lines += "line " + std::to_string(i) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    lines += std::string(400000, 'w') + "\r\nlast";
    const std::string page = "<html>\r\n" + std::string(3000, 'z') + "\r\n</html>";
    std::string stamped = Gzip(page);
    stamped[4] = '\x01'; // a modification time: kept as received
    // The case "starts like gzip" has the first byte of the gzip mark, 1F, but "<" where 8B should
    // follow, so it has to come through untouched.
    const struct Case {
        const char* name;
        std::string sent, kept;
    } cases[] = {
        {"lines", lines, lines},
        {"plain gzip", Gzip(page), page},
        {"stamped gzip", stamped, stamped},
        {"starts like gzip", "\x1F" + page, "\x1F" + page},
        {"empty", "", ""},
    };
    LoopbackServer server([&](const SeenRequest& r) { return TextReply(cases[std::stoul(r.target.substr(1))].sent); });
    for (size_t i = 0; i < std::size(cases); ++i) {
        http.Run(server.Url("/" + std::to_string(i)));
        TStringList expected;
        // The expected lines come from splitting the finished body in one go. The client must
        // reach the same list however the body was divided on arrival. A CR at the end of one
        // block with its LF in the next must not count as two breaks.
        expected.SetText(cases[i].kept);
        EXPECT_EQ(http.Body, cases[i].kept) << cases[i].name;
        EXPECT_EQ(http.PageLines.Items(), expected.Items()) << cases[i].name;
    }
}

TEST_F(HttpTest, NulInBodyStaysInThePage)
{
    // The length is given because a string built from the literal alone would stop at the NUL. 18
    // is 6+1+5 for "before", NUL and "after", then 2 for CR LF and 4 for "next".
    std::string body("before\0after\r\nnext", 18);
    LoopbackServer server([&](const SeenRequest&) { return TextReply(body); });
    http.Run(server.Url("/nul"));
    EXPECT_EQ(http.Body, body);
    ASSERT_EQ(http.PageLines.Count(), 2);
    EXPECT_EQ(http.PageLines[0], std::string("before\0after", 12));
    EXPECT_EQ(http.PageLines[1], "next");
    std::string text;
    http.GetPage(server.Url("/nul"), false, text);
    // The text returned by GetPage goes through the line break and trimming step. This body
    // already uses CR LF and has no controls at its ends, so it must come back unchanged, NUL
    // included.
    EXPECT_EQ(text, body);

    testsupport::TempDir dir;
    EXPECT_EQ(http.Download(server.Url("/nul"), dir.Sjis("f.bin")), 0);
    EXPECT_EQ(dir.Read("f.bin"), body);
}

TEST_F(HttpTest, CookiesComeBackOnLaterRequests)
{
    LoopbackServer server([](const SeenRequest& r) {
        if (r.target == "/set")
            return TextReply("set").With("Set-Cookie", "sid=abc; Path=/").With("Set-Cookie", "lang=ja; Path=/");
        return TextReply("cookie=" + r.Header("Cookie"));
    });
    http.Run(server.Url("/set"));
    // Cookies lists the Set-Cookie values of the response as received, with their attributes. What
    // is sent back is built from the jar instead.
    ASSERT_EQ(http.Cookies.Count(), 2);
    EXPECT_EQ(http.Cookies[0], "sid=abc; Path=/");
    EXPECT_EQ(http.Cookies[1], "lang=ja; Path=/");
    TIEHTTP other; // the jar is the process's, not the client's
    other.Run(server.Url("/echo"));
    std::string cookie = other.PageLines[0];
    EXPECT_NE(cookie.find("sid=abc"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("lang=ja"), std::string::npos) << cookie;
    // The other client sent the cookies, but its own response set none, so its list is empty.
    EXPECT_EQ(other.Cookies.Count(), 0);
}

TEST_F(HttpTest, RedirectsAreFollowedToHttpOnly)
{
    LoopbackServer server([](const SeenRequest& r) {
        if (r.target.starts_with("/r301"))
            return testsupport::RedirectReply(301, "/final?from=301");
        // This target is relative and has a fragment. It is resolved against "/r302" to "/final",
        // and the fragment is not sent.
        if (r.target.starts_with("/r302"))
            return testsupport::RedirectReply(302, "final?from=302#frag");
        if (r.target.starts_with("/r303"))
            return testsupport::RedirectReply(303, "/final?from=303");
        if (r.target == "/ftp")
            return testsupport::RedirectReply(302, "ftp://127.0.0.1/file");
        if (r.target == "/loop")
            return testsupport::RedirectReply(302, "/loop");
        return TextReply(r.method + " " + r.target + " [" + r.body + "]");
    });
    for (const char* path : {"/r301", "/r302", "/r303"}) {
        http.Run(server.Url(path));
        EXPECT_EQ(http.Status, 200);
        // path + 2 skips "/r", so "/r301" gives "301" and the expected line is "GET
        // /final?from=301 []". The empty brackets show that no body was sent.
        EXPECT_EQ(http.PageLines[0], std::string("GET /final?from=") + (path + 2) + " []");
    }
    std::string text;
    http.Post(server.Url("/r303"), "a=1", text);
    // A 303 after a POST is followed with a GET. Body and Content-Type belong to the POST and have
    // to be dropped with it.
    EXPECT_EQ(text, "GET /final?from=303 []");
    EXPECT_FALSE(server.Requests().back().Has("Content-Type"));

    EXPECT_EQ(Raised([&] { http.Run(server.Url("/ftp")); }), "wininet error # 12156 : (Redirect Failed)");
    size_t before = server.RequestCount();
    EXPECT_EQ(Raised([&] { http.Run(server.Url("/loop")); }), "wininet error # 12156 : (Redirect Failed)");
    // The first request plus kMaxRedirects followed ones reach the server, and the next redirect
    // is refused. The count is a difference because the same server has already answered the
    // requests above.
    EXPECT_EQ(server.RequestCount() - before, static_cast<size_t>(platform::inet::kMaxRedirects + 1));
}

TEST_F(HttpTest, SiteCredentialsStayOnTheirHost)
{
    // Declared before server, whose handler asks it for its port, so it is still there for as long
    // as that handler can run.
    LoopbackServer other([](const SeenRequest& r) { return TextReply("auth=" + r.Header("Authorization")); });
    LoopbackServer server([&](const SeenRequest& r) {
        if (r.target == "/away")
            return testsupport::RedirectReply(302, "http://localhost:" + std::to_string(other.Port()) + "/x");
        if (r.Header("Authorization").empty())
            return TextReply("login please", 401).With("WWW-Authenticate", "Basic realm=\"t\"");
        return TextReply("auth=" + r.Header("Authorization"));
    });
    http.Run(server.Url("/private"));
    EXPECT_EQ(http.Status, 401);
    http.User = "user";
    http.Password = "pa:ss";
    http.Run(server.Url("/private"));
    EXPECT_EQ(http.Status, 200);
    // The text is Base64 of "user:pa:ss". The first colon separates the name, so a colon in the
    // password is allowed and goes out as it is.
    EXPECT_EQ(http.PageLines[0], "auth=Basic dXNlcjpwYTpzcw==");
    http.Run(server.Url("/away"));
    EXPECT_EQ(http.PageLines[0], "auth=");
}

TEST_F(HttpTest, ProxyCredentialsGoOnlyToTheProxy)
{
    LoopbackServer site([](const SeenRequest& r) {
        return TextReply(r.Has("Proxy-Authorization") ? "leaked" : "clean");
    });
    LoopbackServer proxy([](const SeenRequest& r) { return TextReply("via proxy " + r.target); });
    http.ProxyUser = "puser";
    http.ProxyPassword = "";
    http.Run(site.Url("/direct"));
    // Proxy credentials are set, but no proxy is in use yet, so the site must not receive them.
    EXPECT_EQ(http.PageLines[0], "clean");
    {
        // The variable is set for this block alone, so the proxy is not left behind for later
        // requests. The client has to look at the environment for the request itself, since it was
        // created and used before the variable existed.
        testsupport::ScopedEnv env("http_proxy", proxy.Url(""));
        http.Run(site.Url("/through?x=1"));
    }
    // A proxy gets the whole URL as the target instead of the path, because it has to know which
    // site is meant.
    EXPECT_EQ(http.PageLines[0], "via proxy " + site.Url("/through?x=1"));
    ASSERT_EQ(proxy.RequestCount(), 1u);
    SeenRequest seen = proxy.Requests()[0];
    EXPECT_EQ(seen.Header("Proxy-Authorization"), "Basic cHVzZXI6"); // "puser:"
    // The one request is the direct one from above. The second was answered by the proxy and not
    // passed on.
    EXPECT_EQ(site.RequestCount(), 1u);
}

TEST_F(HttpTest, CertificateChecksAlwaysHold)
{
    struct Case {
        CertKind kind;
        const char* message;
    } cases[] = {
        {CertKind::Good, ""},
        {CertKind::SelfSigned, "wininet error # 12045 : (Invalid CA Cert)"},
        {CertKind::Expired, "wininet error # 12035 : (Sec Cert Date Invalid)"},
        {CertKind::WrongName, "wininet error # 12038 : (Sec Cert CN Invalid)"},
    };
    for (const Case& c : cases) {
        LoopbackServer server(Echo, c.kind);
        EXPECT_EQ(Raised([&] { http.Run(server.Url("/tls")); }), c.message) << static_cast<int>(c.kind);
        // A certificate that is refused ends the connection during the handshake, before the
        // request is written. The server therefore counts no request in the three bad cases.
        EXPECT_EQ(server.RequestCount(), c.kind == CertKind::Good ? 1u : 0u);
        if (c.kind == CertKind::Good) {
            EXPECT_EQ(http.PageLines[0], "GET /tls");
        }
    }
}

TEST_F(HttpTest, Port443MeansTls)
{
    // Port 443 makes the connection secure even with an http scheme, and https stays secure on any
    // other port. SetURL just takes the address apart here, so nothing is looked up or sent.
    http.SetURL("http://example.invalid:443/x");
    EXPECT_TRUE(http.Parts().Secure());
    http.SetURL("https://example.invalid:8080/x");
    EXPECT_TRUE(http.Parts().Secure());
    http.SetURL("http://example.invalid/x");
    EXPECT_FALSE(http.Parts().Secure());
    EXPECT_EQ(http.Parts().port, 80);
}

TEST_F(HttpTest, EventsOfAPost)
{
    // The body has 2+2+4+1+4+1+2 = 16 bytes, the number shown in both status texts. The loaded
    // text is shorter, because the blanks and line breaks at its ends are trimmed and the CR
    // inside becomes CR LF.
    LoopbackServer server([](const SeenRequest&) { return TextReply("\r\n  page\rtext \n\n"); });
    std::vector<std::string> log;
    http.OnStatus = [&](const std::string& c, const std::string& t) { log.push_back("status:" + c + "|" + t); };
    http.OnInfo = [&](int panel, const std::string& t) { log.push_back("info" + std::to_string(panel) + ":" + t); };
    http.OnLoaded = [&](const std::string& u, const std::string& t) { log.push_back("loaded:" + u + "|" + t); };
    std::string text;
    std::string url = server.Url("/form").substr(7);
    http.Post(url, "pw=secret", text);
    EXPECT_EQ(text, "page\r\ntext");
    ASSERT_EQ(log.size(), 4u);
    // The address is shown first as the caller gave it and at the end with the scheme added. The
    // post string appears in none of the four entries, which matters when it holds a password.
    EXPECT_EQ(log[0], "info2:" + url);
    EXPECT_EQ(log[1], "status:" + SJ("受信中...") + "|16 of 16" + SJ(" ﾊﾞｲﾄ"));
    EXPECT_EQ(log[2], "status:" + SJ("完了...") + "|16" + SJ(" ﾊﾞｲﾄ"));
    EXPECT_EQ(log[3], "loaded:http://" + url + "|page\r\ntext");
}

// Reports come in order and the last one counts the whole body; one report may
// cover several blocks.
void ExpectRisingToTotal(const std::vector<int64_t>& reports, int64_t total)
{
    // ASSERT leaves just this helper, not the test that called it. It is needed here because
    // front() and back() below must not be used on an empty vector.
    ASSERT_FALSE(reports.empty());
    for (size_t i = 1; i < reports.size(); ++i)
        EXPECT_LT(reports[i - 1], reports[i]) << i;
    EXPECT_GT(reports.front(), 0);
    EXPECT_EQ(reports.back(), total);
}

TEST_F(HttpTest, ProgressReportsRiseToTheWholeBody)
{
    const std::string body = std::string(300000, 'p') + "\r\nend";
    LoopbackServer server([&](const SeenRequest&) {
        Reply r = TextReply(body.substr(0, 5000));
        // The three parts cover the body without gap or overlap: 5000 bytes at once, 100000 after
        // 20 ms and the last 195005 after another 20 ms, 300005 in all.
        r.pieces = {{20, body.substr(5000, 100000)}, {20, body.substr(105000)}};
        return r;
    });
    std::vector<int64_t> reports;
    http.OnProgress = [&](TIEHTTP& h) { reports.push_back(h.BytesRead); };
    http.Run(server.Url("/big"));
    ExpectRisingToTotal(reports, static_cast<int64_t>(body.size()));
    EXPECT_EQ(http.BytesRead, static_cast<int64_t>(body.size()));
    EXPECT_EQ(http.Body, body);
}

// The worker goes on while the GUI thread is busy with a report: what arrives
// meanwhile, up to the end of the body, is shown by one later report.
TEST_F(HttpTest, BlocksReadWhileAReportRunsAreShownByTheNextOne)
{
    const std::string body(700000, 'q');
    LoopbackServer server([&](const SeenRequest&) {
        Reply r = TextReply(body.substr(0, 1000));
        r.pieces = {{30, body.substr(1000)}};
        return r;
    });
    std::vector<int64_t> reports;
    std::vector<std::string> statuses;
    http.OnStatus = [&](const std::string& c, const std::string& t) { statuses.push_back(c + "|" + t); };
    // This handler calls ReceiveProgress itself so that the status texts are still produced. It
    // runs after the sleep, and the last text it gives is the one checked below.
    http.OnProgress = [&](TIEHTTP& h) {
        reports.push_back(h.BytesRead);
        if (reports.size() == 1)
            std::this_thread::sleep_for(300ms); // the rest arrives and the worker ends
        h.ReceiveProgress(h);
    };
    http.Run(server.Url("/busy-gui"));
    ExpectRisingToTotal(reports, static_cast<int64_t>(body.size()));
    EXPECT_EQ(statuses.back(), SJ("受信中...") + "|700,000 of 700,000" + SJ(" ﾊﾞｲﾄ"));
    EXPECT_EQ(http.Body, body);
}

TEST_F(HttpTest, DownloadReplacesTheFileOnlyWithAWhole2xxAnswer)
{
    testsupport::TempDir dir;
    std::string file = dir.Sjis("data.bin");
    dir.Write("data.bin", "old contents");
    // A plain gzip member, so the file written on success must hold "unpacked" and not the packed
    // bytes. Inflating applies to downloads as it does to pages.
    std::string payload = Gzip("unpacked");
    LoopbackServer server([&](const SeenRequest& r) {
        if (r.target == "/stall") {
            Reply s = TextReply("partial");
            s.sendLength = false;
            s.stall = true;
            return s;
        }
        if (r.target == "/cut") {
            Reply s = TextReply("partial");
            s.extraLength = 100;
            s.drop = true;
            return s;
        }
        if (r.target == "/missing")
            return TextReply("<html>not found</html>", 404);
        if (r.target == "/error")
            return TextReply("<html>server error</html>", 500);
        return TextReply(payload);
    });
    std::vector<std::string> loaded;
    http.OnLoaded = [&](const std::string& u, const std::string& t) { loaded.push_back(u + "|" + t); };

    // Broken transfers raise "GET - ERR", while 404 and 500 are complete answers and return
    // normally. In both groups the old file has to survive.
    struct Case {
        std::string url;
        std::string raised; // "" when Download returns
        int status;
    } failures[] = {
        {server.Url("/stall"), "GET - ERR", 200},
        {server.Url("/cut"), "GET - ERR", 200},
        {server.Url("/missing"), "", 404},
        {server.Url("/error"), "", 500},
        {"http://127.0.0.1:" + std::to_string(testsupport::RefusedPort()) + "/f", "GET - ERR", -1},
    };
    for (const Case& c : failures) {
        http.TimeOut = 300ms;
        int result = 0;
        EXPECT_EQ(Raised([&] { result = http.Download(c.url, file); }), c.raised) << c.url;
        // Download returns 0 for 404 and 500 as well as for a success, so a caller has to look at
        // Status to learn whether the file was replaced.
        EXPECT_EQ(result, 0) << c.url;
        EXPECT_EQ(http.Status, c.status) << c.url;
        EXPECT_EQ(dir.Read("data.bin"), "old contents") << c.url;
    }
    EXPECT_TRUE(loaded.empty()) << "no file was loaded";
    std::vector<std::string> names;
    // The folder is listed before the successful download, while the failures are the sole thing
    // that can have left something in it.
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"data.bin"})) << "no temporary file left";

    http.TimeOut = 5s;
    std::string bare = server.Url("/ok").substr(7);
    EXPECT_EQ(http.Download(bare, file), 0);
    EXPECT_EQ(dir.Read("data.bin"), "unpacked");
    ASSERT_EQ(loaded.size(), 1u);
    // A download reports the address as the caller gave it, without the scheme, and the file name
    // in place of a text.
    EXPECT_EQ(loaded.back(), bare + "|" + file);
    // A folder that does not exist gives the same message as a broken transfer, although the
    // server answered with a whole body.
    EXPECT_EQ(Raised([&] { http.Download(server.Url("/ok"), dir.Sjis("no/such/folder/f")); }), "GET - ERR");
}

// ---- limits, failures and what the client reports

TEST_F(HttpTest, TimeOutZeroMeansNoLimit)
{
    // Taken literally, a limit of zero would end the request at once. The head comes after 1000
    // ms, so the request can succeed only if zero switches the limit off.
    http.TimeOut = 0ms;
    LoopbackServer server([](const SeenRequest&) {
        Reply r = TextReply("the whole body");
        r.headDelayMs = 1000;
        return r;
    });
    http.Run(server.Url("/late"));
    EXPECT_EQ(http.ResultCode, 0);
    EXPECT_EQ(http.Status, 200);
    EXPECT_EQ(http.Body, "the whole body");
}

// Stops a body that a broken limit would let run on for ever.
void GuardAgainstRunaway(TIEHTTP& http)
{
    http.OnProgress = [](TIEHTTP& h) {
        // 64 << 20 is 67,108,864 bytes, 64 times the body limit of the test that uses this. A
        // limit that works ends the request long before, and a cancel here would show up as a
        // missing error message.
        if (h.BytesRead > (64 << 20))
            h.Cancel();
    };
}

TEST_F(HttpTest, EndlessBodyEndsAtTheLimitWithItsMemoryFreed)
{
    // 1 << 20 is 1,048,576, the number that appears in the message with its separators.
    http.MaxBody = 1 << 20;
    GuardAgainstRunaway(http);
    LoopbackServer server([](const SeenRequest& r) {
        Reply reply = TextReply("");
        reply.sendLength = false;
        reply.endless = std::string(65536, 'e');
        if (r.target == "/announced") { // a length past the limit: nothing is read
            reply.sendLength = true;
            reply.endless.clear();
            reply.body = "x";
            // The announced length is 1 + 2,097,152 bytes, about twice the limit, so the client
            // can refuse it from the head alone. The endless body has no length and can be stopped
            // only by counting.
            reply.extraLength = 2 << 20;
            reply.drop = true;
        }
        return reply;
    });
    for (const char* path : {"/endless", "/announced"}) {
        EXPECT_EQ(Raised([&] { http.Run(server.Url(path)); }), "tiehttp error: response body longer than 1,048,576 bytes")
            << path;
        // Going over the limit is neither a time-out (100) nor a cancel (101). The exception alone
        // reports it, and ResultCode stays 0.
        EXPECT_EQ(http.ResultCode, 0) << path;
        EXPECT_EQ(http.Body, "") << path;
        // Clearing a string usually keeps its buffer. The capacity check makes sure that the
        // memory is really given back and not held until the next request.
        EXPECT_LT(http.Body.capacity(), 4096u) << path;
        EXPECT_EQ(http.PageLines.Count(), 0) << path;
        EXPECT_LE(http.BytesRead, 1 << 20) << path;
        EXPECT_FALSE(http.Busy());
    }
    // This reads the count of the last request in the list, "/announced". With the two paths in
    // the other order it would look at the endless body and fail.
    EXPECT_EQ(http.BytesRead, 0) << "an announced length past the limit reads nothing";
}

TEST_F(HttpTest, BodyThatStopsFlowingTimesOutAndFreesWhatItHeld)
{
    ShortLimitFromFirstBlock(http, 300ms);
    LoopbackServer server([](const SeenRequest&) {
        // 4 << 20 is 4,194,304 bytes, sent without a length and followed by silence. BytesRead
        // still shows that number afterwards, although the body itself has been freed.
        Reply r = TextReply(std::string(4 << 20, 's'));
        r.sendLength = false;
        r.stall = true;
        return r;
    });
    EXPECT_EQ(Raised([&] { http.Run(server.Url("/stops")); }), "wininet error # 12002 : (Timeout)");
    EXPECT_EQ(http.ResultCode, 100);
    EXPECT_EQ(http.Body, "");
    EXPECT_LT(http.Body.capacity(), 4096u);
    EXPECT_EQ(http.BytesRead, 4 << 20);
}

TEST_F(HttpTest, GzipBombEndsInAnErrorWithItsMemoryFreed)
{
    http.MaxBody = 1 << 20;
    // Eight MiB of zero bytes pack into less than 64 KiB. What arrives is therefore far below the
    // limit of 1 MiB, and only a check of the inflated size can stop it.
    const std::string bomb = Gzip(std::string(8 << 20, '\0'));
    ASSERT_LT(bomb.size(), 65536u);
    LoopbackServer server([&](const SeenRequest& r) {
        Reply reply = TextReply(bomb);
        // Both ways into the inflater are covered: one answer declares its coding, the other is
        // recognised by its plain gzip header.
        if (r.target != "/plain")
            reply.With("Content-Encoding", "gzip");
        return reply;
    });
    testsupport::TempDir dir;
    dir.Write("bomb.bin", "old");
    for (const char* path : {"/declared", "/plain"}) {
        EXPECT_EQ(Raised([&] { http.Run(server.Url(path)); }), "tiehttp error: gzip body inflates past 1,048,576 bytes")
            << path;
        EXPECT_EQ(http.Body, "") << path;
        EXPECT_LT(http.Body.capacity(), 4096u) << path;
        EXPECT_EQ(http.PageLines.Count(), 0) << path;
    }
    EXPECT_EQ(Raised([&] { http.Download(server.Url("/declared"), dir.Sjis("bomb.bin")); }), "GET - ERR");
    EXPECT_EQ(dir.Read("bomb.bin"), "old");
}

// Reads an endless body with no body limit in an address space held 320 MB above
// what the process uses; exits 0 when the request failed for want of memory and
// left no body.
[[noreturn]] void ReadUntilMemoryRunsOut(TIEHTTP& http)
{
    // The server runs in this same process, so it shares the address space that is limited below.
    // It is started before the measurement so that its threads and buffers are already counted.
    LoopbackServer server([](const SeenRequest&) {
        Reply reply = TextReply("");
        reply.sendLength = false;
        reply.endless = std::string(65536, 'm');
        return reply;
    });
    // Takes the body limit out of play, so the lack of memory is what ends the request.
    http.MaxBody = std::numeric_limits<size_t>::max();
    http.OnProgress = [](TIEHTTP& h) {
        // 1 GiB is well above the 320 MB left to the process. If the limit did not work, the
        // cancel would end the run without the expected message, and the exit code would be 1.
        if (h.BytesRead > (1ll << 30))
            h.Cancel();
    };
    long pages = 0;
    // The first number in statm is the size of the whole address space in pages. With pages of
    // 4096 bytes, 50,000 pages are 204,800,000 bytes in use, and the limit becomes 540,344,320.
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit limit{used + (320u << 20), RLIM_INFINITY};
    // Exit code 2 means that the limit could not be set up, which keeps it apart from 1, where the
    // request ended in the wrong way. pages is still 0 if statm could not be read.
    if (pages <= 0 || setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(2);
    std::string raised;
    try {
        http.Run(server.Url("/endless"));
    } catch (const platform::Exception& e) {
        raised = e.what();
    }
    // The death test below matches this line on stderr, so its wording and the expected text have
    // to be changed together.
    std::fprintf(stderr, "raised: %s; body %zu bytes\n", raised.c_str(), http.Body.size());
    // _Exit ends the process without running destructors or exit handlers, which might need memory
    // or wait for the endless server.
    std::_Exit(raised == "tiehttp error: out of memory" && http.Body.empty() && !http.Busy() ? 0 : 1);
}

// Memory that runs out while the body is read fails the request: the worker's
// failure is the request's error, never a partial body passed for a page.
TEST_F(HttpTest, MemoryRunningOutWhileReadingFailsTheRequest)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#else
    // In this style the child process starts the test program anew instead of continuing from a
    // fork, which suits code that uses threads. The memory limit applies to that child and not to
    // the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReadUntilMemoryRunsOut(http), ::testing::ExitedWithCode(0),
                "raised: tiehttp error: out of memory; body 0 bytes");
#endif
}

// What the gzip command and Python's gzip module write, and every header flag.
TEST_F(HttpTest, DeclaredGzipIsInflatedWhateverItsHeaderFlags)
{
    const std::string page = testsupport::ReadFixture("http/page.html");
    // The extra field is one gzip subfield: the two ID bytes "Ab", the length 4 as two bytes with
    // the low one first, and the 4 data bytes "wxyz", together 8. The NUL in the length is why the
    // size is given.
    std::string name = "page.html", comment = "a comment", extra = std::string("Ab\x04\0wxyz", 8);
    // Builds a gzip member with chosen header fields. A Z_NULL pointer leaves the field and its
    // flag out. The header points into the strings above, which have to live until Gzip returns.
    auto with = [&](bool n, bool c, bool x, bool crc, uLong time) {
        gz_header h{};
        h.time = time;
        h.os = 3;
        h.name = n ? reinterpret_cast<Bytef*>(name.data()) : Z_NULL;
        h.comment = c ? reinterpret_cast<Bytef*>(comment.data()) : Z_NULL;
        h.extra = x ? reinterpret_cast<Bytef*>(extra.data()) : Z_NULL;
        h.extra_len = x ? static_cast<uInt>(extra.size()) : 0;
        h.hcrc = crc;
        return Gzip(page, &h);
    };
    const std::vector<std::pair<std::string, std::string>> bodies = {
        {"gzip command", testsupport::ReadFixture("http/page-gzip.html.gz")},
        {"python", testsupport::ReadFixture("http/page-python.html.gz")},
        {"plain", Gzip(page)},
        {"FNAME", with(true, false, false, false, 0)},
        {"FCOMMENT", with(false, true, false, false, 0)},
        {"FEXTRA", with(false, false, true, false, 0)},
        {"FHCRC", with(false, false, false, true, 0)},
        {"MTIME", with(false, false, false, false, 1714525200)},
        {"all", with(true, true, true, true, 1714525200)},
    };
    // The name of the coding is compared without regard to case, and "x-gzip" means the same as
    // "gzip".
    const std::vector<std::string> codings = {"gzip", "x-gzip", "GZIP"};
    LoopbackServer server([&](const SeenRequest& r) {
        // "/<body>/<coding>"; coding "-": none declared
        size_t body = std::stoul(r.target.substr(1)), coding = r.target.find('/', 1);
        Reply reply = TextReply(bodies.at(body).second);
        // For "/2/x-gzip" stoul stops at the second slash and gives 2. That slash is at index 2,
        // so the coding starts at index 3.
        if (r.target.substr(coding + 1) != "-")
            reply.With("Content-Encoding", r.target.substr(coding + 1));
        return reply;
    });
    for (size_t i = 0; i < bodies.size(); ++i) {
        for (const std::string& coding : codings) {
            http.Run(server.Url("/" + std::to_string(i) + "/" + coding));
            EXPECT_EQ(http.Body, page) << bodies[i].first << " " << coding;
            // The page is a single line ending in CR LF. Cutting the last two bytes gives that
            // line as PageLines holds it.
            EXPECT_EQ(http.PageLines[0], page.substr(0, page.size() - 2)) << bodies[i].first << " " << coding;
        }
        // Undeclared, only the plain member is inflated: a .gz file keeps its bytes.
        http.Run(server.Url("/" + std::to_string(i) + "/-"));
        EXPECT_EQ(http.Body, bodies[i].first == "plain" ? page : bodies[i].second) << bodies[i].first;
    }
}

TEST_F(HttpTest, DeclaredGzipThatIsDamagedFailsAndAPlainBodyStays)
{
    const std::string member = Gzip(std::string(5000, 'd'));
    // The first case is cut in half. The second keeps the 10 byte header and follows it with 7F
    // bytes, whose low three bits are all set: a last block of the reserved type 3, which inflate
    // rejects. The last two do not begin like gzip, so the declaration is ignored and the body is
    // kept.
    struct Case {
        std::string body, message, kept;
    } cases[] = {
        {member.substr(0, member.size() / 2), "tiehttp error: gzip body damaged", ""},
        {member.substr(0, 10) + std::string(50, '\x7F'), "tiehttp error: gzip body damaged", ""},
        {"<html>plain after all</html>", "", "<html>plain after all</html>"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        LoopbackServer server([&](const SeenRequest&) { return TextReply(c.body).With("Content-Encoding", "gzip"); });
        EXPECT_EQ(Raised([&] { http.Run(server.Url("/z")); }), c.message) << c.body.size();
        EXPECT_EQ(http.Body, c.kept) << c.body.size();
    }
}

TEST_F(HttpTest, CredentialsInTheUrlWinOverTheClients)
{
    LoopbackServer server([](const SeenRequest& r) { return TextReply("auth=" + r.Header("Authorization")); });
    http.User = "alice";
    http.Password = "S3cret";
    // Credentials in the URL replace the client's pair as a whole. "bob@" sends "bob:" with an
    // empty password and does not borrow the client's. Escapes are decoded first, so "%3A" can put
    // a colon into the password.
    struct Case {
        std::string credentials, authorization;
    } cases[] = {
        {"bob:secret@", "Basic Ym9iOnNlY3JldA=="},
        {"b%6Fb:p%3Aw%40d@", "Basic Ym9iOnA6d0Bk"}, // bob, p:w@d
        {"bob@", "Basic Ym9iOg=="},
        {"", "Basic YWxpY2U6UzNjcmV0"},           // the client's own
    };
    for (const Case& c : cases) {
        http.Run("http://" + c.credentials + "127.0.0.1:" + std::to_string(server.Port()) + "/a");
        EXPECT_EQ(http.PageLines[0], "auth=" + c.authorization) << c.credentials;
    }
    // Credentials are Base64 in their header, whatever bytes they hold.
    http.User = "a\r\nX-Injected: 1";
    http.Password = "p\nq";
    http.Run(server.Url("/b"));
    EXPECT_EQ(http.PageLines[0], "auth=Basic YQ0KWC1JbmplY3RlZDogMTpwCnE=");
    EXPECT_FALSE(server.Requests().back().Has("X-Injected"));
}

TEST_F(HttpTest, CookiesWithControlBytesNeverReachAHeader)
{
    LoopbackServer server([](const SeenRequest& r) {
        if (r.target != "/set")
            return TextReply("cookie=" + r.Header("Cookie"));
        Reply reply;
        // The head is written out by hand to get a lone CR and a control byte into the cookie
        // values. The first cookie comes back as "a=1", cut at the CR, and the second is not sent
        // at all.
        reply.rawHead = "HTTP/1.0 200 OK\r\nSet-Cookie: a=1\rX-Injected: 1\r\nSet-Cookie: b=2\x01z\r\n"
                        "Content-Length: 2\r\n\r\n";
        reply.body = "ok";
        return reply;
    });
    http.Run(server.Url("/set"));
    http.Run(server.Url("/echo"));
    EXPECT_EQ(http.PageLines[0], "cookie=a=1");
    EXPECT_FALSE(server.Requests().back().Has("X-Injected"));
}

TEST_F(HttpTest, ReportedUrlsShowNoPassword)
{
    LoopbackServer server(Echo);
    testsupport::TempDir dir;
    http.User = "alice";
    http.Password = "S3cret";
    http.ProxyPassword = "Pr0xy";
    http.Secrets = {"T0ken"};
    std::vector<std::string> shown;
    http.OnInfo = [&](int panel, const std::string& t) { shown.push_back("info" + std::to_string(panel) + " " + t); };
    http.OnLoaded = [&](const std::string& u, const std::string&) { shown.push_back("loaded " + u); };
    const std::string address = "127.0.0.1:" + std::to_string(server.Port());
    const std::string url = "http://bob:pw1@" + address + "/p?pw=S3cret&t=T0ken&x=Pr0xy";
    // The mask is eight stars whatever the length of the secret: "pw1", "S3cret" and "T0ken" all
    // look the same. The user name stays readable. The client's password, the proxy password and
    // the entries of Secrets are masked wherever they occur in the address.
    const std::string masked = "http://bob:********@" + address + "/p?pw=********&t=********&x=********";
    std::string text;
    http.GetPage(url, false, text);
    http.Post(url, "a=1", text);
    http.Head(url, text);
    http.Download(url, dir.Sjis("f.txt"));
    // Four calls with two reports each, the info text first and the loaded address second, which
    // is why the loop moves in steps of two.
    ASSERT_EQ(shown.size(), 8u);
    for (size_t i = 0; i < shown.size(); i += 2) {
        EXPECT_EQ(shown[i], "info2 " + masked);
        EXPECT_EQ(shown[i + 1], "loaded " + masked);
    }
    // Only what is shown is masked: the request itself carries the query as written.
    EXPECT_EQ(server.Requests().at(0).target, "/p?pw=S3cret&t=T0ken&x=Pr0xy");
    EXPECT_EQ(server.Requests().at(0).Header("Authorization"), "Basic Ym9iOnB3MQ=="); // bob:pw1
}

TEST_F(HttpTest, BrowseOpensNothingForEmptyText)
{
    EXPECT_NO_THROW(http.Browse(""));
    // Besides other schemes, the list has a mail address with a blank, one with no address at all,
    // and a text that starts with a dash as a command line option does.
    for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "mailto:a b@c", "-x://y", "mailto:"})
        EXPECT_FALSE(platform::ShellOpenURL(refused)) << refused;
}

} // namespace

namespace {

TEST_F(HttpTest, HostileResponsesLeaveTheClientIdle)
{
    const std::string invalid = "wininet error # 12152 : (Invalid HTTP Server Response)";
    struct Case {
        std::string rawHead;
        int status;
        std::string message;
    } cases[] = {
        {"garbage\r\n\r\nbody", -1, invalid},
        {"HTTP/1.0 abc OK\r\n\r\nbody", -1, invalid},
        {"HTTP/1.0 200 OK\r\nnot a header\r\n\r\nbody", -1, invalid},
        {"HTTP/1.0 200 OK\r\nX-Huge: " + std::string(300000, 'h') + "\r\n\r\nbody", -1,
         "wininet error # 12004 : (Internal Error)"},
        {" ", -1, invalid},
        {"HTTP/1.0 200 OK\nContent-Length: 4\n\nbody", 200, ""},
        {"HTTP/1.0 302 Found\r\nLocation:\r\n\r\nbody", 302, ""},
        {"HTTP/1.0 302 Found\r\nLocation: http://\r\n\r\nbody", -1, "wininet error # 12156 : (Redirect Failed)"},
        {"HTTP/1.0 200 \x95\x5C\r\nX-\x83\x5C: \x81\r\n\r\nbody", 200, ""},
    };
    for (const Case& c : cases) {
        LoopbackServer server([&](const SeenRequest&) {
            Reply r;
            r.rawHead = c.rawHead;
            // Most of these heads give no length, so it is the closing of the connection that
            // tells the client the body has ended.
            r.drop = true;
            return r;
        });
        EXPECT_EQ(Raised([&] { http.Run(server.Url("/h")); }), c.message) << c.rawHead.substr(0, 40);
        EXPECT_EQ(http.Status, c.status) << c.rawHead.substr(0, 40);
        EXPECT_FALSE(http.Busy());
        if (c.message.empty()) {
            EXPECT_EQ(http.PageLines[0], "body");
        }
    }
}

} // namespace

namespace {

TEST_F(HttpTest, TlsThroughAProxyAsksForATunnelWithProxyCredentialsOnly)
{
    LoopbackServer site(Echo, CertKind::Good);
    // The proxy refuses the tunnel, so the TLS connection to the site is never started. The client
    // reports this as a reset connection and does not show the proxy's 403 page.
    LoopbackServer proxy([](const SeenRequest&) { return TextReply("no tunnels here", 403); });
    http.ProxyUser = "p";
    http.ProxyPassword = "q";
    http.User = "site";
    http.Password = "secret";
    std::string message;
    {
        testsupport::ScopedEnv env("https_proxy", proxy.Url(""));
        message = Raised([&] { http.Run(site.Url("/t")); });
    }
    EXPECT_EQ(message, "wininet error # 12031 : (Connection Reset)");
    ASSERT_EQ(proxy.RequestCount(), 1u);
    SeenRequest seen = proxy.Requests()[0];
    EXPECT_EQ(seen.method, "CONNECT");
    EXPECT_EQ(seen.target, "127.0.0.1:" + std::to_string(site.Port()));
    // The value is Base64 of "p:q", the proxy's own pair. The site's credentials must not be in
    // this request, because CONNECT is sent to the proxy unencrypted.
    EXPECT_EQ(seen.Header("Proxy-Authorization"), "Basic cDpx");
    EXPECT_FALSE(seen.Has("Authorization"));
    EXPECT_EQ(site.RequestCount(), 0u);
}

// A loaded text has every lone CR, lone LF and LF CR pair made CR LF, and the
// controls at its ends trimmed.
TEST_F(HttpTest, LoadedTextHasItsLineBreaksMadeCrLf)
{
    // "a\n\rb" is one break, since LF CR counts as a pair, while "a\r\rb" is two. In "a\r\n\rb"
    // the pair is taken first and the CR left over makes a second break. The byte 81 begins a
    // two-byte character in Shift-JIS, but a CR after it is still a line break.
    const struct {
        std::string raw, text;
    } cases[] = {
        {"a\rb", "a\r\nb"},          {"a\nb", "a\r\nb"},           {"a\r\nb", "a\r\nb"},
        {"a\n\rb", "a\r\nb"},        {"a\n\nb", "a\r\n\r\nb"},      {"a\r\rb", "a\r\n\r\nb"},
        {"a\n\r\nb", "a\r\n\r\nb"}, {"a\r\n\rb", "a\r\n\r\nb"},   {"a\r\n\r\n\nb", "a\r\n\r\n\r\nb"},
        {"\r\n x \n", "x"},          {"plain", "plain"},          {"a\x81\rb", "a\x81\r\nb"},
    };
    for (const auto& c : cases) {
        std::string text;
        http.DoLoaded(c.raw, text);
        EXPECT_EQ(text, c.text) << testing::PrintToString(c.raw);
    }
}

// A transfer that is over before the GUI thread would sleep still pumps the loop
// once, as every request does.
TEST_F(HttpTest, EveryRequestPumpsEvenWhenItEndsAtOnce)
{
    LoopbackServer server([](const SeenRequest&) { return TextReply("x"); });
    // Whether the transfer ends before the first wait depends on timing, so one run proves little.
    // Forty quick requests make it likely that both orders occur.
    for (int i = 0; i < 40; ++i) {
        const long before = ui.pumps;
        http.Run(server.Url("/quick"));
        ASSERT_EQ(http.Body, "x");
        EXPECT_GE(ui.pumps - before, 1) << i;
    }
}

TEST_F(HttpTest, AFailingPumpEndsTheRequestAndTheClientStaysUsable)
{
    LoopbackServer server([](const SeenRequest& r) {
        Reply reply = TextReply("done");
        if (r.target == "/stall")
            reply.headStall = true;
        return reply;
    });
    // The exception is thrown from inside the wait for a server that does not answer. It has to
    // come out of Run with its own text, and the transfer still open has to be ended on the way.
    ui.onPump = [] { throw platform::Exception("window closed"); };
    EXPECT_EQ(Raised([&] { http.Run(server.Url("/stall")); }), "window closed");
    EXPECT_FALSE(http.Busy());
    // Without this the next request would pump the loop too and fail with the same exception.
    ui.onPump = nullptr;
    http.Run(server.Url("/next"));
    EXPECT_EQ(http.PageLines[0], "done");
}

} // namespace
