#pragma once
// Wraps an HTTP client and keeps what went through it: the requests, for
// the runner's "requests" command, and which ones are still out and since
// when in real time, so the runner can wait for the network without letting
// a hung server stop the run.
#include <chrono>
#include <map>
#include <memory>
#include <vector>

#include "runtime/services/HttpClient.h"

namespace common {

class HttpClientRecorder : public rt::HttpClient {
  public:
    explicit HttpClientRecorder(rt::HttpClient& inner) : inner_(inner) {}

    rt::HttpRequestId send(rt::HttpRequest request, rt::HttpCompletion done) override;
    void cancel(rt::HttpRequestId id) override;
    int inFlight() const override { return inner_.inFlight(); }

    std::vector<rt::HttpRequest> takeRequests();
    const std::vector<rt::HttpRequest>& requests() const { return requests_; }
    // Requests sent less than `bound` ago (real time) and not yet answered.
    int pendingYoungerThan(std::chrono::milliseconds bound) const;
    int pending() const { return static_cast<int>(pending_->size()); }

  private:
    using Pending = std::map<rt::HttpRequestId, std::chrono::steady_clock::time_point>;
    rt::HttpClient& inner_;
    std::vector<rt::HttpRequest> requests_;
    size_t taken_ = 0;
    // Shared with the completions, which may run after the recorder is gone.
    std::shared_ptr<Pending> pending_ = std::make_shared<Pending>();
};

}  // namespace common
