// Internet: sessions, connections and pull-style requests over libcurl's multi interface.
#include "platform/Internet.h"

#include "platform/Text.h"

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <thread>

// Runs HTTP requests for the program and hands web and mail addresses to the desktop. Send takes a
// request through one Transfer per hop: StartTransfer sets up the session's kept libcurl handles,
// Drive pumps them until the header block is in, and Send then either returns or moves to the
// redirect target. QueryInfo and ReadAll work on the Transfer that Send left behind, so Send comes
// first. The requests of a session share its handles and so run one at a time, while cookies and
// trusted roots are shared by the whole process through G(). Waits are polls on the multi handle,
// which lets Close on another thread end them.
extern char** environ;

namespace platform {

namespace {

// OnBody tests this limit before it appends, so the held bytes can pass it by up to one delivered
// piece.
constexpr size_t kPauseAt = 256 * 1024;  // body bytes held before the body is read, at which the transfer pauses
constexpr long kTransferBuffer = 256 * 1024; // a long body in fewer reads and wake-ups
constexpr long kPollMs = 1000;           // a pending wait wakes at least this often

// Process-wide transfer state: the cookie jar and the trusted roots.
struct Global {
    CURLSH* share = nullptr;
    // One mutex for each kind of shared data, indexed by the curl_lock_data value that libcurl
    // passes to Lock and Unlock.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // Guards caPem, which SetTrustedCAs may replace while a request on another thread is being set
    // up.
    std::mutex caLock;
    std::string caPem;

    Global()
    {
        // A peer that closes early must fail the write, not end the process.
        ::signal(SIGPIPE, SIG_IGN);
        curl_global_init(CURL_GLOBAL_DEFAULT);
        share = curl_share_init();
        // Cookies are the one thing put in the share; connections stay with each session's own
        // multi handle.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        // Sessions on different threads use the same jar, so libcurl needs these callbacks to take
        // turns; USERDATA below is what reaches them as self.
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Global::Lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Global::Unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    }
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<Global*>(self)->locks[static_cast<size_t>(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self)
    {
        static_cast<Global*>(self)->locks[static_cast<size_t>(data)].unlock();
    }
};

Global& G()
{
    // A local static is built on the first call, and the language makes that happen once even when
    // several threads arrive together. The InternetSession constructor calls G() so that libcurl
    // is initialised before the session makes a handle.
    static Global g;
    return g;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Compares without regard to ASCII case and independent of the locale, as header names and host
// names need. Bytes outside A to Z must match exactly.
bool SameAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    return true;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The negative result doubles as the "not a hex digit" test in PercentDecode and
    // EscapeForWire.
    return -1;
}

// Decodes complete escapes and copies a broken or cut-off one unchanged: "a%2Fb%4" gives "a/b%4".
// The result may hold any byte, zero and control bytes included, so CrackUrl checks the host after
// decoding it.
std::string PercentDecode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Checks the decoded host, so an escaped "/" or "@" is refused here instead of changing the URL
// that StartTransfer builds. A bracketed host may hold letters, digits, "." and ":", the others
// "-" and "_" in place of the colon.
bool ValidHost(std::string_view h, bool bracketed)
{
    if (h.empty() || h.size() > inet::kMaxPart)
        return false;
    for (char c : h) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  (bracketed ? c == ':' : (c == '-' || c == '_'));
        if (!ok)
            return false;
    }
    return true;
}

// No control byte: a header text that cannot end its line early or start another.
bool PlainHeaderText(std::string_view s)
{
    return std::none_of(s.begin(), s.end(), [](char c) {
        unsigned char b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
    });
}

// Name and trimmed value of one header line; false for the status line and the blank end.
bool SplitHeader(std::string_view line, std::string_view& name, std::string_view& value)
{
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || line.starts_with("HTTP/"))
        return false;
    name = line.substr(0, colon);
    value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
    return true;
}

int StatusOfLine(std::string_view line)
{
    // "HTTP/1.1 200 OK"
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos)
        return -1;
    int v = 0, digits = 0;
    for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 3; ++i, ++digits)
        v = v * 10 + (line[i] - '0');
    return digits == 3 ? v : -1;
}

