#include "support/LoopbackServer.h"

#include "platform/Internet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr size_t kMaxRequestBody = 64u << 20;

// Folds ASCII letters only and ignores the locale, which is enough for header names:
// "content-length" matches "Content-Length".
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return Lower(x) == Lower(y);
           });
}

// The caller owns the returned context. It holds its own references to the certificate and key, so
// the local ones are released before returning.
SSL_CTX* MakeContext(CertKind kind)
{
    const CertPair& pair = ServerCert(kind);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    BIO* cb = BIO_new_mem_buf(pair.certPem.data(), static_cast<int>(pair.certPem.size()));
    X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO_free(cb);
    BIO* kb = BIO_new_mem_buf(pair.keyPem.data(), static_cast<int>(pair.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    BIO_free(kb);
    if (!ctx || !cert || !key || SSL_CTX_use_certificate(ctx, cert) != 1 || SSL_CTX_use_PrivateKey(ctx, key) != 1)
        throw std::runtime_error("TLS server setup failed");
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

// One accepted connection, plain or TLS.
class Channel {
public:
    // The descriptor is only borrowed; Serve closes it. The TLS handshake runs here, on the
    // worker's thread, so a slow client does not hold up the acceptor. Check Ok before reading or
    // writing.
    Channel(int fd, SSL_CTX* ctx) : fd_(fd)
    {
        if (ctx) {
            ssl_ = SSL_new(ctx);
            SSL_set_fd(ssl_, fd);
            ok_ = SSL_accept(ssl_) == 1;
        }
    }
    ~Channel()
    {
        if (ssl_) {
            // A close notice can be sent only on a session whose handshake succeeded.
            if (ok_)
                SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
    }
    bool Ok() const { return ok_; }
    // Zero or a negative result means closed or failed; Serve treats both as the end of input.
    long Recv(char* buf, size_t n)
    {
        if (ssl_)
            return SSL_read(ssl_, buf, static_cast<int>(n));
        return ::recv(fd_, buf, n, 0);
    }
    bool SendAll(std::string_view data)
    {
        while (!data.empty()) {
            // Each TLS write is capped at 1 MiB so the length fits an int. MSG_NOSIGNAL covers
            // plain sockets only; for TLS writes the constructor ignores SIGPIPE.
            long n = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(std::min<size_t>(data.size(), 1 << 20)))
                          : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool ok_ = true;
};

bool ParseHead(std::string_view head, SeenRequest& r)
{
    size_t e = head.find("\r\n");
    std::string_view line = head.substr(0, e);
    // The target lies between the first and the last space, so one holding spaces stays whole:
    // "GET /a b HTTP/1.0" gives a = 3, b = 8 and the target "/a b". A line with a single space has
    // a == b and is refused.
    size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string_view::npos || b == a)
        return false;
    r.method = line.substr(0, a);
    r.target = line.substr(a + 1, b - a - 1);
    r.version = line.substr(b + 1);
    std::string_view rest = e == std::string_view::npos ? std::string_view{} : head.substr(e + 2);
    while (!rest.empty()) {
        size_t le = rest.find("\r\n");
        std::string_view h = rest.substr(0, le);
        // The head arrives without its closing blank line, so the last header has no CR LF and
        // ends the loop here.
        rest = le == std::string_view::npos ? std::string_view{} : rest.substr(le + 2);
        size_t colon = h.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view v = h.substr(colon + 1);
        while (!v.empty() && v.front() == ' ')
            v.remove_prefix(1);
        r.headers.emplace_back(std::string(h.substr(0, colon)), std::string(v));
    }
    return true;
}

} // namespace

std::string SeenRequest::Header(std::string_view name) const
{
    for (const auto& [n, v] : headers)
        if (SameName(n, name))
            return v;
    return {};
}

bool SeenRequest::Has(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); });
}

Reply TextReply(std::string body, int status)
{
    Reply r;
    r.status = status;
    r.reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Status";
    r.body = std::move(body);
    r.With("Content-Type", "text/html");
    return r;
}

