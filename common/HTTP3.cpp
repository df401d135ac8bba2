#include "common/HTTP3.h"

#include "common/HTMLibs.h"
#include "common/KanjConv.h"
#include "common/PageCache.h"
#include "common/StrLibs.h"
#include "common/iie_funcs.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/Text.h"
#include "platform/UIServices.h"

#include <algorithm>
#include <limits>
#include <vector>

using platform::Exception;

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMostQueuedWrites = 64; // cache copies held in memory before a request waits for them
// The writer writes the copies in groups, not each as it comes: a wake-up per page costs
// the requesting thread a system call and the machine a switch to the writer and back.
// A smaller group waits at most kWriteDelay; a flush and the end start it at once.
constexpr size_t kWriteGroup = 16;
constexpr auto kWriteDelay = std::chrono::milliseconds(20);
// Short, bounded spins that save a sleeping thread's slow wake-up where the other side
// is about to answer: the worker after a request or a write, for the GUI thread's next
// request; the GUI thread right after a start, for a transfer that ends at once.
constexpr auto kWorkerSpin = std::chrono::microseconds(500);
constexpr auto kStartSpin = std::chrono::microseconds(400);

int64_t NowNs() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins until ready() or for at most limit; true when ready. Past its first moments
// the spin lets any other thread waiting for this processor go first.
template <class Ready>
bool SpinFor(std::chrono::microseconds limit, Ready ready)
{
    constexpr auto kPureSpin = std::chrono::microseconds(50);
    const Clock::time_point start = Clock::now(), end = start + limit;
    for (;;) {
        for (int i = 0; i < 16; ++i) {
            if (ready())
                return true;
            CpuRelax();
        }
        const Clock::time_point now = Clock::now();
        if (now >= end)
            return ready();
        if (now - start >= kPureSpin)
            std::this_thread::yield();
    }
}

// The error a failed or cancelled transfer raises.
Exception InternetError(int code)
{
    return Exception("wininet error # " + std::to_string(code) + " : " + platform::InternetErrorText(code));
}

// Every lone CR, lone LF and LF CR pair becomes CR LF.
std::string AdjustLineBreaks(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 16);
    for (size_t i = 0; i < s.size();) {
        // The run up to the next break goes at once.
        size_t e = s.find_first_of("\r\n", i);
        if (e == std::string_view::npos)
            e = s.size();
        out.append(s.substr(i, e - i));
        if (e == s.size())
            break;
        out += "\r\n";
        const char other = s[e] == '\r' ? '\n' : '\r';
        i = e + 1 < s.size() && s[e + 1] == other ? e + 2 : e + 1;
    }
    return out;
}

// Trims the codes 0 to 32 from both ends.
std::string_view TrimControls(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

std::string Thousands(int64_t v)
{
    return FormatThousands(static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max())));
}

// A byte limit, grouped by commas.
std::string LimitText(size_t v)
{
    return Thousands(static_cast<int64_t>(std::min<size_t>(v, std::numeric_limits<int64_t>::max())));
}

// A header value from outside text: every control byte becomes a blank, so that the
// value can neither end its line nor start another.
std::string HeaderValue(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F')
            c = ' ';
    return out;
}

// Every occurrence of secret, found on character boundaries, becomes the mask.
void MaskAll(std::string& text, std::string_view secret, std::string_view mask)
{
    if (secret.empty())
        return;
    for (size_t i = 0; i + secret.size() <= text.size();) {
        if (text.compare(i, secret.size(), secret) == 0) {
            text.replace(i, secret.size(), mask);
            i += mask.size();
        } else {
            i += platform::MbCharLen(text, i);
        }
    }
}

// The password of a URL's "user:password@" becomes the mask.
void MaskUrlPassword(std::string& url, std::string_view mask)
{
    size_t sep = url.find("://");
    if (sep == std::string::npos)
        return;
    size_t start = sep + 3;
    size_t end = std::min(url.find_first_of("/?#", start), url.size());
    size_t at = url.rfind('@', end);
    if (at == std::string::npos || at < start)
        return;
    size_t colon = url.find(':', start);
    if (colon < at && colon + 1 < at)
        url.replace(colon + 1, at - colon - 1, mask);
}