// Needs the handle that ran the transfer, because for a failed certificate the detail comes from
// the handle and not from the code. Call it before StartTransfer resets that handle for another
// request.
int MapCurlError(CURLcode code, CURL* easy)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return inet::kNameNotResolved;
    case CURLE_COULDNT_CONNECT: return inet::kCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return inet::kTimeout;
    // The verify result is OpenSSL's number for the chain check; dates and names get codes of
    // their own, and any other result counts as an untrusted issuer.
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = 0;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
        switch (verify) {
        case 9:  // not yet valid
        case 10: // expired
            return inet::kSecCertDateInvalid;
        case 0:  // the chain was good: the name did not match
        case 1:  // as the transfer layer's own name check reports it
        case 62: // hostname mismatch
        case 64: // IP address mismatch
            return inet::kSecCertCnInvalid;
        default: return inet::kInvalidCaCert;
        }
    }
    case CURLE_SSL_CONNECT_ERROR: return inet::kSecurityChannelError;
    case CURLE_SSL_CACERT_BADFILE: return inet::kInvalidCaCert;
    case CURLE_PARTIAL_FILE:
    case CURLE_SEND_ERROR: return inet::kConnectionAborted;
    case CURLE_RECV_ERROR: return inet::kConnectionReset;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY: return inet::kInvalidServerResponse;
    // Our URLs are http or https always: this is a response without a status line.
    case CURLE_UNSUPPORTED_PROTOCOL: return inet::kInvalidServerResponse;
    case CURLE_URL_MALFORMAT: return inet::kInvalidUrl;
    case CURLE_LOGIN_DENIED: return inet::kLoginFailure;
    case CURLE_TOO_MANY_REDIRECTS: return inet::kRedirectFailed;
    case CURLE_ABORTED_BY_CALLBACK: return inet::kOperationCanceled;
    default: return inet::kInternalError;
    }
}

} // namespace

std::string InternetErrorText(int code)
{
    struct Row {
        int code;
        const char* text;
    };
    static constexpr Row rows[] = {
        {12001, "(Out of handles)"},         {12002, "(Timeout)"},
        {12004, "(Internal Error)"},         {12005, "(Invalid URL)"},
        {12006, "(Unrecognized Scheme)"},    {12007, "(Service Name Not Resolved)"},
        {12008, "(Protocol Not Found)"},     {12013, "(Incorrect User Name)"},
        {12014, "(Incorrect Password)"},     {12015, "(Login Failure)"},
        {12016, "(Invalid Operation)"},      {12017, "(Operation Canceled)"},
        {12020, "(Not Proxy Request)"},      {12023, "(No Direct Access)"},
        {12026, "(Request Pending)"},        {12027, "(Incorrect Format)"},
        {12028, "(Item not found)"},         {12029, "(Cannot connect)"},
        {12030, "(Connection Aborted)"},     {12031, "(Connection Reset)"},
        {12033, "(Invalid Proxy Request)"},  {12034, "(Need UI)"},
        {12035, "(Sec Cert Date Invalid)"},  {12038, "(Sec Cert CN Invalid)"},
        {12044, "(Client Auth Cert Needed)"}, {12045, "(Invalid CA Cert)"},
        {12046, "(Client Auth Not Setup)"},  {12150, "(HTTP Header Not Found)"},
        {12152, "(Invalid HTTP Server Response)"}, {12153, "(Invalid HTTP Header)"},
        {12154, "(Invalid Query Request)"},  {12156, "(Redirect Failed)"},
        {12159, "(TCP/IP not installed)"},
    };
    // A plain scan of the table; codes without a row, such as 122, fall through to the general
    // text below.
    for (const Row& r : rows)
        if (r.code == code)
            return r.text;
    return "(Unknown WININET error)";
}

