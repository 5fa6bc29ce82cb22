#include "PassRounds.h"

namespace PassRounds {

std::vector<rt::Date> rounds(const std::vector<rt::Date>& newestFirst) {
    std::vector<rt::Date> out;
    const rt::Date* previous = nullptr;
    for (const rt::Date& pass : newestFirst) {
        // A round reported over a while joins up pass by pass.
        const bool sameRound = previous && previous->time() - pass.time() < ROUND_GAP_MS;
        if (!sameRound) out.push_back(pass);
        previous = &pass;
    }
    return out;
}

}  // namespace PassRounds
