#include "ReplyFreshness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace host;

namespace {

// A moment in January 2027, on the wall clock in seconds.
constexpr std::int64_t T0 = 1'798'761'600;

std::string passageKey(int i) { return "/proxy/search.php\nvia=Street%20" + std::to_string(i); }

}  // namespace

// A reply given one second before its expiry may be kept one second; given
// at the expiry it may be kept a whole max-age, and the expiry stays put in
// between.
TEST(ReplyFreshnessTest, AReplyExpiresOnItsOwnGridOncePerMaxAge) {
    for (const std::string& key : {passageKey(1), passageKey(2), std::string("/proxy/lastreport.php")}) {
        const int first = spreadMaxAge(key, 30, T0);
        ASSERT_GE(first, 1) << key;
        ASSERT_LE(first, 30) << key;
        const std::int64_t expiry = T0 + first;
        for (std::int64_t t = T0; t < expiry; ++t)
            EXPECT_EQ(t + spreadMaxAge(key, 30, t), expiry) << key << " at +" << t - T0;
        EXPECT_EQ(spreadMaxAge(key, 30, expiry - 1), 1) << key;
        EXPECT_EQ(spreadMaxAge(key, 30, expiry), 30) << key;
        EXPECT_EQ(spreadMaxAge(key, 30, expiry + 30), 30) << key;
        EXPECT_EQ(spreadMaxAge(key, 30, expiry + 29), 1) << key;
    }
    EXPECT_EQ(spreadMaxAge(passageKey(1), 1, T0), 1);
}

// Replies a cache fetched in the same second expire spread over the whole
// max-age, not together; the same key gives the same answer every time, as
// it must on two replicas.
TEST(ReplyFreshnessTest, RepliesFetchedTogetherExpireSpreadOverTheMaxAge) {
    constexpr int KEYS = 3000, MAX_AGE = 30;
    std::vector<int> expiring(MAX_AGE + 1, 0);
    for (int i = 0; i < KEYS; ++i) {
        const int m = spreadMaxAge(passageKey(i), MAX_AGE, T0);
        ASSERT_EQ(m, spreadMaxAge(passageKey(i), MAX_AGE, T0));
        ASSERT_GE(m, 1);
        ASSERT_LE(m, MAX_AGE);
        expiring[static_cast<size_t>(m)]++;
    }
    const int busiest = *std::max_element(expiring.begin() + 1, expiring.end());
    const int quietest = *std::min_element(expiring.begin() + 1, expiring.end());
    // A hundred a second on average.
    EXPECT_LT(busiest, 2 * KEYS / MAX_AGE);
    EXPECT_GT(quietest, KEYS / MAX_AGE / 2);
}

// Only the replies kept for minutes or less are spread; the road table's
// replies keep their whole day, and what may not be kept stays so.
TEST(ReplyFreshnessTest, WhichRepliesAreSpread) {
    struct Case {
        const char* what;
        std::string method, path, target, body;
        int status;
        int most;  // the max-age at most; 0: "no-store"
        bool spread;
    } cases[] = {
        {"road network", "GET", "/fusiontables/v1/query", "/fusiontables/v1/query?sql=x", "", 200,
         MaxAge::ROADS, false},
        {"configuration", "GET", "/app-services/config_112.xml", "/app-services/config_112.xml", "",
         200, MaxAge::CONFIGURATION, true},
        {"status", "GET", "/proxy/lastreport.php", "/proxy/lastreport.php", "", 200, MaxAge::STATUS,
         true},
        {"passages", "POST", "/proxy/search.php", "/proxy/search.php", "via=Roma", 200,
         MaxAge::PASSAGES, true},
        {"position", "POST", "/proxy/search.php", "/proxy/search.php", "zonecod=Z3", 200,
         MaxAge::POSITIONS, true},
        {"weather", "GET", "/esterni/meteo.xml", "/esterni/meteo.xml", "", 200, MaxAge::WEATHER,
         false},
        {"a refusal", "GET", "/proxy/lastreport.php", "/proxy/lastreport.php", "", 500, 0, false},
    };
    for (const Case& c : cases) {
        HttpRequest req;
        req.method = c.method;
        req.path = c.path;
        req.target = c.target;
        req.body = c.body;
        std::vector<std::string> seen;
        for (std::int64_t t = T0; t < T0 + c.most + 1; ++t) {
            HttpResponse res;
            res.status = c.status;
            setFreshness(req, res, t);
            std::string got;
            for (const auto& [k, v] : res.headers)
                if (k == "Cache-Control") got = v;
            if (std::find(seen.begin(), seen.end(), got) == seen.end()) seen.push_back(got);
            if (t > T0 + 400) break;
        }
        if (c.most == 0) {
            EXPECT_EQ(seen, std::vector<std::string>{"no-store"}) << c.what;
        } else if (!c.spread) {
            EXPECT_EQ(seen, std::vector<std::string>{"public, max-age=" + std::to_string(c.most)})
                << c.what;
        } else {
            // Over one max-age every value from 1 to the max-age comes once.
            EXPECT_EQ(seen.size(), static_cast<size_t>(c.most)) << c.what;
            EXPECT_NE(std::find(seen.begin(), seen.end(),
                                "public, max-age=" + std::to_string(c.most)),
                      seen.end())
                << c.what;
            EXPECT_NE(std::find(seen.begin(), seen.end(), std::string("public, max-age=1")),
                      seen.end())
                << c.what;
        }
    }
}