bool CrackUrl(std::string_view url, UrlComponents& out, int& error)
{
    out = UrlComponents{};
    error = 0;
    std::string_view s = url.substr(0, url.find('#'));
    size_t sep = s.find("://");
    if (sep == std::string_view::npos || sep == 0) {
        error = inet::kInvalidUrl;
        return false;
    }
    std::string scheme;
    for (char c : s.substr(0, sep))
        scheme += LowerAscii(c);
    if (scheme != "http" && scheme != "https") {
        error = inet::kUnrecognizedScheme;
        return false;
    }
    std::string_view rest = s.substr(sep + 3);
    size_t authEnd = std::min(rest.find('/'), rest.find('?'));
    std::string_view auth = rest.substr(0, authEnd);
    std::string_view after = authEnd == std::string_view::npos ? std::string_view{} : rest.substr(authEnd);
    std::string userName, password;
    // The last "@" ends the credentials and the first ":" inside them ends the user name, so a
    // password may hold both characters: "u:a@b:c@h" gives user "u", password "a@b:c" and host
    // "h".
    if (size_t at = auth.rfind('@'); at != std::string_view::npos) {
        std::string_view info = auth.substr(0, at);
        size_t colon = info.find(':');
        userName = PercentDecode(info.substr(0, colon));
        if (colon != std::string_view::npos)
            password = PercentDecode(info.substr(colon + 1));
        auth = auth.substr(at + 1);
    }

    std::string_view host, port;
    bool bracketed = false;
    // An IPv6 address holds colons itself, so the port is looked for after the closing bracket
    // only.
    if (auth.starts_with('[')) {
        size_t close = auth.find(']');
        if (close == std::string_view::npos) {
            error = inet::kInvalidUrl;
            return false;
        }
        host = auth.substr(1, close - 1);
        bracketed = true;
        std::string_view tail = auth.substr(close + 1);
        if (!tail.empty()) {
            if (tail[0] != ':') {
                error = inet::kInvalidUrl;
                return false;
            }
            port = tail.substr(1);
        }
    } else {
        // An IPv6 address without brackets is split at its last colon, and ValidHost then refuses
        // the colons left in the host.
        size_t colon = auth.rfind(':');
        host = auth.substr(0, colon);
        if (colon != std::string_view::npos)
            port = auth.substr(colon + 1);
    }
    std::string hostName = PercentDecode(host);
    if (!ValidHost(hostName, bracketed)) {
        error = inet::kInvalidUrl;
        return false;
    }
    unsigned portValue = scheme == "https" ? 443 : 80;
    if (!port.empty()) {
        portValue = 0;
        // Five digits reach 99999 at most, so the sum below cannot overflow; leading zeros count
        // towards the five.
        if (port.size() > 5) {
            error = inet::kInvalidUrl;
            return false;
        }
        for (char c : port) {
            if (c < '0' || c > '9') {
                error = inet::kInvalidUrl;
                return false;
            }
            portValue = portValue * 10 + static_cast<unsigned>(c - '0');
        }
        if (portValue == 0 || portValue > 65535) {
            error = inet::kInvalidUrl;
            return false;
        }
    }
    // Path and query go on the wire as written: decoding them would turn an escaped
    // "/", "?", "&" or "=" into a separator.
    size_t q = after.find('?');
    std::string path(after.substr(0, q));
    std::string extra = q == std::string_view::npos ? std::string{} : std::string(after.substr(q));
    if (path.empty())
        path = "/";
    if (path.size() > inet::kMaxPart || extra.size() > inet::kMaxPart) {
        error = inet::kInvalidUrl;
        return false;
    }
    out.scheme = std::move(scheme);
    // The brackets go back on, since StartTransfer joins host and port with a colon: "[::1]" and
    // 80 become "[::1]:80".
    out.host = bracketed ? "[" + hostName + "]" : hostName;
    out.port = static_cast<uint16_t>(portValue);
    out.path = std::move(path);
    out.extra = std::move(extra);
    // A password without a user name is dropped, because StartTransfer takes an empty user name to
    // mean that there are no credentials.
    if (!userName.empty()) {
        out.userName = std::move(userName);
        out.password = std::move(password);
    }
    return true;
}

