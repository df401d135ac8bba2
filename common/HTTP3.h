// HTTP3: TIEHTTP, the HTTP/1.0 client of one script, with its transfer thread and
// its disk page cache.
//
// Every request runs its network transfer on the client's worker thread (TTimeout),
// which lives from the first request to the client's end with the session and its
// transfer handles, while the calling GUI thread waits on one event, pumps the UI
// services at least every kPumpSlice, runs the progress reports and watches the
// cancel flag and the inactivity deadline (a steady clock). Right after a hand-over
// each side spins a bounded moment (a few hundred microseconds) before it sleeps, so a
// short transfer and the next request skip a sleeping thread's slow wake-up; the worker
// sleeps when idle, the GUI thread while a long transfer runs. A writer thread of the
// client writes the page cache's files, a group at a time, so that neither the GUI
// thread nor the next transfer waits for the disk or wakes the writer for every page; a
// page waiting to be written is read from memory. The worker never waits for a report to be
// shown: while one is pending, later blocks join it, so a report may cover several
// blocks and the last one always shows the full count. Cancel and time-out close the
// Internet session, which makes the worker's pending call fail at once. A time-out is
// a failure (it raises, and leaves no page); a cancel after the response arrived
// ends with the bracketed text as the page. The GUI
// thread touches Body and PageLines only after the worker has ended.
//
// Outside text never shapes the request: the URL's path and query go on the wire as
// written, a header value (user agent, content type) has its control bytes made
// blanks. A body is kept up to MaxBody bytes, as received and inflated; a request
// that fails raises and leaves no partial body. The URLs the client reports to its
// events show no password.
#pragma once

#include "common/StringList.h"
#include "common/iie_funcs.h"
#include "platform/Internet.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class TIEHTTP;

// The client's worker thread: runs one request at a time when handed one. Beside it a
// writer thread, made at the first queued cache write, writes the page cache's files in
// groups, so that a slow disk never holds back the next transfer. Ends, after the writes
// still queued, when destroyed.
class TTimeout {
public:
    explicit TTimeout(TIEHTTP& owner);
    ~TTimeout();
    TTimeout(const TTimeout&) = delete;
    TTimeout& operator=(const TTimeout&) = delete;

    // Hands over the prepared request; its end sets the owner's Done and signals it.
    void StartRequest();
    // Queues a copy of a page for its cache file (replacing an older one).
    void QueueWrite(std::string path, std::string text);
    // The text waiting to be written to path, if any, and when it was queued.
    std::optional<std::string> PendingWrite(const std::string& path, double& queuedAt);
    // Waits until every queued write is done.
    void FlushWrites();

private:
    struct Write {
        std::string path, text;
        double queuedAt = 0; // date-time
    };
    void Execute();
    void WriteLoop();
    void RunRequest();
    TIEHTTP& owner_;
    std::mutex lock_;
    std::condition_variable wake_, written_, writeWake_;
    bool request_ = false, quit_ = false;
    std::atomic<bool> work_{false}; // set with a request or the quit, for the worker's spin
    std::deque<Write> writes_; // the front one is being written while busyWriting_
    bool busyWriting_ = false; // also from a group's first write until the queue is empty
    int flushing_ = 0;         // FlushWrites calls waiting
    std::thread thread_, writer_;
};

using TLoadedEvent = std::function<void(const std::string& url, const std::string& text)>;
using TStatusEvent = std::function<void(const std::string& caption, const std::string& text)>;
using TInfoEvent = std::function<void(int panelNo, const std::string& text)>;
using TNotifyEvent = std::function<void(TIEHTTP& sender)>;

class TIEHTTP {
public:
    enum : uint8_t { kGet = 0, kPost = 1, kHead = 2 };
    static constexpr std::chrono::milliseconds kPumpSlice{100}; // longest wait between pumps
    static constexpr size_t kHeaderBuffer = 5000; // longest header value or block
    static constexpr int kMaxRefresh = 10;        // META refreshes followed by one GetPage
    static constexpr size_t kMaxBody = kGunzipLimit; // longest body kept, as received or inflated

    TIEHTTP();
    ~TIEHTTP();
    TIEHTTP(const TIEHTTP&) = delete;
    TIEHTTP& operator=(const TIEHTTP&) = delete;

