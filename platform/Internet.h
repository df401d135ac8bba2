// Internet: the HTTP transfer layer the client stands on, over libcurl.
//
// A session (user agent, the proxy settings of the environment), a connection
// (host, port, credentials), a request (verb, object name, flags) that is sent and
// then read piece by piece as it arrives, header queries, URL splitting and the error codes with
// their texts. Only http and https are spoken; the request URL is always built here
// from the split parts. Redirects are followed here, only to http and https; site
// credentials are dropped when a redirect leaves the host. Certificates are always
// checked. All calls of one request run on one thread; Close of a session may come
// from any other thread and makes the pending and later calls under it fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Error codes, numbered as the messages of the program show them.
namespace inet {
constexpr int kInsufficientBuffer = 122;
constexpr int kOutOfHandles = 12001;
constexpr int kTimeout = 12002;
constexpr int kInternalError = 12004;
constexpr int kInvalidUrl = 12005;
constexpr int kUnrecognizedScheme = 12006;
constexpr int kNameNotResolved = 12007;
constexpr int kLoginFailure = 12015;
constexpr int kOperationCanceled = 12017;
constexpr int kCannotConnect = 12029;
constexpr int kConnectionAborted = 12030;
constexpr int kConnectionReset = 12031;
constexpr int kSecCertDateInvalid = 12035;
constexpr int kSecCertCnInvalid = 12038;
constexpr int kInvalidCaCert = 12045;
constexpr int kHeaderNotFound = 12150;
constexpr int kInvalidServerResponse = 12152;
constexpr int kInvalidHeader = 12153;
constexpr int kRedirectFailed = 12156;
constexpr int kSecurityChannelError = 12157;

// Request flags.
constexpr uint32_t kFlagReload = 0x80000000u; // never answered from a local cache
constexpr uint32_t kFlagSecure = 0x00800000u; // TLS

constexpr int kMaxRedirects = 10;
constexpr size_t kMaxPart = 2047; // longest host, path or extra part
} // namespace inet

// The bracketed text of an error code: "(Cannot connect)"; "(Unknown WININET error)" for others.
std::string InternetErrorText(int code);

// The parts of a URL. Host, user name and password have their %xx escapes decoded;
// path and extra part stay as written. The extra part is the "?" query (the "#"
// fragment is dropped and never sent).
struct UrlComponents {
    std::string scheme; // "http" or "https", lower case
    std::string host;
    std::string path;   // "/" when the URL has none
    std::string extra;  // "" or "?..."
    uint16_t port = 0;  // the URL's own, else the scheme's default
    std::string userName, password; // connect credentials: the URL's own "user:password@", if any
    bool Secure() const { return scheme == "https" || port == 443; }
};
// Splits an absolute URL. False with error set (kUnrecognizedScheme for schemes other
// than http and https, kInvalidUrl otherwise) when the URL is refused.
bool CrackUrl(std::string_view url, UrlComponents& out, int& error);
// Encodes what may not go raw in a request line: control bytes, blanks, bytes from
// 0x7F, "#", and a "%" that does not start an escape. Every "%xx" stays as it is.
std::string EscapeForWire(std::string_view objectName);

// The trusted roots, PEM text; empty (the start) means the system's store. Tests put
// their own CA here.
void SetTrustedCAs(std::string pem);
// Forgets every cookie of the process-wide cookie jar.
void ClearCookies();

// The Internet handle. Shared between the worker, which uses it, and the waiting
// thread, which may close it. It keeps its transfer handles from request to request,
// and with them the open connections a server lets stay open.
class InternetSession {
public:
    explicit InternetSession(std::string userAgent);
    ~InternetSession();
    InternetSession(const InternetSession&) = delete;
    InternetSession& operator=(const InternetSession&) = delete;

    // Any thread: every pending and later call under this session fails with kOperationCanceled.
    void Close();
    bool IsClosed() const { return closed_.load(); }
    const std::string& UserAgent() const { return userAgent_; }
    // Between requests only (no call under the session pending): open again, with this agent.
    void Reopen(std::string userAgent);

    // For requests: the wake-up of a pending wait.
    void Attach(void* multi);
    void Detach(void* multi);
    // For requests, one at a time: the kept transfer handles (CURL*, CURLM*); null when
    // they could not be made.
    void* Easy();
    void* Multi();

private:
    std::string userAgent_;
    std::atomic<bool> closed_{false};
    std::mutex lock_;
    std::vector<void*> waits_;
    void* easy_ = nullptr;
    void* multi_ = nullptr;
};

struct InternetConnection {
    std::string host;
    uint16_t port = 0;
    std::string userName, password;
};
// The connection handle: null when the session is closed or the host is empty.
std::unique_ptr<InternetConnection> InternetConnect(const InternetSession& session, std::string_view host,
                                                    uint16_t port, std::string_view userName,
                                                    std::string_view password);

enum class HttpQuery { ContentLength, ContentEncoding, SetCookie, RawHeadersCrlf, StatusCode };

class InternetRequest {
public:
    // verb "GET" or "POST"; objectName the path and query as they go on the wire
    // (escaped here where needed). Protocol HTTP/1.0.
    InternetRequest(std::shared_ptr<InternetSession> session, const InternetConnection& connection,
                    std::string verb, std::string objectName, uint32_t flags);
    ~InternetRequest();
    InternetRequest(const InternetRequest&) = delete;
    InternetRequest& operator=(const InternetRequest&) = delete;

    // Sends the request with its own header lines (CR LF between them) and body, and
    // waits for the final response's header block. A "Proxy-Authorization" line goes
    // to a proxy only. A header line or user agent holding a control byte is refused
    // (kInvalidHeader) before anything is sent. False: LastError() tells why.
    bool Send(std::string_view headers, std::string_view body);
    // One value of the final response into out; false when there is none or when it
    // does not fit in bufferSize bytes with its terminating zero (LastError kInsufficientBuffer).
    bool QueryInfo(HttpQuery query, std::string& out, size_t bufferSize, int index = 0);
    // Reads the rest of the body, handing each piece to sink as it arrives, straight
    // from the transfer's buffer; a sink that returns false stops the reading there
    // (true). False when the transfer failed: LastError() tells why. What sink raises
    // ends the transfer and reaches the caller.
    bool ReadAll(const std::function<bool(std::string_view)>& sink);
    int LastError() const { return lastError_; }

private:
    struct Transfer;
    bool StartTransfer();
    bool Drive(bool untilHeaders);
    bool Fail(int code);

    std::shared_ptr<InternetSession> session_;
    InternetConnection connection_;
    std::string verb_;
    std::string objectName_;
    std::string scheme_;
    std::string headers_, body_;
    std::unique_ptr<Transfer> transfer_;
    int lastError_ = 0;
};

// Opens an http or https URL, or "mailto:" with an address, in the user's browser or
// mail program; false (nothing started) for anything else.
bool ShellOpenURL(std::string_view target);

} // namespace platform
