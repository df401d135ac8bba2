// Fetching pages through the disk cache: hits, expiry, what is never kept, purging
// and META refresh chains, against the loopback server.
#include "common/HTTP3.h"
#include "common/PageCache.h"

#include "common/KanjConv.h"

#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "support/FakeUI.h"
#include "support/Gzip.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::SJ;
using testsupport::LoopbackServer;
using testsupport::Reply;
using testsupport::SeenRequest;
using testsupport::TextReply;

namespace {

// Runs a TIEHTTP client against a loopback server and checks when a page comes from the cache
// folder and when it is fetched. Two signs tell the cases apart: Status is 999 after a hit, and
// the server's request count does not move. The tests share the fixture's client, its temporary
// cache folder and a handler that numbers its answers. Copies reach the disk through a writer that
// works behind GetPage, so a test calls FlushCache, or lets the client end, before it relies on
// the files.
class PageCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::PrepareLoopbackClient();
        http.TimeOut = 5s;
        http.SetCacheDir(cacheDir);
        http.OnStatus = [this](const std::string& c, const std::string& t) { statuses.push_back(c + "|" + t); };
    }

    std::string CacheFile(const std::string& url) const { return CacheFileName(cacheDir, url); }
    // Flushes first, because a copy still queued with the writer has no file yet and would be
    // taken for a page that was not kept.
    bool Cached(const std::string& url)
    {
        http.FlushCache();
        return platform::FileExists(CacheFile(url));
    }
    // A copy in the cache folder, older than any lifetime.
    void OldCopy(const std::string& url, const std::string& text)
    {
        // No page need have been fetched yet, so the folder may not exist.
        platform::ForceDirectories(cacheDir);
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(platform::WriteFileAtomic(CacheFile(url), text));
        // Set after the write, which stamps the file with the present time. 400 days back is far
        // past the default limit of 7, so a read with the cache on has to ask the server.
        std::filesystem::last_write_time(platform::ToLocalPath(CacheFile(url)),
                                         std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }
    std::vector<std::string> CacheNames() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(platform::ToLocalPath(cacheDir)))
            names.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order; sorted lists can be compared with ==.
        std::sort(names.begin(), names.end());
        return names;
    }

    testsupport::FakeUI ui;
    // Must stay above cacheDir, whose initializer uses it, and above http: members are destroyed
    // in reverse order, so the client ends while the folder object still exists.
    testsupport::TempDir dir;
    std::string cacheDir = dir.Sjis("data/cache/");
    TIEHTTP http;
    std::vector<std::string> statuses;
    // Atomic because the handler counts on whatever thread a server calls it from, and one test
    // gives the same handler to two servers.
    std::atomic<int> served{0};
    // Each answer names its number, so a fetch and a cache hit tell apart.
    LoopbackServer::Handler counting = [this](const SeenRequest& r) {
        int n = ++served;
        // A prefix match, so "/missing-later" answers 404 as well. These answers use up a number
        // too.
        if (r.target.starts_with("/missing"))
            return TextReply("gone " + std::to_string(n), 404);
        return TextReply("<html>page " + std::to_string(n) + "\r\n" + r.target + "</html>");
    };
};

TEST_F(PageCacheTest, SecondReadIsAHit)
{
    LoopbackServer server(counting);
    std::string url = server.Url("/tt/index.html?line=1");
    std::string text;
    http.GetPage(url, true, text);
    EXPECT_EQ(text, "<html>page 1\r\n/tt/index.html?line=1</html>");
    EXPECT_EQ(http.Status, 200);
    EXPECT_TRUE(Cached(url));
    EXPECT_EQ(statuses.back(), SJ("完了...") + "|" + std::to_string(http.BytesRead) + SJ(" ﾊﾞｲﾄ"));

    std::vector<std::string> loaded;
    // Set only after the first read, so the single entry expected below belongs to the hit.
    http.OnLoaded = [&](const std::string& u, const std::string& t) { loaded.push_back(u + "|" + t); };
    std::string again;
    http.GetPage(url, true, again);
    EXPECT_EQ(again, text);
    EXPECT_EQ(http.Status, 999);
    EXPECT_EQ(server.RequestCount(), 1u);
    // A hit counts two bytes more than the text it returns, the length of one CR LF. Here the text
    // is 42 bytes and BytesRead is 44.
    EXPECT_EQ(http.BytesRead, static_cast<int64_t>(text.size() + 2));
    EXPECT_EQ(statuses.back(), SJ("キャッシュ読込み") + "|" + std::to_string(text.size() + 2) + SJ(" ﾊﾞｲﾄ"));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], url + "|" + text);
}