// Status texts, converted once.
const std::string& Bytes()
{
    static const std::string s = platform::SJ(" ﾊﾞｲﾄ");
    return s;
}
const std::string& Finished()
{
    static const std::string s = platform::SJ("完了...");
    return s;
}
const std::string& Receiving()
{
    static const std::string s = platform::SJ("受信中...");
    return s;
}
const std::string& CacheRead()
{
    static const std::string s = platform::SJ("キャッシュ読込み");
    return s;
}

} // namespace

// ---- worker ----

TTimeout::TTimeout(TIEHTTP& owner) : owner_(owner), thread_([this] { Execute(); }) {}

TTimeout::~TTimeout()
{
    {
        std::lock_guard lock(lock_);
        quit_ = true;
        work_ = true;
    }
    wake_.notify_all();
    writeWake_.notify_all();
    thread_.join();
    if (writer_.joinable())
        writer_.join();
}

void TTimeout::StartRequest()
{
    {
        std::lock_guard lock(lock_);
        request_ = true;
        work_ = true;
    }
    wake_.notify_all();
}

void TTimeout::QueueWrite(std::string path, std::string text)
{
    {
        std::lock_guard lock(lock_);
        // A newer copy of a page not yet being written takes the older one's place.
        auto it = std::find_if(writes_.begin() + (busyWriting_ ? 1 : 0), writes_.end(),
                               [&](const Write& w) { return w.path == path; });
        if (it != writes_.end()) {
            it->text = std::move(text);
            it->queuedAt = platform::Now();
        } else {
            writes_.push_back({std::move(path), std::move(text), platform::Now()});
        }
        if (!writer_.joinable())
            writer_ = std::thread([this] { WriteLoop(); });
        // The busy writer goes on to this copy; the idle one is woken by a group's first
        // copy, which it then waits with, and by the copy that fills the group.
        if (busyWriting_ || (writes_.size() != 1 && writes_.size() != kWriteGroup))
            return;
    }
    writeWake_.notify_one();
}

std::optional<std::string> TTimeout::PendingWrite(const std::string& path, double& queuedAt)
{
    std::lock_guard lock(lock_);
    for (auto it = writes_.rbegin(); it != writes_.rend(); ++it)
        if (it->path == path) {
            queuedAt = it->queuedAt;
            return it->text;
        }
    return std::nullopt;
}

void TTimeout::FlushWrites()
{
    std::unique_lock lock(lock_);
    if (writes_.empty())
        return;
    ++flushing_;
    writeWake_.notify_one();
    written_.wait(lock, [this] { return writes_.empty(); });
    --flushing_;
}

void TTimeout::Execute()
{
    std::unique_lock lock(lock_);
    bool justWorked = false;
    for (;;) {
        auto hasWork = [this] { return request_ || quit_; };
        if (justWorked && !hasWork()) {
            lock.unlock();
            SpinFor(kWorkerSpin, [this] { return work_.load(std::memory_order_acquire); });
            lock.lock();
        }
        wake_.wait(lock, hasWork);
        work_.store(false, std::memory_order_relaxed);
        justWorked = true;
        if (request_) {
            // The copies waiting for their files are held in memory: past a bound the
            // request waits until the writer has caught up (the GUI thread pumps meanwhile).
            written_.wait(lock, [this] { return writes_.size() < kMostQueuedWrites || quit_; });
            request_ = false;
            lock.unlock();
            RunRequest();
            lock.lock();
            continue;
        }
        if (quit_)
            return;
    }
}

void TTimeout::WriteLoop()
{
    std::unique_lock lock(lock_);
    for (;;) {
        writeWake_.wait(lock, [this] { return !writes_.empty() || quit_; });
        if (writes_.empty())
            return; // quit, with every write done
        // A group begun waits for more copies, a flush or the end, at most kWriteDelay.
        if (!busyWriting_)
            writeWake_.wait_for(lock, kWriteDelay,
                                [this] { return writes_.size() >= kWriteGroup || flushing_ > 0 || quit_; });
        busyWriting_ = true;
        const Write& w = writes_.front();
        lock.unlock();
        // A copy that cannot be written is fetched again next time.
        if (!WriteCacheFile(w.path, w.text))
            DeleteCacheFile(w.path);
        lock.lock();
        writes_.pop_front();
        // The group is written out whole before the writer sleeps again.
        busyWriting_ = !writes_.empty();
        written_.notify_all();
    }
}