Reply RedirectReply(int status, std::string location)
{
    Reply r;
    r.status = status;
    r.reason = "Moved";
    r.With("Location", std::move(location));
    r.body = "moved";
    return r;
}

// Port 0 lets the system choose a port, which getsockname reads back into port_. The socket
// already listens when the constructor returns, so a client may connect at once.
LoopbackServer::LoopbackServer(Handler handler, std::optional<CertKind> tls, uint16_t port)
    : handler_(std::move(handler)), tls_(tls)
{
    ::signal(SIGPIPE, SIG_IGN);
    if (tls_)
        ssl_ = MakeContext(*tls_);
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0) {
        // Taken before close, which may overwrite errno.
        const std::string why = std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        // The destructor does not run when a constructor throws, so the context is released here.
        if (ssl_)
            SSL_CTX_free(static_cast<SSL_CTX*>(ssl_));
        throw std::runtime_error("loopback server cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because the threads use the fields set above.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
    // The workers must be joined before the context goes, since Serve creates its sessions from
    // it.
    Stop();
    if (ssl_)
        SSL_CTX_free(static_cast<SSL_CTX*>(ssl_));
}

void LoopbackServer::Stop()
{
    {
        std::lock_guard lock(lock_);
        // A repeated call, such as the destructor's after an explicit Stop, finds nothing left to
        // do.
        if (stop_ && listenFd_ < 0)
            return;
        stop_ = true;
        // Ends any recv or send a worker is blocked in; closing the descriptor stays with that
        // worker.
        for (int fd : openFds_)
            ::shutdown(fd, SHUT_RDWR);
    }
    wake_.notify_all();
    if (listenFd_ >= 0)
        ::shutdown(listenFd_, SHUT_RDWR);
    if (acceptor_.joinable())
        acceptor_.join();
    // Closed only after the acceptor has ended, so that accept4 cannot run on a reused descriptor
    // number.
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(lock_);
        // Joined outside the lock, because each worker needs lock_ in finish before it can end.
        workers.swap(workers_);
    }
    for (std::thread& t : workers)
        t.join();
}

bool LoopbackServer::Stopping() const
{
    std::lock_guard lock(lock_);
    return stop_;
}

