#include "RateLimiter.h"

#include <algorithm>

namespace host {

RateLimiter::RateLimiter(int perMinute, int burst) {
    if (perMinute <= 0) return;
    intervalMs_ = 60000 / perMinute;
    slackMs_ = intervalMs_ * std::max(0, burst - 1);
}

bool RateLimiter::allow(const std::string& address, std::int64_t nowMs) {
    if (intervalMs_ == 0) return true;
    std::lock_guard lock(mutex_);
    // Addresses whose bucket is full again are forgotten, so many clients
    // passing by do not grow the table for good.
    if (fullAt_.size() > 4096)
        std::erase_if(fullAt_, [&](const auto& e) { return e.second <= nowMs; });
    std::int64_t& at = fullAt_.try_emplace(address, nowMs).first->second;
    const std::int64_t from = std::max(at, nowMs);
    if (from - nowMs > slackMs_) return false;
    at = from + intervalMs_;
    return true;
}

std::int64_t RateLimiter::waitMs(const std::string& address, std::int64_t nowMs) {
    if (intervalMs_ == 0) return 0;
    std::lock_guard lock(mutex_);
    auto it = fullAt_.find(address);
    if (it == fullAt_.end()) return 0;
    return std::max<std::int64_t>(0, it->second - nowMs - slackMs_);
}

}  // namespace host