void TTimeout::RunRequest()
{
    // A request that breaks off is never taken for a whole one.
    try {
        owner_.DoRequest();
    } catch (const std::bad_alloc&) {
        owner_.ErrorText = "out of memory";
    } catch (const std::exception& e) {
        owner_.ErrorText = e.what();
    } catch (...) {
        owner_.ErrorText = "request failed";
    }
    std::lock_guard lock(owner_.eventLock_);
    owner_.Done = true;
    owner_.signalled_ = true;
    owner_.event_.notify_all();
}

// ---- client ----

TIEHTTP::TIEHTTP()
{
    OnProgress = [this](TIEHTTP& sender) { ReceiveProgress(sender); };
}

TIEHTTP::~TIEHTTP()
{
    // No request runs here (Execute waits for its end on every way out); the cache
    // writes still queued are done before the worker ends.
    worker_.reset();
}

TTimeout& TIEHTTP::Worker()
{
    if (!worker_)
        worker_ = std::make_unique<TTimeout>(*this);
    return *worker_;
}

// Waits, without pumping, for the running request to end: the session is closed, so
// its pending call fails at once.
void TIEHTTP::WaitForWorker()
{
    std::unique_lock lock(eventLock_);
    event_.wait(lock, [this] { return Done.load(); });
}

void TIEHTTP::SetURL(std::string_view url)
{
    URL = url;
    urlError_.clear();
    parts_ = platform::UrlComponents{};
    if (URL.empty())
        return;
    if (platform::LowerCase(URL).find("://") == std::string::npos)
        URL = "http://" + URL;
    int error = 0;
    if (!platform::CrackUrl(URL, parts_, error)) {
        urlError_ = "TIE: Invalid URL. Error - " + std::to_string(error) + " = " + platform::InternetErrorText(error);
        return;
    }
    if (parts_.extra.find('+') != std::string::npos)
        parts_.extra = SafeReplaceAll(parts_.extra, "+", "%2B");
    if (parts_.userName.empty() && !User.empty()) {
        parts_.userName = User;
        parts_.password = Password;
    }
}

void TIEHTTP::SetMethod(uint8_t m)
{
    if (busy_)
        throw Exception("Cannot change parameters while processing request");
    if (m > kHead)
        throw Exception("Unsupported method. Allowed methods: GET/POST/HEAD");
    Method = m;
    if (m == kPost)
        ContentType = "application/x-www-form-urlencoded";
    else
        ContentType.clear();
}

void TIEHTTP::SetPostStr(std::string_view s)
{
    if (busy_)
        throw Exception("tie: Cannot change parameters while processing request");
    PostStr = s;
}

void TIEHTTP::RenewDeadline() { lastActivity_ = NowNs(); }

// Every byte of the body, a NUL included, is in the page.
void TIEHTTP::SetPageLines() { PageLines.SetText(Body); }

