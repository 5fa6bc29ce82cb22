#pragma once
// How often one client address may use a costly service: a burst, then one
// request each interval. Safe to call from many threads.

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace host {

class RateLimiter {
  public:
    // `perMinute` requests a minute after a first `burst`; 0 lets everything by.
    RateLimiter(int perMinute, int burst);

    // Counts the request when it may go on; false when the address is over.
    bool allow(const std::string& address, std::int64_t nowMs);
    // Milliseconds until the address may ask again (0 when it may now).
    std::int64_t waitMs(const std::string& address, std::int64_t nowMs);

  private:
    std::int64_t intervalMs_ = 0;
    std::int64_t slackMs_ = 0;
    std::mutex mutex_;
    // Per address, the moment its bucket would be full again.
    std::unordered_map<std::string, std::int64_t> fullAt_;
};

}  // namespace host