    void SetURL(std::string_view url);
    void SetMethod(uint8_t m);
    void SetPostStr(std::string_view s);
    // Runs the prepared request and waits for it; raises on failure.
    void Execute();
    void Run(std::string_view url);
    void Post(std::string_view url, std::string_view postStr, std::string& text);
    void Head(std::string_view url, std::string& text);
    // GET without the page cache into a file (Shift-JIS path), written only when the
    // transfer succeeded; returns ResultCode.
    int Download(std::string_view url, std::string_view fileName);
    // Opens an http(s) URL in the browser, other texts as a mail address.
    void Browse(std::string_view url);
    void GetResponseHeaders(std::string& text) const;
    void Cancel();
    void DoStatus(const std::string& caption, const std::string& text);
    void DoInfoURL(const std::string& text);
    void DoInfoText(const std::string& text);
    void DoLoaded(std::string_view raw, std::string& text);
    void ReceiveProgress(TIEHTTP& sender);

    // Page cache.
    void GetPage(std::string_view url, bool useCache, std::string& text);
    void SetCacheDir(std::string_view dir);
    void SetCacheDays(int days);
    void RemoveCache(int days);
    // Waits until every fetched page's copy is in its cache file.
    void FlushCache();

    // Settings and results, read and written by the script engine.
    std::string UserAgent = "Ie5.5 0/HTTP";
    std::string User, Password, ProxyUser, ProxyPassword;
    std::string URL;
    std::string CacheDir;
    int CacheDays = 7;
    int DocDate = 0;
    std::chrono::milliseconds TimeOut{std::chrono::seconds(90)}; // 0: no limit
    size_t MaxBody = kMaxBody;
    // Texts that the reported URLs never show, beside the client's own passwords.
    std::vector<std::string> Secrets;
    TLoadedEvent OnLoaded;
    TStatusEvent OnStatus;
    TInfoEvent OnInfo;
    TNotifyEvent OnProgress;
    // Asked as a request is about to start: true when its run was stopped in the
    // meantime (a Stop while the URL was shown), so nothing is sent.
    std::function<bool()> RunStopped;

    TStringList PageLines;
    std::string Body;
    TStringList Cookies;
    TStringList ResponseHeaders;
    std::string RequestHeaders;
    std::string ContentType;
    std::string PostStr;
    int ResultCode = 0;
    int Status = -1;
    int ErrorCode = 0;
    std::string ErrorText;
    int64_t BytesRead = 0;
    int32_t ContentLength = 0;
    uint8_t Method = kGet;
    bool Busy() const { return busy_; }

    // The split URL (host, port, path, extra part, connect credentials).
    const platform::UrlComponents& Parts() const { return parts_; }

private:
    friend class TTimeout;
    void DoRequest();
    void BuildRequest();
    void ReadResponseHeaders(platform::InternetRequest& request);
    void ReadBody(platform::InternetRequest& request, int& error);
    void HandOverProgress(int64_t bytes);
    void DeliverProgress();
    void AddHeader(const std::string& line);
    std::string AppendQueryToPath() const;
    std::string Masked(std::string_view url) const;
    GunzipResult Inflate();
    void RenewDeadline();
    void SetPageLines();
    TTimeout& Worker();
    std::string LocalCacheFile(std::string_view url);
    bool ReadCachedPage(const std::string& localFile);
    void ForgetCachedPage(const std::string& localFile);
    void WaitForWorker();

    platform::UrlComponents parts_;
    std::string urlError_;
    std::string cacheLocal_, cacheLocalOf_; // the local path of CacheDir, and the CacheDir it is of
    std::string postBody_;
    bool busy_ = false;
    bool declaredGzip_ = false; // the response's Content-Encoding is gzip; the worker's, read after the join
    // The body's lines, made by the worker as the blocks arrive, so that the page lines
    // of a long body cost the waiting thread no pass over it; not used (splitting_ false)
    // for a body that may be inflated. The worker's, read after the join.
    TLineSplitter bodyLines_;
    bool splitting_ = false;
    size_t splitBytes_ = 0; // the bytes of the body fed to bodyLines_

    std::shared_ptr<platform::InternetSession> session_; // kept from request to request
    std::unique_ptr<TTimeout> worker_;                   // made at the first request or cache write
    std::mutex eventLock_;
    std::condition_variable event_;
    bool signalled_ = false;
    int64_t reported_ = 0;  // byte count of the pending report; under eventLock_
    int64_t received_ = -1; // the worker's count, -1 until the response arrived; read after the join
    std::atomic<bool> Waiting{false}, ProgressPending{false}, Cancelled{false}, TimedOut{false}, Done{false};
    std::atomic<int64_t> lastActivity_{0}; // steady-clock nanoseconds; the deadline is TimeOut after it
};