void TIEHTTP::Execute()
{
    if (busy_)
        throw Exception("tie: Cannot reuse TIE, while processing request");
    busy_ = true;
    ResultCode = 0;
    ErrorCode = 0;
    ErrorText.clear();
    Status = -1;
    if (URL.empty()) {
        busy_ = false;
        throw Exception("TIEHTTP: no url in execute method");
    }
    if (!urlError_.empty()) {
        busy_ = false;
        throw Exception("tiehttp error: " + urlError_);
    }
    // Every way out leaves the client idle, with no request running.
    struct Idle {
        TIEHTTP& h;
        bool running = false;
        ~Idle()
        {
            if (running && !h.Done) {
                h.Cancelled = true;
                h.session_->Close();
                h.WaitForWorker();
            }
            h.busy_ = false;
        }
    } idle{*this};

    PageLines.Clear();
    Body.clear();
    RenewDeadline();
    Cancelled = false;
    TimedOut = false;
    ProgressPending = false;
    Done = false;
    signalled_ = false;
    reported_ = 0;
    received_ = -1;
    declaredGzip_ = false;
    bodyLines_.Clear();
    splitting_ = false;
    splitBytes_ = 0;
    if (RunStopped && RunStopped()) {
        // As a Stop in the transfer's first moment ends it, before anything is sent.
        Cancelled = true;
        ResultCode = 101;
        ErrorCode = platform::inet::kOperationCanceled;
        std::string("[error 101: cancelled by user]").swap(Body);
        SetPageLines();
        busy_ = false;
        throw InternetError(ErrorCode);
    }
    if (session_)
        session_->Reopen(HeaderValue(UserAgent));
    else
        session_ = std::make_shared<platform::InternetSession>(HeaderValue(UserAgent));
    TTimeout& worker = Worker();
    idle.running = true;
    worker.StartRequest();
    // A short transfer is over before a sleep and its wake-up would be.
    SpinFor(kStartSpin, [this] { return Done.load(std::memory_order_acquire); });

    // The loop runs at least once: every request pumps.
    do {
        {
            std::unique_lock lock(eventLock_);
            Waiting = true;
            event_.wait_for(lock, kPumpSlice, [this] { return signalled_; });
            Waiting = false;
            signalled_ = false;
        }
        DeliverProgress();
        platform::UI().PumpNow(); // a wait slice is long: the time-sliced Pump would hold the loop back
        if (Cancelled) {
            session_->Close();
            ResultCode = 101;
        }
        // A transfer that ended while the loop was held (a modal dialog) did not time out.
        if (!Done && TimeOut.count() > 0 &&
            NowNs() > lastActivity_ + std::chrono::duration_cast<std::chrono::nanoseconds>(TimeOut).count()) {
            {
                std::lock_guard lock(eventLock_);
                TimedOut = true; // before the close, so the worker's failed read is no error
            }
            session_->Close();
            ResultCode = 100;
        }
    } while (!Done);
    WaitForWorker(); // Done is set under the event's lock: the worker is through with the request
    // A report the worker left as it ended; then the count of the whole body.
    DeliverProgress();
    if (received_ >= 0)
        BytesRead = received_;

    // A time-out is a failure wherever it came: nothing of what arrived is a page.
    if (TimedOut) {
        ErrorCode = platform::inet::kTimeout;
        ErrorText.clear();
    }
    // Each replacement of the body frees what it held.
    bool whole = false; // the body as received, all of it fed to bodyLines_
    if (!TimedOut && Cancelled)
        std::string("[error 101: cancelled by user]").swap(Body);
    else if (ErrorCode == 0 && ErrorText.empty())
        whole = Inflate() == GunzipResult::Kept && ErrorText.empty();
    if (!Cancelled && (ErrorCode > 0 || !ErrorText.empty()))
        std::string().swap(Body); // a failed request leaves no partial body
    if (whole && (splitting_ || Body.empty()) && splitBytes_ == Body.size())
        bodyLines_.Finish(PageLines);
    else
        SetPageLines();
    bodyLines_.Clear();
    busy_ = false;
    if (ErrorCode > 0)
        throw InternetError(ErrorCode);
    if (!ErrorText.empty())
        throw Exception("tiehttp error: " + ErrorText);
}

GunzipResult TIEHTTP::Inflate()
{
    GunzipResult result = GunzipResult::Kept;
    try {
        result = declaredGzip_ ? UnzipDeclaredGzip(Body, MaxBody) : UnzipIfGzip(Body, MaxBody);
    } catch (const std::bad_alloc&) {
        ErrorText = "out of memory";
    }
    if (result == GunzipResult::TooLarge)
        ErrorText = "gzip body inflates past " + LimitText(MaxBody) + " bytes";
    else if (result == GunzipResult::Damaged)
        ErrorText = "gzip body damaged";
    return result;
}

void TIEHTTP::DeliverProgress()
{
    {
        std::lock_guard lock(eventLock_);
        if (!ProgressPending)
            return;
        ProgressPending = false;
        BytesRead = reported_;
    }
    if (OnProgress)
        OnProgress(*this);
}

void TIEHTTP::Run(std::string_view url)
{
    SetURL(url);
    Execute();
}

// ---- worker side ----

std::string TIEHTTP::AppendQueryToPath() const
{
    return Method == kPost ? parts_.path : parts_.path + parts_.extra;
}

