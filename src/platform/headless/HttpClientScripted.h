#pragma once
// The scripted HTTP service for tests and the headless runner.
//
// Replies are canned by URL: the address without its query string, or the
// full address with it (the full one wins). A reply comes after its latency
// on the virtual clock, never inline. An address with no script fails with
// an I/O error, as an unreachable host would. Every request is recorded.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/services/HttpClient.h"

namespace rt {
class Clock;
}

namespace headless {

class HttpClientScripted : public rt::HttpClient {
  public:
    using Handler = std::function<rt::HttpResponse(const rt::HttpRequest&)>;

    explicit HttpClientScripted(rt::Clock& clock);
    ~HttpClientScripted() override;

    // A 200 reply with this body.
    void reply(const std::string& url, std::string body, double latencyMs = -1);
    void replyStatus(const std::string& url, int status, std::string body, double latencyMs = -1);
    void fail(const std::string& url, rt::HttpError error, std::string text = {},
              double latencyMs = -1);
    void handle(const std::string& url, Handler handler, double latencyMs = -1);
    void forget(const std::string& url);
    void forgetAll();
    // Latency of replies scripted without their own (default 0 ms).
    void setDefaultLatency(double ms) { defaultLatency_ = ms; }

    // Requests in the order they were sent; takeRequests empties the record.
    const std::vector<rt::HttpRequest>& requests() const { return requests_; }
    std::vector<rt::HttpRequest> takeRequests();
    int countRequests(const std::string& url) const;

    rt::HttpRequestId send(rt::HttpRequest request, rt::HttpCompletion done) override;
    void cancel(rt::HttpRequestId id) override;
    int inFlight() const override { return static_cast<int>(timers_.size()); }

  private:
    struct Script {
        Handler handler;
        double latencyMs;
    };
    const Script* find(const std::string& url) const;

    rt::Clock& clock_;
    double defaultLatency_ = 0;
    std::map<std::string, Script> scripts_;
    std::vector<rt::HttpRequest> requests_;
    std::map<rt::HttpRequestId, std::uint64_t> timers_;
    rt::HttpRequestId nextId_ = 0;
};

}  // namespace headless
