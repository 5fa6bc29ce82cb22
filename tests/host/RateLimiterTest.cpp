/*
 * Checks the per-address limiter with times passed in by hand, so no test sleeps.
 */
#include "RateLimiter.h"

#include <gtest/gtest.h>

using host::RateLimiter;

TEST(RateLimiterTest, ABurstThenOneAnInterval) {
    RateLimiter limit(6, 3);  // one each 10 s after three
    const std::int64_t t0 = 1'000'000;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.allow("a", t0)) << i;
    EXPECT_FALSE(limit.allow("a", t0));
    // Six a minute is 60000 / 6 = 10000 ms for the next permit.
    EXPECT_EQ(limit.waitMs("a", t0), 10000);
    EXPECT_TRUE(limit.allow("b", t0)) << "each address has its own";
    EXPECT_FALSE(limit.allow("a", t0 + 9999));
    EXPECT_TRUE(limit.allow("a", t0 + 10000));
    EXPECT_FALSE(limit.allow("a", t0 + 10000));
    // A quiet address gets its whole burst back, and no more.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.allow("a", t0 + 100000)) << i;
    // The 90 quiet seconds would earn nine permits, but the burst caps them at three.
    EXPECT_FALSE(limit.allow("a", t0 + 100000));
}

// If the fifty refusals at 500 ms were charged, the request at 1000 ms would fail too.
TEST(RateLimiterTest, RefusedRequestsDoNotCount) {
    RateLimiter limit(60, 1);
    EXPECT_TRUE(limit.allow("a", 0));
    for (int i = 0; i < 50; ++i) EXPECT_FALSE(limit.allow("a", 500));
    EXPECT_TRUE(limit.allow("a", 1000));
}

TEST(RateLimiterTest, ZeroLetsEverythingBy) {
    RateLimiter limit(0, 0);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(limit.allow("a", 0));
}