void TIEHTTP::AddHeader(const std::string& line)
{
    if (RequestHeaders.empty())
        RequestHeaders = line;
    else
        RequestHeaders += "\r\n" + line;
}

void TIEHTTP::BuildRequest()
{
    RequestHeaders.clear();
    postBody_.clear();
    if (Method == kPost)
        postBody_ = parts_.extra.starts_with('?') ? parts_.extra.substr(1) : parts_.extra;
    if (!PostStr.empty()) {
        if (!postBody_.empty())
            PostStr = "&" + PostStr;
        if (Method != kPost) {
            ErrorText = "No poststr allowed in GET method";
            return;
        }
        postBody_ += PostStr;
        PostStr.clear();
    }
    if (Method == kPost) {
        if (ContentType.empty())
            ContentType = "application/x-www-form-urlencoded";
    } else {
        ContentType.clear();
    }
    if (!ContentType.empty()) {
        if (ContentType.find("Content-Type:") == std::string::npos)
            ContentType = "Content-Type: " + ContentType;
        ContentType = HeaderValue(ContentType);
        AddHeader(ContentType);
    }
    if (!ProxyUser.empty())
        AddHeader("Proxy-Authorization: Basic " + Base64Encode(ProxyUser + ":" + ProxyPassword));
}

void TIEHTTP::DoRequest()
{
    int error = 0;
    std::unique_ptr<platform::InternetConnection> connection;
    std::unique_ptr<platform::InternetRequest> request;
    struct CloseRequest {
        TIEHTTP& h;
        int& error;
        std::unique_ptr<platform::InternetConnection>& c;
        std::unique_ptr<platform::InternetRequest>& r;
        ~CloseRequest()
        {
            r.reset();
            c.reset();
            h.ErrorCode = error;
        }
    } closer{*this, error, connection, request};

    connection = platform::InternetConnect(*session_, parts_.host, parts_.port, parts_.userName, parts_.password);
    if (!connection) {
        if (session_->IsClosed())
            error = platform::inet::kOperationCanceled;
        else
            ErrorText = "Could not connect to server " + parts_.host;
        return;
    }
    uint32_t flags = platform::inet::kFlagReload | (parts_.Secure() ? platform::inet::kFlagSecure : 0u);
    request = std::make_unique<platform::InternetRequest>(session_, *connection, Method == kPost ? "POST" : "GET",
                                                          AppendQueryToPath(), flags);
    BuildRequest();
    if (!ErrorText.empty())
        return;
    if (!request->Send(RequestHeaders, postBody_)) {
        error = request->LastError();
        return;
    }
    ContentLength = 0;
    std::string value;
    if (request->QueryInfo(platform::HttpQuery::ContentLength, value, 32)) {
        int64_t v = 0;
        for (char c : value) {
            if (c < '0' || c > '9' || v > std::numeric_limits<int32_t>::max())
                break;
            v = v * 10 + (c - '0');
        }
        ContentLength = static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
    }
    if (request->QueryInfo(platform::HttpQuery::ContentEncoding, value, kHeaderBuffer)) {
        std::string coding = platform::LowerCase(value);
        declaredGzip_ = coding == "gzip" || coding == "x-gzip";
    }
    received_ = 0;
    RenewDeadline();
    ReadResponseHeaders(*request);
    if (Method != kHead)
        ReadBody(*request, error);
}

void TIEHTTP::ReadResponseHeaders(platform::InternetRequest& request)
{
    Cookies.Clear();
    std::string value;
    for (int i = 0; request.QueryInfo(platform::HttpQuery::SetCookie, value, kHeaderBuffer, i); ++i)
        Cookies.Add(value);
    if (request.QueryInfo(platform::HttpQuery::RawHeadersCrlf, value, kHeaderBuffer)) {
        ResponseHeaders.SetText(value);
        if (request.QueryInfo(platform::HttpQuery::StatusCode, value, kHeaderBuffer))
            Status = std::stoi(value);
    }
}

// Never waits for the GUI thread: a report not yet shown takes the newer count.
void TIEHTTP::HandOverProgress(int64_t bytes)
{
    std::lock_guard lock(eventLock_);
    reported_ = bytes;
    if (ProgressPending)
        return;
    ProgressPending = true;
    signalled_ = true;
    event_.notify_one();
}

