#pragma once
// The HTTP port on libcurl.
//
// One worker thread drives every transfer through a curl multi handle, so
// requests never block the event thread; each completion is posted back to
// the clock and runs there. A transfer that makes no progress for
// idleTimeoutMs, cannot connect within connectTimeoutMs, is not complete
// totalTimeoutMs after it was sent (a timer on the clock: a server that
// trickles a byte at a time must not hold a caller either), or whose reply
// grows past maxReplyBytes, ends as an I/O error.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "runtime/services/HttpClient.h"

namespace rt {

class Clock;
class Files;

class HttpClientCurl : public HttpClient {
  public:
    struct Settings {
        long connectTimeoutMs = 10000;
        long idleTimeoutMs = 10000;
        // Short enough that a start without a usable host reaches the
        // offline popup well within 20 s.
        long totalTimeoutMs = 15000;
        std::size_t maxReplyBytes = 16 * 1024 * 1024;
        long maxRedirects = 5;
        std::string userAgent = "Tormello";

        // The defaults, with what "settings.json" of the application
        // directory says instead: httpConnectTimeoutMs, httpIdleTimeoutMs,
        // httpTotalTimeoutMs, httpMaxReplyBytes (positive numbers).
        static Settings fromAppSettings(const Files& files);
        static Settings fromJson(const std::string& text);
    };

    explicit HttpClientCurl(Clock& clock);
    HttpClientCurl(Clock& clock, Settings settings);
    ~HttpClientCurl() override;

    HttpRequestId send(HttpRequest request, HttpCompletion done) override;
    void cancel(HttpRequestId id) override;
    int inFlight() const override;

    // The URL a GET request really asks for, with its query fields appended.
    static std::string urlWithQuery(const std::string& url, const FormFields& fields);
    // application/x-www-form-urlencoded text of the fields.
    static std::string encodeForm(const FormFields& fields);

  private:
    struct Transfer;
    void run();

    Clock& clock_;
    Settings settings_;
    std::atomic<HttpRequestId> nextId_{0};

    // Shared with the worker.
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<Transfer>> incoming_;
    std::set<HttpRequestId> cancelled_;
    bool stopping_ = false;
    void* multi_ = nullptr;

    // Event thread only: completions not yet delivered nor cancelled.
    std::map<HttpRequestId, HttpCompletion> pending_;
    std::map<HttpRequestId, std::uint64_t> deadlines_;  // the clock's timers
    std::shared_ptr<bool> alive_;
    std::thread worker_;
};

}  // namespace rt