// Turns "/a b%20c%zz" into "/a%20b%20c%25zz": the blank and the stray "%" are encoded, the
// finished escape is kept. Because escapes survive, StartTransfer can run this again over a
// redirect target that Send has already encoded.
std::string EscapeForWire(std::string_view s)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    auto escape = [&](unsigned char c) {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
    };
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // A double-byte character goes whole: its trail byte is escaped too.
        if (MbCharLen(s, i) == 2) {
            escape(c);
            escape(static_cast<unsigned char>(s[++i]));
            continue;
        }
        // "#" would start a fragment, which never goes on the wire.
        bool escaped = c <= 0x20 || c >= 0x7F || c == '#';
        // A "%" stays raw only when two hex digits follow it within the text.
        if (c == '%')
            escaped = !(i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0);
        if (escaped)
            escape(c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

// Affects requests started later; a running transfer keeps the copy that StartTransfer gave it.
void SetTrustedCAs(std::string pem)
{
    Global& g = G();
    std::lock_guard lock(g.caLock);
    g.caPem = std::move(pem);
}

// The jar belongs to the share, so a short-lived handle attached to it can empty it without
// touching a session's handles.
void ClearCookies()
{
    CURL* easy = curl_easy_init();
    if (!easy)
        return;
    curl_easy_setopt(easy, CURLOPT_SHARE, G().share);
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    curl_easy_cleanup(easy);
}

// ---- session ----

InternetSession::InternetSession(std::string userAgent) : userAgent_(std::move(userAgent)) { G(); }

// No request can still be using the handles here: each InternetRequest holds the session by
// shared_ptr, and its Transfer took the easy handle out of the multi handle when it ended.
InternetSession::~InternetSession()
{
    if (multi_)
        curl_multi_cleanup(static_cast<CURLM*>(multi_));
    if (easy_)
        curl_easy_cleanup(static_cast<CURL*>(easy_));
}

void InternetSession::Reopen(std::string userAgent)
{
    userAgent_ = std::move(userAgent);
    closed_ = false;
}

// Made on first use and then kept. There is no lock, so requests of one session must not run side
// by side. A failed creation leaves null, and the next request tries again.
void* InternetSession::Easy()
{
    if (!easy_)
        easy_ = curl_easy_init();
    return easy_;
}

// The multi handle holds the pool of open connections, so keeping it from request to request is
// what lets a connection be used again.
void* InternetSession::Multi()
{
    if (!multi_)
        multi_ = curl_multi_init();
    return multi_;
}

// The flag is set before the wake-ups, so a woken wait finds it. libcurl remembers a wake-up that
// comes before the poll, so a Close falling between a request's check and its poll still ends that
// poll at once. The lock holds back Detach, which keeps a listed handle from leaving the list
// while it is being woken.
void InternetSession::Close()
{
    closed_ = true;
    std::lock_guard lock(lock_);
    for (void* multi : waits_)
        curl_multi_wakeup(static_cast<CURLM*>(multi));
}

void InternetSession::Attach(void* multi)
{
    std::lock_guard lock(lock_);
    waits_.push_back(multi);
}

void InternetSession::Detach(void* multi)
{
    std::lock_guard lock(lock_);
    std::erase(waits_, multi);
}

// Copies the data and opens nothing; the network is first touched by Send.
std::unique_ptr<InternetConnection> InternetConnect(const InternetSession& session, std::string_view host,
                                                    uint16_t port, std::string_view userName,
                                                    std::string_view password)
{
    if (session.IsClosed() || host.empty())
        return nullptr;
    auto c = std::make_unique<InternetConnection>();
    c->host = host;
    c->port = port;
    c->userName = userName;
    c->password = password;
    return c;
}

// ---- request ----

struct InternetRequest::Transfer {
    // Not owned. InternetRequest declares session_ before transfer_, so the session outlives the
    // Transfer when the request is destroyed.
    InternetSession* session = nullptr;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    CURLU* url = nullptr;
    curl_slist* headers = nullptr;
    curl_slist* proxyHeaders = nullptr;
    // Body bytes that arrived while no sink was set, in practice those that came along with the
    // header block; readPos marks how many of them are used up.
    std::string pending;
    size_t readPos = 0;
    // Set when OnBody refused a piece. libcurl keeps that piece and delivers it again once ReadAll
    // resumes the transfer.
    bool paused = false;
    std::vector<std::string> headerLines; // of the response being received, CR LF kept
    bool headersDone = false;
    bool finished = false;
    bool added = false; // easy is in multi
    const std::function<bool(std::string_view)>* sink = nullptr; // set while ReadAll runs
    bool sinkStopped = false;
    std::exception_ptr sinkError; // raised by the sink inside the write callback
    CURLcode result = CURLE_OK;

    size_t Available() const { return pending.size() - readPos; }

    // Lets libcurl move the transfer on; notes its result once it is done.
    void Perform()
    {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left))
            if (msg->msg == CURLMSG_DONE) {
                finished = true;
                result = msg->data.result;
            }
    }

    // The handles are the session's: they stay, with the connections they keep.
    ~Transfer()
    {
        if (added) {
            session->Detach(multi);
            curl_multi_remove_handle(multi, easy);
        }
        curl_url_cleanup(url);
        curl_slist_free_all(headers);
        curl_slist_free_all(proxyHeaders);
    }

    // Gathers the header block of the response in progress. A new status line discards the lines
    // of an earlier one, and an interim reply is dropped at its blank line: after "100 Continue"
    // and then "200 OK" only the second block remains. Once headersDone is set, headerLines is not
    // empty, which Send and QueryInfo rely on when they take its front.
    static size_t OnHeader(char* data, size_t size, size_t n, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        std::string_view line(data, size * n);
        if (line.starts_with("HTTP/")) {
            t->headerLines.clear();
            t->headersDone = false;
        }
        t->headerLines.emplace_back(line);
        if (line == "\r\n" || line == "\n") {
            int status = t->headerLines.empty() ? -1 : StatusOfLine(t->headerLines.front());
            if (status >= 100 && status < 200)
                t->headerLines.clear();
            else
                t->headersDone = true;
        }
        return size * n;
    }

    // Has two modes: with a sink set each piece goes straight to it, otherwise the piece is stored
    // in pending until ReadAll comes.
    static size_t OnBody(char* data, size_t size, size_t n, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        if (t->sink) {
            // Any other count than size * n ends the transfer.
            try {
                if ((*t->sink)(std::string_view(data, size * n)))
                    return size * n;
                t->sinkStopped = true;
            } catch (...) {
                // An exception must not unwind through libcurl's C frames, so it is parked here
                // and thrown again by ReadAll.
                t->sinkError = std::current_exception();
            }
            return 0;
        }
        if (t->Available() >= kPauseAt) {
            t->paused = true;
            // Tells libcurl that nothing of this piece was taken; it must not be appended as well,
            // or it would appear twice.
            return CURL_WRITEFUNC_PAUSE;
        }
        if (t->readPos > 0 && t->readPos == t->pending.size()) {
            t->pending.clear();
            t->readPos = 0;
        }
        t->pending.append(data, size * n);
        return size * n;
    }

    // index counts matching lines only, since it is lowered after the name has matched: with two
    // "Set-Cookie" lines, index 1 gives the second. The view points into headerLines and ends with
    // this Transfer.
    std::string_view Header(std::string_view wanted, int index) const
    {
        for (const std::string& line : headerLines) {
            std::string_view name, value;
            if (SplitHeader(line, name, value) && SameAscii(name, wanted) && index-- == 0)
                return value;
        }
        return {};
    }
    // Tells a header with an empty value from a missing one, which Header cannot, as it returns an
    // empty view for both.
    bool HasHeader(std::string_view wanted, int index) const
    {
        for (const std::string& line : headerLines) {
            std::string_view name, value;
            if (SplitHeader(line, name, value) && SameAscii(name, wanted) && index-- == 0)
                return true;
        }
        return false;
    }
};