void TIEHTTP::ReadBody(platform::InternetRequest& request, int& error)
{
    // Room for the announced length, so a large body is not copied as it grows; an
    // untouched reservation costs no memory.
    constexpr size_t kMostReserved = 64u * 1024 * 1024;
    auto tooLong = [this] { return "response body longer than " + LimitText(MaxBody) + " bytes"; };
    if (ContentLength > 0 && static_cast<size_t>(ContentLength) > MaxBody) {
        ErrorText = tooLong();
        return;
    }
    if (ContentLength > 0) {
        Body.reserve(std::min(static_cast<size_t>(ContentLength), kMostReserved));
        bodyLines_.Expect(std::min(static_cast<size_t>(ContentLength), kMostReserved));
    }
    // Each piece goes from the transfer's buffer straight into the body.
    bool stopped = false; // by a time-out, a cancel or the length limit
    const bool ok = request.ReadAll([&](std::string_view piece) {
        if (TimedOut) {
            stopped = true;
            return false;
        }
        if (piece.size() > MaxBody - std::min(MaxBody, Body.size())) {
            ErrorText = tooLong();
            stopped = true;
            return false;
        }
        // A body that may be a gzip member is split once it is known whole.
        if (!piece.empty() && received_ == 0)
            splitting_ = !declaredGzip_ && piece[0] != '\x1F';
        Body.append(piece);
        if (splitting_) {
            bodyLines_.Feed(piece);
            splitBytes_ += piece.size();
        }
        received_ += static_cast<int64_t>(piece.size());
        RenewDeadline();
        if (Cancelled) {
            stopped = true;
            return false;
        }
        if (!piece.empty())
            HandOverProgress(received_);
        return true;
    });
    // A read that failed because the waiting side closed the session is no error.
    if (!ok && !stopped && !TimedOut && !Cancelled)
        error = request.LastError();
}

// ---- plain operations ----

void TIEHTTP::Post(std::string_view url, std::string_view postStr, std::string& text)
{
    DoInfoURL(Masked(url));
    SetPostStr(postStr);
    SetMethod(kPost);
    Run(url);
    DoStatus(Finished(), Thousands(BytesRead) + Bytes());
    DoLoaded(PageLines.GetText(), text);
}

void TIEHTTP::Head(std::string_view url, std::string& text)
{
    DoInfoURL(Masked(url));
    SetMethod(kHead);
    Run(url);
    DoStatus(Finished(), Thousands(BytesRead) + Bytes());
    DoLoaded(ResponseHeaders.GetText(), text);
}

int TIEHTTP::Download(std::string_view url, std::string_view fileName)
{
    SetURL(url);
    DoInfoURL(Masked(url));
    SetMethod(kGet);
    bool written = false;
    try {
        Run(url);
        // Only a whole answer with a 2xx status replaces the file, through a temporary
        // file beside it; anything else leaves it as it was.
        if (ResultCode == 0 && Status >= 200 && Status < 300) {
            if (!platform::WriteFileAtomic(fileName, Body))
                throw Exception("write failed");
            written = true;
        }
    } catch (const std::exception&) {
        throw Exception("GET - ERR");
    }
    DoStatus(Finished(), Thousands(BytesRead) + Bytes());
    if (written && OnLoaded)
        OnLoaded(Masked(url), std::string(fileName));
    return ResultCode;
}

void TIEHTTP::Browse(std::string_view url)
{
    if (url.empty())
        return;
    std::string target = url.find("://") != std::string_view::npos ? std::string(url) : "mailto:" + std::string(url);
    platform::ShellOpenURL(target);
}

void TIEHTTP::GetResponseHeaders(std::string& text) const { text = ResponseHeaders.GetText(); }

void TIEHTTP::Cancel()
{
    if (busy_) {
        std::lock_guard lock(eventLock_);
        Cancelled = true;
    }
}

void TIEHTTP::DoStatus(const std::string& caption, const std::string& text)
{
    if (OnStatus)
        OnStatus(caption, text);
}

