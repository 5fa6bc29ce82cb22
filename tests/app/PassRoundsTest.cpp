// Passes of one round, joined at the edge of the gap between rounds.
#include <gtest/gtest.h>

#include "zz/fresh/PassRounds.h"

namespace {

rt::Date local(int h, int mi, int s = 0, int ms = 0) { return rt::Date::fromLocal(2015, 1, 5, h, mi, s, ms); }

TEST(PassRoundsTest, PassesCloserThanTheGapAreOneRoundAtItsLatestTime) {
    struct Case {
        const char* name;
        std::vector<rt::Date> seen;  // newest first
        std::vector<rt::Date> rounds;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {local(10, 0)}, {local(10, 0)}},
        {"a minute apart", {local(10, 1), local(10, 0)}, {local(10, 1)}},
        {"1 ms under the gap", {local(10, 29, 59, 999), local(10, 0)}, {local(10, 29, 59, 999)}},
        {"at the gap", {local(10, 30), local(10, 0)}, {local(10, 30), local(10, 0)}},
        {"over the gap", {local(10, 31), local(10, 0)}, {local(10, 31), local(10, 0)}},
        {"a round reported over 40 minutes, then the next",
         {local(12, 30), local(11, 0), local(10, 40), local(10, 20)},
         {local(12, 30), local(11, 0)}},
        {"equal times", {local(10, 0), local(10, 0)}, {local(10, 0)}},
    };
    for (const Case& c : cases) {
        auto got = PassRounds::rounds(c.seen);
        ASSERT_EQ(got.size(), c.rounds.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].time(), c.rounds[i].time()) << c.name;
    }
}

}  // namespace