// The connection is copied, so a redirect can change host, port and credentials here without
// touching the caller's object.
InternetRequest::InternetRequest(std::shared_ptr<InternetSession> session, const InternetConnection& connection,
                                 std::string verb, std::string objectName, uint32_t flags)
    : session_(std::move(session)), connection_(connection), verb_(std::move(verb)),
      objectName_(std::move(objectName)), scheme_((flags & inet::kFlagSecure) ? "https" : "http")
{
}

InternetRequest::~InternetRequest() = default;

// Returns false so that callers can record the code and leave in one statement. Success does not
// clear the code, so it has meaning only after a call that returned false.
bool InternetRequest::Fail(int code)
{
    lastError_ = code;
    return false;
}

// Sets up one hop from the current verb, host, port and object name. On failure transfer_ stays
// null, and QueryInfo and ReadAll then fail instead of reading an older response.
bool InternetRequest::StartTransfer()
{
    // The old Transfer must go first: its destructor takes the shared easy handle out of the multi
    // handle, and only then may the handle be reset and added again.
    transfer_.reset();
    auto t = std::make_unique<Transfer>();
    t->session = session_.get();
    t->easy = static_cast<CURL*>(session_->Easy());
    t->multi = static_cast<CURLM*>(session_->Multi());
    t->url = curl_url();
    if (!t->easy || !t->multi || !t->url)
        return Fail(inet::kOutOfHandles);
    // Nothing of the last request's options stays; its connections and TLS sessions
    // do, and the cookie jar is the share's. The reset would drop the list of cookie
    // file names without freeing it: it is emptied first.
    curl_easy_setopt(t->easy, CURLOPT_COOKIEFILE, static_cast<char*>(nullptr));
    curl_easy_reset(t->easy);

    // Built from the parts; setting the query as a part of its own would change the
    // case of its escapes.
    std::string wire = EscapeForWire(objectName_);
    if (wire.empty() || wire[0] != '/')
        wire.insert(0, "/");
    std::string full = scheme_ + "://" + connection_.host + ":" + std::to_string(connection_.port) + wire;
    if (curl_url_set(t->url, CURLUPART_URL, full.c_str(), 0) != CURLUE_OK)
        return Fail(inet::kInvalidUrl);

    // Our own header lines; a proxy's credentials go to a proxy only.
    std::string_view rest = headers_;
    while (!rest.empty()) {
        size_t e = rest.find("\r\n");
        std::string line(rest.substr(0, e));
        rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 2);
        if (line.empty())
            continue;
        std::string_view name, value;
        bool proxy = SplitHeader(line, name, value) && SameAscii(name, "Proxy-Authorization");
        curl_slist*& list = proxy ? t->proxyHeaders : t->headers;
        // Append gives back the head of the list, or null with the old list untouched; storing the
        // null would lose the lines gathered so far.
        if (curl_slist* added = curl_slist_append(list, line.c_str()))
            list = added;
    }

    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_CURLU, t->url);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(e, CURLOPT_USERAGENT, session_->UserAgent().c_str());
    // Keeps libcurl from using signals, which act on the whole process and do not suit transfers
    // on worker threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Send follows redirects itself, so that it can check each target and change the verb, body
    // and credentials between hops.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SHARE, G().share);
    curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kTransferBuffer);
    // A proxy's reply to CONNECT would otherwise reach OnHeader and be taken for the server's
    // response.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Without this setting libcurl would send the HTTPHEADER lines to a proxy during CONNECT as
    // well; with it the two lists stay apart.
    curl_easy_setopt(e, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    curl_easy_setopt(e, CURLOPT_PROXYHEADER, t->proxyHeaders);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        Global& g = G();
        std::lock_guard lock(g.caLock);
        if (!g.caPem.empty()) {
            // The blob is copied by libcurl, so the text may be replaced as soon as the lock is
            // released.
            curl_blob blob{g.caPem.data(), g.caPem.size(), CURL_BLOB_COPY};
            curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
        }
    }
    if (!connection_.userName.empty()) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(e, CURLOPT_USERNAME, connection_.userName.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, connection_.password.c_str());
    }
    if (verb_ == "POST") {
        // The size goes first because COPYPOSTFIELDS uses it to know how much to copy; without it
        // the body would end at its first zero byte. The copy also lets Send clear body_ later.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body_.c_str());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    if (curl_multi_add_handle(t->multi, e) != CURLM_OK)
        return Fail(inet::kOutOfHandles);
    t->added = true;
    // From here on Close can wake this transfer's wait; the destructor undoes both steps, guided
    // by the added flag.
    session_->Attach(t->multi);
    transfer_ = std::move(t);
    return true;
}