std::string LoopbackServer::Url(std::string_view path) const
{
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<SeenRequest> LoopbackServer::Requests() const
{
    std::lock_guard lock(lock_);
    return {seen_.begin(), seen_.end()};
}

size_t LoopbackServer::RequestCount() const
{
    std::lock_guard lock(lock_);
    // Counts every recorded request, including those not stored while KeepRequests is off.
    return count_;
}

void LoopbackServer::KeepRequests(bool keep)
{
    // Declared before the lock guard and so destroyed after it: the old requests are freed with
    // lock_ released.
    std::deque<SeenRequest> dropped;
    std::lock_guard lock(lock_);
    keep_ = keep;
    if (!keep)
        dropped.swap(seen_);
}

void LoopbackServer::AcceptLoop()
{
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(lock_);
        // Checked under the lock Stop uses to set the flag: a new connection is either closed here
        // or already in openFds_ when Stop shuts those down.
        if (stop_) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        if (fd < 0)
            continue;
        // A finished worker has left Serve; joining it only waits for its thread to end.
        for (std::thread::id id : finished_) {
            auto it = std::find_if(workers_.begin(), workers_.end(), [id](const std::thread& t) { return t.get_id() == id; });
            if (it != workers_.end()) {
                it->join();
                workers_.erase(it);
            }
        }
        finished_.clear();
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

void LoopbackServer::Serve(int fd)
{
    auto pause = [this](int ms) {
        std::unique_lock lock(lock_);
        // True when the full time passed, false when Stop cut the wait short.
        return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
    };
    auto finish = [this, fd] {
        std::lock_guard lock(lock_);
        // Removed and closed under one lock, so Stop cannot shut down a number the system has
        // already given to another socket.
        std::erase(openFds_, fd);
        ::close(fd);
        finished_.push_back(std::this_thread::get_id());
    };
    {
        Channel ch(fd, static_cast<SSL_CTX*>(ssl_));
        SeenRequest req;
        std::string data;
        bool ok = ch.Ok();
        size_t headEnd = std::string::npos;
        char buf[16384];
        // A head that has not ended within about 1 MiB is given up and gets no answer.
        while (ok && (headEnd = data.find("\r\n\r\n")) == std::string::npos && data.size() < (1u << 20)) {
            long n = ch.Recv(buf, sizeof buf);
            if (n <= 0)
                ok = false;
            else
                data.append(buf, static_cast<size_t>(n));
        }
        ok = ok && headEnd != std::string::npos && ParseHead(std::string_view(data).substr(0, headEnd), req);
        // A body is read up to its declared length; a length that is no number or
        // passes kMaxRequestBody gets no answer.
        size_t want = 0;
        if (ok) {
            // Without this header want stays 0, and the body is whatever arrived along with the
            // head.
            const std::string cl = req.Header("Content-Length");
            const auto [end, ec] = std::from_chars(cl.data(), cl.data() + cl.size(), want);
            ok = cl.empty() || (ec == std::errc() && end == cl.data() + cl.size() && want <= kMaxRequestBody);
        }
        if (ok) {
            req.head = data.substr(0, headEnd + 4);
            req.body = data.substr(headEnd + 4);
            while (req.body.size() < want) {
                long n = ch.Recv(buf, sizeof buf);
                // A client that stops early still gets its request handled, with the shorter body.
                if (n <= 0)
                    break;
                req.body.append(buf, static_cast<size_t>(n));
            }
            {
                // Recorded before the handler runs, so a request with a stalled reply is visible
                // to the test too.
                std::lock_guard lock(lock_);
                ++count_;
                if (keep_)
                    seen_.push_back(req);
            }
            // Called without lock_, so a handler may call Requests or RequestCount; handlers of
            // different connections can run at the same time.
            Reply r = handler_(req);
            if (r.headStall) {
                // A day stands for no answer at all; Stop ends the wait.
                pause(24 * 3600 * 1000);
            } else if (r.headDelayMs == 0 || pause(r.headDelayMs)) {
                std::string head = r.rawHead;
                if (head.empty()) {
                    head = "HTTP/1.0 " + std::to_string(r.status) + " " + r.reason + "\r\n";
                    for (const auto& [n, v] : r.headers)
                        head += n + ": " + v + "\r\n";
                    if (r.sendLength) {
                        // Later pieces count too, and extraLength promises bytes that are not
                        // sent: a 5-byte body with extraLength 10 announces 15.
                        size_t total = r.body.size() + r.extraLength;
                        for (const Reply::Piece& p : r.pieces)
                            total += p.bytes.size();
                        head += "Content-Length: " + std::to_string(total) + "\r\n";
                    }
                    head += "Connection: close\r\n\r\n";
                }
                bool sent = ch.SendAll(head) && ch.SendAll(r.body);
                for (const Reply::Piece& p : r.pieces) {
                    if (!sent || (p.delayMs > 0 && !pause(p.delayMs)))
                        break;
                    sent = ch.SendAll(p.bytes);
                }
                // Repeats until the client goes away or the server stops.
                while (sent && !r.endless.empty() && !Stopping())
                    sent = ch.SendAll(r.endless);
                // Holds the connection open after the last byte; with drop set it closes at once
                // instead.
                if (sent && r.stall && !r.drop)
                    pause(24 * 3600 * 1000);
            }
        }
        if (!ok) {
            // nothing to answer
        }
    }
    // Runs after the Channel is gone, because its TLS shutdown still needs the open descriptor.
    finish();
}

uint16_t RefusedPort()
{
    // Bound but never set to listen, then closed: a connection to this port is refused as long as
    // nothing else takes it.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

void PrepareLoopbackClient()
{
    // Proxy settings inherited from the environment could route loopback requests elsewhere.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        ::unsetenv(name);
    platform::SetTrustedCAs(TestCaPem());
    platform::ClearCookies();
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name))
{
    // A variable set to an empty text counts as set and is restored as such; one that was absent
    // is removed again.
    if (const char* v = std::getenv(name_.c_str()))
        old_ = v;
    ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

} // namespace testsupport
