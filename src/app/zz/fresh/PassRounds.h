#pragma once
// The passes a street was seen with, told as the rounds of the snowplow.
//
// The service reports a street's pass when a snowplow finishes the last of
// its tracks there in a round, so replies asked while a round is under way
// name the same round at later and later minutes; on a main road several
// snowplows clear their own stretches a few minutes apart. Passes closer
// than ROUND_GAP_MS to the next one are one round. In the local host's storm
// one snowplow's tracks of a main road end within 15 minutes of each other
// in nine rounds of ten, the host itself counts two snowplows within 20
// minutes as one pass, and a wider gap starts to join a main road's real
// rounds, which come about every hour and a half.
#include <cstdint>
#include <vector>

#include "runtime/time/Date.h"

namespace PassRounds {

constexpr std::int64_t ROUND_GAP_MS = 30 * 60000;

// Newest first in, newest first out: each round at the latest time it was
// reported, as the street's last passage says it.
std::vector<rt::Date> rounds(const std::vector<rt::Date>& newestFirst);

}  // namespace PassRounds