// True means there is something to look at, not that the transfer went well: a failed one also
// ends the loop through finished, and the caller has to check the result.
bool InternetRequest::Drive(bool untilHeaders)
{
    Transfer& t = *transfer_;
    for (;;) {
        if (session_->IsClosed())
            return Fail(inet::kOperationCanceled);
        t.Perform();
        if (untilHeaders ? (t.headersDone || t.finished) : (t.Available() > 0 || t.finished))
            return true;
        // Perform may have taken a while, so a Close that came meanwhile is noticed before waiting
        // again.
        if (session_->IsClosed())
            return Fail(inet::kOperationCanceled);
        curl_multi_poll(t.multi, nullptr, 0, kPollMs, nullptr);
    }
}

// The header lines are checked before any state changes. Each turn of the loop then sends one
// request, and a redirect rewrites the request's own fields for the next turn.
bool InternetRequest::Send(std::string_view headers, std::string_view body)
{
    if (!PlainHeaderText(session_->UserAgent()))
        return Fail(inet::kInvalidHeader);
    for (std::string_view rest = headers; !rest.empty();) {
        size_t e = rest.find("\r\n");
        if (!PlainHeaderText(rest.substr(0, e)))
            return Fail(inet::kInvalidHeader);
        rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 2);
    }
    headers_ = headers;
    body_ = body;
    // The first request and ten redirects make at most eleven turns; a redirect in the eleventh
    // response ends in kRedirectFailed.
    for (int hop = 0; hop <= inet::kMaxRedirects; ++hop) {
        if (session_->IsClosed())
            return Fail(inet::kOperationCanceled);
        if (!StartTransfer() || !Drive(true))
            return false;
        Transfer& t = *transfer_;
        // The transfer ended before a whole header block came. If libcurl itself saw no error, the
        // reply was malformed. An error after the header block does not show here; ReadAll reports
        // it.
        if (!t.headersDone)
            return Fail(t.result == CURLE_OK ? inet::kInvalidServerResponse : MapCurlError(t.result, t.easy));
        int status = StatusOfLine(t.headerLines.front());
        std::string_view location = t.Header("Location", 0);
        bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        // A redirect status without a Location has nowhere to go and is handed to the caller as
        // the final response.
        if (!redirect || location.empty())
            return true;

        // Follow: resolved against this URL, http and https only.
        std::string target = EscapeForWire(location.substr(0, location.find('#')));
        CURLU* next = curl_url_dup(t.url);
        if (!next)
            return Fail(inet::kOutOfHandles);
        char *scheme = nullptr, *host = nullptr, *port = nullptr, *path = nullptr, *query = nullptr;
        bool ok = curl_url_set(next, CURLUPART_URL, target.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
                  curl_url_get(next, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                  curl_url_get(next, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                  curl_url_get(next, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
                  curl_url_get(next, CURLUPART_PATH, &path, 0) == CURLUE_OK;
        // A missing query is reported as an error by libcurl but is normal here, so it does not
        // touch ok.
        if (ok && curl_url_get(next, CURLUPART_QUERY, &query, 0) != CURLUE_OK)
            query = nullptr;
        // Copied into strings of our own first, because the texts are freed right below, on the
        // good and the bad path alike.
        std::string nScheme = scheme ? scheme : "", nHost = host ? host : "", nPath = path ? path : "/";
        unsigned long nPort = port ? std::strtoul(port, nullptr, 10) : 0;
        std::string nQuery = query ? query : "";
        bool hadQuery = query != nullptr;
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
        curl_free(path);
        curl_free(query);
        curl_url_cleanup(next);
        for (char& c : nScheme)
            c = LowerAscii(c);
        if (!ok || (nScheme != "http" && nScheme != "https") || nPort == 0 || nPort > 65535)
            return Fail(inet::kRedirectFailed);
        if (!SameAscii(nHost, connection_.host)) {
            connection_.userName.clear();
            connection_.password.clear();
        }
        connection_.host = nHost;
        connection_.port = static_cast<uint16_t>(nPort);
        scheme_ = nScheme;
        // Port 443 means TLS whatever scheme the location names, the same rule as
        // UrlComponents::Secure.
        if (nPort == 443)
            scheme_ = "https";
        objectName_ = nPath + (hadQuery ? "?" + nQuery : std::string{});
        // A 303 turns any request into a GET, a 301 or 302 only a POST; 307 and 308 repeat the
        // verb and body unchanged.
        if (status == 303 || ((status == 301 || status == 302) && verb_ == "POST")) {
            verb_ = "GET";
            body_.clear();
            // a body's type means nothing without the body
            std::string kept;
            std::string_view rest = headers_;
            while (!rest.empty()) {
                size_t e = rest.find("\r\n");
                std::string_view line = rest.substr(0, e);
                rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 2);
                std::string_view name, value;
                if (SplitHeader(line, name, value) && SameAscii(name, "Content-Type"))
                    continue;
                if (!kept.empty())
                    kept += "\r\n";
                kept += line;
            }
            // Assigned after the loop, because rest and line are views into headers_ while it
            // runs.
            headers_ = kept;
        }
    }
    return Fail(inet::kRedirectFailed);
}

// Gives values of the response that Send stopped at. The raw block and the status exist once, so
// any index but 0 fails for them; for the named headers index picks among repeated lines.
bool InternetRequest::QueryInfo(HttpQuery query, std::string& out, size_t bufferSize, int index)
{
    if (!transfer_ || !transfer_->headersDone)
        return Fail(inet::kHeaderNotFound);
    const Transfer& t = *transfer_;
    std::string value;
    switch (query) {
    case HttpQuery::RawHeadersCrlf:
        if (index != 0)
            return Fail(inet::kHeaderNotFound);
        for (const std::string& line : t.headerLines)
            value += line;
        break;
    case HttpQuery::StatusCode: {
        int status = index == 0 ? StatusOfLine(t.headerLines.front()) : -1;
        if (status < 0)
            return Fail(inet::kHeaderNotFound);
        value = std::to_string(status);
        break;
    }
    case HttpQuery::SetCookie:
    case HttpQuery::ContentLength:
    case HttpQuery::ContentEncoding: {
        std::string_view name = query == HttpQuery::SetCookie     ? "Set-Cookie"
                                : query == HttpQuery::ContentLength ? "Content-Length"
                                                                    : "Content-Encoding";
        if (!t.HasHeader(name, index))
            return Fail(inet::kHeaderNotFound);
        value = t.Header(name, index);
        break;
    }
    }
    // The extra byte is for a terminating zero: the status "200" needs a bufferSize of at least 4.
    // out is left as it was when the value does not fit.
    if (value.size() + 1 > bufferSize)
        return Fail(inet::kInsufficientBuffer);
    out = std::move(value);
    return true;
}

// Hands over the stored bytes first, then lets OnBody feed the sink directly. The stored part is
// used up by this, so a second call does not deliver it again.
bool InternetRequest::ReadAll(const std::function<bool(std::string_view)>& sink)
{
    if (!transfer_)
        return Fail(inet::kInternalError);
    Transfer& t = *transfer_;
    // What arrived with the header block goes first.
    if (t.Available() > 0) {
        const std::string_view first = std::string_view(t.pending).substr(t.readPos);
        const bool more = sink(first);
        t.pending.clear();
        t.readPos = 0;
        if (!more)
            return true;
    }
    // sink belongs to the caller and may be gone after the return, so the pointer to it is cleared
    // on every way out, exceptions included.
    struct Unset {
        Transfer& t;
        ~Unset() { t.sink = nullptr; }
    } unset{t};
    // Must be set before the transfer is resumed: curl_easy_pause may deliver the held piece at
    // once, from inside the call.
    t.sink = &sink;
    if (t.paused) {
        t.paused = false;
        curl_easy_pause(t.easy, CURLPAUSE_CONT);
    }
    for (;;) {
        // The order of these tests matters. A sink that stops or throws makes OnBody return 0,
        // which libcurl reports as a failed write, so both cases have to be recognised before
        // finished is looked at.
        if (t.sinkError)
            std::rethrow_exception(t.sinkError);
        if (t.sinkStopped)
            return true;
        if (t.finished)
            return t.result == CURLE_OK ? true : Fail(MapCurlError(t.result, t.easy));
        if (session_->IsClosed())
            return Fail(inet::kOperationCanceled);
        t.Perform();
        // Goes back to the tests above at once instead of waiting for traffic that will not come.
        if (t.finished || t.sinkStopped || t.sinkError)
            continue;
        if (session_->IsClosed())
            return Fail(inet::kOperationCanceled);
        curl_multi_poll(t.multi, nullptr, 0, kPollMs, nullptr);
    }
}

// ---- shell ----

namespace {

// A leading "-" would be read as an option by the started program, and a blank or control byte has
// no place in a URL. Bytes from 0x80 are let through.
bool PlainTarget(std::string_view s)
{
    if (s.empty() || s.front() == '-')
        return false;
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

// Wants exactly one "@" with text on both sides. Refusing "?" and "&" keeps out extra mail fields:
// "a@b" passes, "a@b?cc=c" does not.
bool AddressLike(std::string_view s)
{
    size_t at = s.find('@');
    return PlainTarget(s) && at != std::string_view::npos && at > 0 && at + 1 < s.size() &&
           s.find('@', at + 1) == std::string_view::npos && s.find_first_of("/\\?&") == std::string_view::npos;
}

} // namespace

// True means that the opener was started, not that it managed to show the target.
bool ShellOpenURL(std::string_view target)
{
    bool web = false;
    if (size_t sep = target.find("://"); sep != std::string_view::npos) {
        UrlComponents parts;
        int error = 0;
        // CrackUrl serves as the test here, so the schemes and limits are the same as for our own
        // requests; its parts are not used.
        web = PlainTarget(target) && CrackUrl(target, parts, error);
    }
    bool mail = !web && target.size() > 7 && SameAscii(target.substr(0, 7), "mailto:") && AddressLike(target.substr(7));
    if (!web && !mail)
        return false;
    // argv wants writable text, hence the copy. The target is one argument of its own and passes
    // through no shell, so quotes or "&" in it have no special meaning at this step.
    std::string arg(target);
    char prog[] = "xdg-open";
    char* argv[] = {prog, arg.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0)
        return false;
    // An ended child stays in the process table until someone waits for it; the detached thread
    // does that without holding up the caller. It captures only the pid, by value, so it does not
    // depend on this function's locals.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

} // namespace platform
