#pragma once
// The host's HTTP/1.1 server. One thread (the one that calls serve()) owns
// every connection while it waits for a request: it reads without blocking,
// so a client that sends its head a byte at a time costs a buffer, never a
// thread. Only a complete request goes to a worker, which runs the handler,
// writes the reply and either answers the next request on the same
// connection (pipelined, or sent within a millisecond) or hands the
// connection back.
//
// Bounds: the request line, the header count and size, the body, the time
// the whole request may take to arrive, the connections one address may
// hold, and the byte ranges a reply may be cut into.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
    int writeDeadlineMs = 30000;
    int maxConnectionsPerAddress = 128;
    int maxConnections = 8192;
    size_t maxRanges = 4;
    unsigned workers = 0;  // 0: from the number of cores
    // A worker that answered a kept-alive connection waits this long for
    // the next request on it before it hands the connection back (0: at once).
    int keepAliveLingerMs = 1;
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
    // Deadlines are read on this clock (a steady one unless a test gives its own).
    void setClock(SteadyClock c) { clock_ = std::move(c); }
    // Deadlines are looked at every few tens of milliseconds; a test that
    // moved its clock waits for the count to pass two more looks.
    std::uint64_t deadlineChecks() const { return checks_.load(); }

    // Binds and listens; returns the port (any free one for 0), or -1.
    int bind(const std::string& address, int port);
    // Serves until stop(); false when there was nothing to serve.
    bool serve();
    // From any thread; serve() returns soon after.
    void stop();

    const HttpLimits& limits() const { return limits_; }

    struct Connection;

  private:
    struct Route {
        std::string method;
        std::string prefix;
        std::string suffix;
        bool wildcard = false;
        Handler handler;
    };
    enum class Parse { NeedMore, Complete, Refused };

    void worker();
    Parse parse(Connection& c, HttpRequest& out) const;
    void answer(Connection& c);
    void dispatch(HttpRequest& req, HttpResponse& res) const;
    std::string refusalBytes(const Connection& c) const;
    bool write(Connection& c, const HttpRequest& req, HttpResponse& res, bool keepAlive) const;
    void handBack(Connection* c, bool close);
    bool lingerForNext(Connection& c);
    size_t readCap() const;
    void addRoute(const char* method, const std::string& pattern, Handler h);
    std::int64_t now() const;

    HttpLimits limits_;
    std::vector<Route> routes_;
    Refusal refusal_;
    PreRouting preRouting_;
    Logger logger_;
    SteadyClock clock_;
    std::atomic<std::uint64_t> checks_{0};

    int listenFd_ = -1;
    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};

    std::mutex jobsMutex_;
    std::condition_variable jobsReady_;
    std::deque<Connection*> jobs_;
    std::mutex backMutex_;
    std::vector<std::pair<Connection*, bool>> back_;  // (connection, close it)
    std::vector<std::thread> workers_;
};

}  // namespace host