// The cache switch: off, every read fetches and nothing of the cache is read, written
// or removed; on, the fetched pages are kept and read back.
TEST_F(PageCacheTest, CacheOffTouchesNoFileAndOnReadsCopiesBack)
{
    LoopbackServer server(counting);
    std::string kept = server.Url("/kept.html");
    // Gives the reads with the cache off something they could wrongly use, replace or delete.
    OldCopy(kept, "old copy\r\n");
    const std::vector<std::string> before = CacheNames();
    std::string text;
    for (const char* p : {"/a.html", "/b.html?x=1", "/missing", "/kept.html"})
        http.GetPage(server.Url(p), false, text);
    // "/a.html" a second time: the loop used answers 1 to 4, so a fetch must bring "page 5", while
    // a copy would still say "page 1".
    http.GetPage(server.Url("/a.html"), false, text);
    EXPECT_EQ(server.RequestCount(), 5u);
    EXPECT_NE(text.find("page 5"), std::string::npos);
    http.FlushCache();
    EXPECT_EQ(CacheNames(), before) << "off: no file written or removed";

    for (const char* p : {"/a.html", "/b.html?x=1"})
        http.GetPage(server.Url(p), true, text);
    EXPECT_EQ(server.RequestCount(), 7u);
    EXPECT_NE(text.find("page 7"), std::string::npos);
    http.FlushCache();
    // The two pages just read add two files; the old copy of "/kept.html" was not read with the
    // cache on and stays.
    EXPECT_EQ(CacheNames().size(), before.size() + 2) << "on: one file a page, no temporary left";
    std::string again;
    http.GetPage(server.Url("/a.html"), true, again);
    EXPECT_EQ(http.Status, 999);
    // Answer 6 was "/a.html" and answer 7 "/b.html?x=1", so this is the copy from the round with
    // the cache on.
    EXPECT_NE(again.find("page 6"), std::string::npos);
    // Read back by a client that did not write it: the copy is on disk.
    TIEHTTP other;
    other.SetCacheDir(cacheDir);
    other.GetPage(server.Url("/b.html?x=1"), true, again);
    EXPECT_EQ(other.Status, 999);
    EXPECT_EQ(again, text);
    EXPECT_EQ(server.RequestCount(), 7u);
}

TEST_F(PageCacheTest, AgeDecidesByCacheDays)
{
    // The limit itself counts as expired: at 7 days a copy 6.9 days old is a hit and one of 7.0 is
    // fetched. A limit of 0 means no expiry, even after 1000 days.
    struct Case {
        int days;
        double later;
        bool fetched;
    } cases[] = {
        {7, 6.9, false}, {7, 7.0, true}, {1, 0.5, false}, {1, 1.0, true}, {0, 1000.0, false},
    };
    LoopbackServer server(counting);
    int n = 0;
    for (const Case& c : cases) {
        // A new URL for each case, so that no copy from an earlier case can answer.
        std::string url = server.Url("/age" + std::to_string(n++));
        std::string text;
        http.GetPage(url, true, text);
        size_t before = server.RequestCount();
        // Moves the clock forward instead of ageing the file; the fraction is in days. It has to
        // be in force before the second GetPage, which judges the age.
        platform::ScopedClock clock(platform::Now() + c.later);
        http.SetCacheDays(c.days);
        http.GetPage(url, true, text);
        EXPECT_EQ(server.RequestCount() - before, c.fetched ? 1u : 0u) << c.days << " days, " << c.later << " later";
        EXPECT_EQ(http.Status, c.fetched ? 200 : 999);
    }
    // A negative limit becomes 7. The last case set 0, so the 7 cannot be left over from before.
    http.SetCacheDays(-3);
    EXPECT_EQ(http.CacheDays, 7);
}

