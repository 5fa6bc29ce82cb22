#pragma once
// The host's HTTP/1.1 server, on Boost.Beast over Boost.Asio. Every read and
// write is asynchronous on one event loop that a pool of threads runs, so a
// client that sends its head a byte at a time, or reads its reply a byte at a
// time, costs a buffer and never a thread. Beast parses the head and writes
// the replies; this layer keeps the bounds, the deadlines, the per-address
// share, ranges of stored files, gzip and the validators of cached replies.
//
// Bounds: the request line, the header count and size, the body, the time
// the whole request may take to arrive, the time a reply may take to leave,
// the connections one address may hold, and the byte ranges a reply may be
// cut into.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HttpRequest.h"
#include "HttpResponse.h"

namespace host {

struct HttpLimits {
    size_t maxRequestLineBytes = 16 * 1024;
    size_t maxHeaderBytes = 32 * 1024;  // the header lines together
    size_t maxHeaderCount = 100;
    size_t maxBodyBytes = 64 * 1024;
    // The whole request, head and body, must be in this long after the
    // connection began waiting for it (also the idle time of a kept-alive one).
    int requestDeadlineMs = 10000;
    // A reply must have left within this long (steady time), else the
    // connection is dropped: a client that stops reading holds it no longer.
    int writeDeadlineMs = 30000;
    int maxConnectionsPerAddress = 128;
    int maxConnections = 8192;
    size_t maxRanges = 4;
    unsigned workers = 0;  // threads of the event loop; 0: from the number of cores
    // Compressed copies of large shared replies are kept up to this many bytes.
    size_t gzipCacheBytes = 64 * 1024 * 1024;
    // A reverse proxy in front: its connections are not bounded per address,
    // and its X-Real-IP header names the client of each request.
    std::string trustedProxy;
};

class HttpServer {
  public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
    // Fills the answer to a request refused before any handler saw it:
    // 400, 408, 411, 413, 414 or 431. The request holds what was read of it.
    using Refusal = std::function<void(int status, const HttpRequest&, HttpResponse&)>;
    // Runs before the routes; true when it answered.
    using PreRouting = std::function<bool(const HttpRequest&, HttpResponse&)>;
    using Logger = std::function<void(const HttpRequest&, const HttpResponse&)>;
    // Runs after a route answered: sets how long the reply may be kept
    // (Cache-Control). A 200 reply that may be kept gets an ETag from its
    // bytes and a Last-Modified, and a matching conditional request a 304.
    using Freshness = std::function<void(const HttpRequest&, HttpResponse&)>;
    // Milliseconds of a steady clock; tests may hand in their own.
    using SteadyClock = std::function<std::int64_t()>;

    explicit HttpServer(HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // A pattern is a whole decoded path, or a prefix and a suffix around one
    // "*" that stands for a non-empty middle, given to the handler as
    // matches[1]. HEAD takes the GET routes.
    void get(const std::string& pattern, Handler h);
    void post(const std::string& pattern, Handler h);
    void setRefusal(Refusal r) { refusal_ = std::move(r); }
    void setPreRouting(PreRouting p) { preRouting_ = std::move(p); }
    void setLogger(Logger l) { logger_ = std::move(l); }
    void setFreshness(Freshness f) { freshness_ = std::move(f); }
    // Deadlines are read on this clock (a steady one unless a test gives its own).
    void setClock(SteadyClock c) { clock_ = std::move(c); }
    // Deadlines are looked at every few tens of milliseconds; a test that
    // moved its clock waits for the count to pass two more looks.
    std::uint64_t deadlineChecks() const { return checks_.load(); }
    // Connections open now (a test's structural look at who holds what).
    size_t openConnections() const;
    // Replies whose bytes are still being written to a client.
    size_t repliesInFlight() const;

    // Binds and listens; returns the port (any free one for 0), or -1.
    int bind(const std::string& address, int port);
    // Serves until stop(); false when there was nothing to serve.
    bool serve();
    // From any thread; serve() returns soon after.
    void stop();

    const HttpLimits& limits() const { return limits_; }

    struct Connection;
    struct Impl;

  private:
    friend struct Connection;
    friend struct Impl;
    struct Outgoing;
    struct Route {
        std::string method;
        std::string prefix;
        std::string suffix;
        bool wildcard = false;
        Handler handler;
    };

    void dispatch(HttpRequest& req, HttpResponse& res) const;
    void prepare(const HttpRequest& req, HttpResponse& res, Outgoing& out, bool keepAlive);
    void addRoute(const char* method, const std::string& pattern, Handler h);
    std::int64_t now() const;

    HttpLimits limits_;
    std::vector<Route> routes_;
    Refusal refusal_;
    PreRouting preRouting_;
    Logger logger_;
    Freshness freshness_;
    SteadyClock clock_;
    std::atomic<std::uint64_t> checks_{0};
    std::atomic<bool> stopping_{false};
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
