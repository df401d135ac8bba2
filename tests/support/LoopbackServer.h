// A scripted HTTP(S) server on 127.0.0.1 for tests, benchmarks and the sample site's
// server. It listens on a free port (or a chosen one), reads each request whole, records it, asks the test's handler for a
// reply and sends it: at once, in timed pieces, endless, stalled, dropped part-way, or
// as a raw header block. HTTP/1.0 style: one request per connection, closed after the reply.
// As a proxy it is the same server: a test points the proxy setting at it and looks
// at what arrived (absolute targets, proxy headers).
#pragma once

#include "support/TestCerts.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct SeenRequest {
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string head; // the request line and headers as received
    std::string body;
    // First value of a header (name ignoring case); "" when none.
    std::string Header(std::string_view name) const;
    bool Has(std::string_view name) const;
};

struct Reply {
    struct Piece {
        int delayMs = 0; // pause before the piece
        std::string bytes;
    };
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;            // sent right after the header block
    std::vector<Piece> pieces;   // then these, each after its pause
    std::string endless;         // then this, again and again, until the peer or the server stops
    bool sendLength = true;      // Content-Length of body and pieces (plus extraLength)
    size_t extraLength = 0;      // declared but never sent: with drop, a cut body
    bool drop = false;           // close at once after the last byte sent
    bool stall = false;          // after the last byte, stay silent until the server stops
    int headDelayMs = 0;         // pause before the status line
    bool headStall = false;      // send nothing at all until the server stops
    std::string rawHead;         // when set: sent in place of the status line and headers

    Reply& With(std::string name, std::string value)
    {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

Reply TextReply(std::string body, int status = 200);
Reply RedirectReply(int status, std::string location);

class LoopbackServer {
public:
    using Handler = std::function<Reply(const SeenRequest&)>;
    // Port 0 takes a free port; another port that is taken fails with its reason.
    explicit LoopbackServer(Handler handler, std::optional<CertKind> tls = std::nullopt, uint16_t port = 0);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>" + path (https for a TLS server).
    std::string Url(std::string_view path = "/") const;
    std::vector<SeenRequest> Requests() const;
    // Every request counted, kept or not.
    size_t RequestCount() const;
    // Whether requests are kept for Requests() (the start: yes). A long run that only
    // counts them turns it off; the requests kept so far are dropped then.
    void KeepRequests(bool keep);
    // Ends every connection, stalled ones included; the destructor does it too.
    void Stop();

private:
    void AcceptLoop();
    bool Stopping() const;
    void Serve(int fd);

    Handler handler_;
    std::optional<CertKind> tls_;
    void* ssl_ = nullptr; // SSL_CTX
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::thread acceptor_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
    std::vector<std::thread::id> finished_; // workers that ended, joined at the next accept
    std::vector<int> openFds_;
    // A deque: a growing vector would move every request seen so far while holding
    // the lock, and hold back the next connection for tens of milliseconds.
    std::deque<SeenRequest> seen_;
    size_t count_ = 0;
    bool keep_ = true;
};

// A port on 127.0.0.1 where nothing listens: connecting is refused.
uint16_t RefusedPort();

// Readies the transfer layer for a loopback test: no proxy from the environment,
// the test CA trusted, an empty cookie jar.
void PrepareLoopbackClient();

// Sets an environment variable for a scope, restoring the old value after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace testsupport