TEST_F(PageCacheTest, OnlySuccessfulPagesAreKept)
{
    LoopbackServer server(counting);
    std::string text;
    std::string missing = server.Url("/missing");
    http.GetPage(missing, true, text);
    EXPECT_EQ(http.Status, 404);
    EXPECT_FALSE(Cached(missing));
    http.GetPage(missing, true, text);
    EXPECT_EQ(server.RequestCount(), 2u);

    // A kept page that now answers 404 leaves the cache.
    std::string url = server.Url("/missing-later");
    // The copy has to be expired, or the read would be a hit and the server's 404 would never be
    // seen.
    OldCopy(url, "old copy\r\n");
    http.GetPage(url, true, text);
    EXPECT_EQ(http.Status, 404);
    EXPECT_FALSE(Cached(url));
}

TEST_F(PageCacheTest, CancelledPageIsNotKept)
{
    LoopbackServer server([](const SeenRequest&) {
        Reply r = TextReply("start");
        r.pieces = {{60000, "rest"}};
        return r;
    });
    std::string url = server.Url("/slow");
    // With an older copy in place the last check shows more than that nothing was written: the
    // cancelled fetch also removes what was there.
    OldCopy(url, "stale\r\n");
    http.OnProgress = [](TIEHTTP& h) { h.Cancel(); };
    std::string text;
    http.GetPage(url, true, text);
    EXPECT_EQ(http.ResultCode, 101);
    // The error text replaces the part already received, so "start" does not show up as a page.
    EXPECT_EQ(text, "[error 101: cancelled by user]");
    EXPECT_FALSE(Cached(url));
}

TEST_F(PageCacheTest, FailedFetchRaisesAndForgetsThePage)
{
    LoopbackServer server([](const SeenRequest&) {
        Reply r = TextReply("cut");
        r.extraLength = 10;
        r.drop = true;
        return r;
    });
    std::string url = server.Url("/cut");
    OldCopy(url, "stale\r\n");
    std::string text = "before";
    try {
        http.GetPage(url, true, text);
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        // Unlike a cancel, which returns normally with an error text, a broken transfer leaves
        // GetPage by an exception.
        EXPECT_STREQ(e.what(), "GET - ERR");
    }
    EXPECT_FALSE(Cached(url));
    // The exception must not leave the client marked as busy.
    EXPECT_FALSE(http.Busy());
}

TEST_F(PageCacheTest, EveryUrlHasItsOwnFile)
{
    LoopbackServer a(counting), b(counting);
    // The first two differ only in the server, the first and third only in the directory. Both
    // servers share one counter, so the three texts differ and a mixed-up copy would show.
    std::vector<std::string> urls = {a.Url("/x/p.html?q=1"), b.Url("/x/p.html?q=1"), a.Url("/y/p.html?q=1")};
    std::vector<std::string> texts(urls.size());
    for (size_t i = 0; i < urls.size(); ++i)
        http.GetPage(urls[i], true, texts[i]);
    EXPECT_EQ(a.RequestCount() + b.RequestCount(), 3u);
    for (size_t i = 0; i < urls.size(); ++i) {
        std::string again;
        http.GetPage(urls[i], true, again);
        EXPECT_EQ(again, texts[i]) << urls[i];
        EXPECT_EQ(http.Status, 999);
    }
}