void TIEHTTP::DoInfoURL(const std::string& text)
{
    if (OnInfo)
        OnInfo(2, text);
}

void TIEHTTP::DoInfoText(const std::string& text)
{
    if (OnInfo)
        OnInfo(3, text);
}

void TIEHTTP::DoLoaded(std::string_view raw, std::string& text)
{
    text = ConvertPageToSJIS(TrimControls(AdjustLineBreaks(raw)));
    if (OnLoaded)
        OnLoaded(Masked(URL), text);
}

std::string TIEHTTP::Masked(std::string_view url) const
{
    std::string out(url);
    MaskUrlPassword(out, kPasswordMask);
    for (const std::string* secret : {&Password, &ProxyPassword})
        MaskAll(out, *secret, kPasswordMask);
    for (const std::string& secret : Secrets)
        MaskAll(out, secret, kPasswordMask);
    return out;
}

void TIEHTTP::ReceiveProgress(TIEHTTP&)
{
    if (OnStatus)
        DoStatus(Receiving(), Thousands(BytesRead) + " of " + Thousands(ContentLength) + Bytes());
}

// ---- page cache ----

void TIEHTTP::SetCacheDir(std::string_view dir)
{
    CacheDir = dir;
    if (dir.empty())
        throw Exception("cache folder: empty name");
    platform::ForceDirectories(dir);
}

void TIEHTTP::SetCacheDays(int days) { CacheDays = days < 0 ? 7 : days; }

void TIEHTTP::RemoveCache(int days)
{
    FlushCache();
    RemoveCacheFiles(CacheDir, days);
}

void TIEHTTP::FlushCache()
{
    if (worker_)
        worker_->FlushWrites();
}

std::string TIEHTTP::LocalCacheFile(std::string_view url)
{
    if (cacheLocalOf_ != CacheDir || cacheLocal_.empty()) {
        cacheLocal_ = platform::ToLocalPath(CacheDir);
        cacheLocalOf_ = CacheDir;
    }
    return CacheFileName(cacheLocal_, url);
}

// No copy queued earlier may bring the file back.
void TIEHTTP::ForgetCachedPage(const std::string& localFile)
{
    FlushCache();
    DeleteCacheFile(localFile);
}

bool TIEHTTP::ReadCachedPage(const std::string& file)
{
    // A copy still waiting for its file is as old as the moment it was queued.
    double queuedAt = 0;
    std::optional<std::string> data = worker_ ? worker_->PendingWrite(file, queuedAt) : std::nullopt;
    if (data && CacheDays > 0 && platform::Now() - queuedAt >= CacheDays)
        return false;
    if (!data && !LocalCacheFileStale(file, CacheDays))
        data = ReadCacheFile(file);
    // An unreadable copy is fetched again.
    if (!data)
        return false;
    PageLines.SetText(*data);
    BytesRead = static_cast<int64_t>(PageLines.GetText().size());
    Status = 999;
    return true;
}

void TIEHTTP::GetPage(std::string_view url, bool useCache, std::string& text)
{
    std::string next(url);
    for (int refresh = 0;; ++refresh) {
        SetURL(next);
        DoInfoURL(Masked(next));
        SetMethod(kGet);
        // With the cache off nothing of it is read, written or removed.
        const std::string file = CacheDir.empty() || !useCache ? std::string{} : LocalCacheFile(next);
        std::string caption, page;
        if (!file.empty() && ReadCachedPage(file)) {
            caption = CacheRead();
            page = PageLines.GetText();
        } else {
            try {
                Run(next);
            } catch (const std::exception&) {
                if (!file.empty())
                    ForgetCachedPage(file);
                throw Exception("GET - ERR");
            }
            page = PageLines.GetText();
            if (!file.empty()) {
                // The copy is written by the worker; until then it is read from memory.
                if (ResultCode == 0 && Status >= 200 && Status < 300)
                    Worker().QueueWrite(file, page);
                else
                    ForgetCachedPage(file);
            }
            caption = Finished();
        }
        DoStatus(caption, Thousands(BytesRead) + Bytes());
        DoLoaded(page, text);
        if (refresh >= kMaxRefresh)
            return;
        next = GetMetaRefreshURL(URL, text);
        if (next.empty())
            return;
    }
}
