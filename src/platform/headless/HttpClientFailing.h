#pragma once
// The client of a device without a network: every request fails with an I/O
// error, answered on the clock like a real failure would be.
#include <set>

#include "runtime/services/HttpClient.h"

namespace rt {
class Clock;
}

namespace headless {

class HttpClientFailing : public rt::HttpClient {
  public:
    explicit HttpClientFailing(rt::Clock& clock) : clock_(clock) {}
    rt::HttpRequestId send(rt::HttpRequest request, rt::HttpCompletion done) override;
    void cancel(rt::HttpRequestId id) override { pending_.erase(id); }
    int inFlight() const override { return static_cast<int>(pending_.size()); }

  private:
    rt::Clock& clock_;
    rt::HttpRequestId next_ = 0;
    std::set<rt::HttpRequestId> pending_;
};

}  // namespace headless