TEST_F(PageCacheTest, FileNameIsADigestOfTheWholeUrl)
{
    // In Shift-JIS the second byte of this character is 0x5C, a backslash. Neither it nor the
    // "../" may reach the file name.
    std::string name = CacheFileName("d/", "http://h/../../etc/passwd?x=" + SJ("表"));
    ASSERT_EQ(name.size(), 2u + 64u);
    EXPECT_EQ(name.substr(0, 2), "d/");
    EXPECT_EQ(name.substr(2).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(CacheFileName("d/", "http://h/a?x"), CacheFileName("d/", "http://g/a?x"));
    // Pins the digest itself; with an empty folder the result is the bare name. If the digest
    // changed, copies already on disk would no longer be found under their URLs.
    EXPECT_EQ(CacheFileName("", "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(PageCacheTest, UnreadableCopyIsFetchedAgain)
{
    // Root reads files whatever their mode, so the chmod below would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "every file is readable here";
    LoopbackServer server(counting);
    std::string url = server.Url("/locked");
    std::string text;
    http.GetPage(url, true, text);
    // The file must exist before its mode is changed; a copy written later would be readable.
    http.FlushCache();
    ::chmod(platform::ToLocalPath(CacheFile(url)).c_str(), 0);
    http.GetPage(url, true, text);
    EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(PageCacheTest, WithoutCacheFolderEveryReadFetches)
{
    TIEHTTP plain;
    // An empty folder is refused here, so the test clears the field directly to reach that state.
    EXPECT_THROW(plain.SetCacheDir(""), platform::Exception);
    plain.CacheDir.clear();
    LoopbackServer server(counting);
    std::string text;
    plain.GetPage(server.Url("/n"), true, text);
    plain.GetPage(server.Url("/n"), true, text);
    EXPECT_EQ(server.RequestCount(), 2u);
}

TEST_F(PageCacheTest, RemoveCacheByAge)
{
    namespace fs = std::filesystem;
    std::string local = platform::ToLocalPath(cacheDir);
    auto make = [&](const std::string& name, std::chrono::hours age) {
        dir.Write("data/cache/" + name, "x");
        // Joined without a separator: this relies on cacheDir ending in a slash.
        fs::last_write_time(local + name, fs::file_time_type::clock::now() - age);
    };
    make("old", 24h * 10);
    make("young", 24h * 3);
    make(".hidden", 24h * 10);
    fs::create_directory(local + "sub");
    fs::last_write_time(local + "sub", fs::file_time_type::clock::now() - 24h * 10);

    http.RemoveCache(7);
    EXPECT_FALSE(fs::exists(local + "old"));
    EXPECT_TRUE(fs::exists(local + "young"));
    // A negative age also takes the file of 3 days that the limit of 7 spared. The dot file and
    // the folder, both 10 days old, survive both calls.
    http.RemoveCache(-1);
    EXPECT_FALSE(fs::exists(local + "young"));
    EXPECT_TRUE(fs::exists(local + ".hidden"));
    EXPECT_TRUE(fs::exists(local + "sub"));
}

// The copies of a client's pages, read by a client of its own from the folder alone:
// every one a hit with its page's text, no request made.
void ExpectOnDisk(const std::string& cacheDir, const LoopbackServer& server, const std::vector<std::string>& urls,
                  const std::vector<std::string>& texts)
{
    const size_t requests = server.RequestCount();
    // A new client has no copies of its own in memory or in a queue, so a hit can come only from a
    // file. Callers must make sure the copies are written first.
    TIEHTTP reader;
    reader.SetCacheDir(cacheDir);
    for (size_t i = 0; i < urls.size(); ++i) {
        std::string again;
        reader.GetPage(urls[i], true, again);
        EXPECT_EQ(reader.Status, 999) << urls[i];
        EXPECT_EQ(again, texts[i]) << urls[i];
    }
    EXPECT_EQ(server.RequestCount(), requests);
}

// The writer takes the copies in groups: a few pages, less than a group, still reach
// their files without a flush from the idle writer; many pages, several groups and a rest, each reach its
// own file; and the copies still queued when the client ends are written before it goes.
TEST_F(PageCacheTest, EveryCopyReachesItsFileInGroupsAndAtTheEnd)
{
    LoopbackServer server(counting);
    std::vector<std::string> urls, texts;
    // Fetches pages from up to but not including to, and adds each URL and text at the same index,
    // as ExpectOnDisk pairs them.
    auto fetch = [&](TIEHTTP& client, int from, int to) {
        for (int i = from; i < to; ++i) {
            urls.push_back(server.Url("/g/" + std::to_string(i) + ".html"));
            texts.emplace_back();
            client.GetPage(urls.back(), true, texts.back());
        }
    };
    fetch(http, 0, 1);
    http.FlushCache(); // the writer made and idle
    fetch(http, 1, 4);
    bool landed = false;
    // Waits at most about 10 seconds, 2000 rounds of 5 ms. Calling FlushCache, or Cached, here
    // would defeat the check.
    for (int i = 0; i < 2000 && !landed; ++i) {
        landed = std::all_of(urls.begin(), urls.end(),
                             [&](const std::string& u) { return platform::FileExists(CacheFile(u)); });
        if (!landed) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(landed) << "a few copies wait for no flush";
    ExpectOnDisk(cacheDir, server, urls, texts);

    fetch(http, 4, 60);
    http.FlushCache();
    ExpectOnDisk(cacheDir, server, urls, texts);

    const size_t before = urls.size();
    {
        // No flush in this block: the client's destructor at its end has to write whatever is
        // still queued.
        TIEHTTP ending;
        ending.SetCacheDir(cacheDir);
        fetch(ending, 60, 63);   // a group begun
        fetch(ending, 63, 100);  // and groups with a rest
    }
    EXPECT_EQ(urls.size(), before + 40);
    ExpectOnDisk(cacheDir, server, urls, texts);
    EXPECT_EQ(CacheNames().size(), urls.size()) << "one file a page, no temporary left";
}

// Copies queued for a folder that went away are dropped, not kept in memory: the flush
// and the client's end return, the pages are fetched again, and once the folder is
// back their copies are written again.
TEST_F(PageCacheTest, CopiesForAVanishedFolderAreDroppedAndFetchedAgain)
{
    LoopbackServer server(counting);
    std::vector<std::string> urls, texts(20);
    for (int i = 0; i < 20; ++i)
        urls.push_back(server.Url("/v/" + std::to_string(i)));
    auto readAll = [&] {
        for (size_t i = 0; i < urls.size(); ++i) {
            http.GetPage(urls[i], true, texts[i]);
            // Holds for a fetch and for a hit alike, so readAll can be used in each state of the
            // folder.
            EXPECT_NE(texts[i].find("/v/" + std::to_string(i) + "</html>"), std::string::npos) << texts[i];
        }
    };
    readAll();
    http.FlushCache();  // the writer is done with the folder before it goes
    std::filesystem::remove_all(platform::ToLocalPath(cacheDir));
    readAll();
    http.FlushCache();
    const size_t fetched = server.RequestCount();
    // The flush is done and the folder still gone; a copy held in memory would answer this read
    // without a request.
    http.GetPage(urls[0], true, texts[0]);
    EXPECT_EQ(server.RequestCount(), fetched + 1) << "no copy kept without its file";

    platform::ForceDirectories(cacheDir);
    readAll();
    http.FlushCache();
    ExpectOnDisk(cacheDir, server, urls, texts);
}

// The target goes into the tag as given, so a test can pass a relative address. The delay is 0
// seconds.
Reply Refresh(const std::string& target, const std::string& body)
{
    return TextReply("<html><head><meta http-equiv=\"refresh\" content=\"0; url=" + target + "\"></head><body>" +
                     body + "</body></html>");
}

TEST_F(PageCacheTest, MetaRefreshChainEndsAtTheLastPage)
{
    LoopbackServer server([](const SeenRequest& r) {
        // "sub/b.html" is taken relative to "/a.html" and gives "/sub/b.html"; the next target
        // starts with a slash and so leaves "/sub" again.
        if (r.target == "/a.html")
            return Refresh("sub/b.html", "A");
        if (r.target == "/sub/b.html")
            return Refresh("/c.html?x=1", "B");
        return TextReply("<html><body>C " + r.target + "</body></html>");
    });
    std::vector<std::string> loaded;
    http.OnLoaded = [&](const std::string& u, const std::string&) { loaded.push_back(u); };
    std::string text;
    http.GetPage(server.Url("/a.html"), true, text);
    EXPECT_EQ(text, "<html><body>C /c.html?x=1</body></html>");
    EXPECT_EQ(http.URL, server.Url("/c.html?x=1"));
    // OnLoaded fires for each page of the chain, while the caller gets only the last text.
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[1], server.Url("/sub/b.html"));
    for (const char* p : {"/a.html", "/sub/b.html", "/c.html?x=1"})
        EXPECT_TRUE(Cached(server.Url(p))) << p;
}

TEST_F(PageCacheTest, MetaRefreshLoopsAreBounded)
{
    LoopbackServer server([](const SeenRequest& r) {
        if (r.target == "/self")
            return Refresh("/self", "S");
        return Refresh(r.target == "/ping" ? "/pong" : "/ping", r.target);
    });
    std::string text;
    http.GetPage(server.Url("/self"), false, text);
    // The first page plus kMaxRefresh follow-ups. With the cache off each of them is a request, so
    // the count shows the limit.
    EXPECT_EQ(server.RequestCount(), static_cast<size_t>(TIEHTTP::kMaxRefresh + 1));
    // At the limit the client returns the page it has, without an error.
    EXPECT_NE(text.find(">S<"), std::string::npos);

    size_t before = server.RequestCount();
    http.GetPage(server.Url("/ping"), true, text);
    // "/ping" and "/pong" are fetched once each; the remaining steps up to the limit read their
    // copies.
    EXPECT_EQ(server.RequestCount() - before, 2u) << "then cache hits only";
    EXPECT_EQ(http.Status, 999);
}

using testsupport::Gzip;

// A compressed EUC-JP timetable page arrives as Shift-JIS text, and so does its cached copy.
TEST_F(PageCacheTest, CompressedEucPageReadsAsShiftJis)
{
    std::string rows;
    for (int hour = 5; hour < 24; ++hour)
        rows += "<tr><td>" + std::to_string(hour) + "</td><td>" + SJ("07 快速 22 各停 48 急行") + "</td></tr>\n";
    std::string sjisPage = "<html><head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=EUC-JP\">"
                           "<title>" + SJ("東京駅 時刻表") + "</title></head>\n<body><table>\n" + rows +
                           "</table></body></html>\n";
    // Converted before it is compressed, so the client has to unpack first and then convert from
    // EUC-JP.
    std::string wire = Gzip(SJISToEUC(sjisPage));
    LoopbackServer server([&](const SeenRequest&) { return TextReply(wire).With("Set-Cookie", "s=1"); });
    std::string url = server.Url("/eki/tokyo.html?dir=" + std::string("%93%8C"));
    std::string text;
    http.GetPage(url, true, text);
    std::string expected = sjisPage;
    // line ends made CR LF and the trailing one trimmed
    std::string crlf;
    // For example "a\nb\n" becomes "a\r\nb\r\n", and cutting the last two bytes leaves "a\r\nb".
    for (char c : expected)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    expected = crlf.substr(0, crlf.size() - 2);
    EXPECT_EQ(text, expected);
    std::string again;
    http.GetPage(url, true, again);
    EXPECT_EQ(http.Status, 999);
    // The text still carries the tag naming EUC-JP though it is now Shift-JIS. Converting the copy
    // again on account of that tag would garble it.
    EXPECT_EQ(again, expected);
    EXPECT_EQ(server.RequestCount(), 1u);
}

} // namespace
