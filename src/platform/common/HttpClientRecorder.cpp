/*
 * Passes requests on to the inner client, keeps a copy of each, and can keep answers back. An
 * answer that arrives while holding waits in held until release(); with only the gate closed it
 * waits in atGate until openGate(). The completion wrapped by send() does this sorting. The
 * pending start times cover requests the inner client has not answered, so a kept-back answer is
 * no longer pending.
 */
#include "platform/common/HttpClientRecorder.h"

#include <memory>

namespace common {

rt::HttpRequestId HttpClientRecorder::send(rt::HttpRequest request, rt::HttpCompletion done) {
    requests_.push_back(request);
    // The inner id is known only when send returns; a client that answers
    // inline (against its contract) must not leave a request out for ever.
    struct Track {
        rt::HttpRequestId id = 0;
        bool answered = false;
    };
    auto track = std::make_shared<Track>();
    // An answer that comes after the state is gone skips the bookkeeping and goes straight to
    // done.
    std::weak_ptr<State> weak = state_;
    rt::HttpRequestId got = inner_.send(
        std::move(request), [track, weak, done = std::move(done)](const rt::HttpResponse& r) {
            track->answered = true;
            auto state = weak.lock();
            if (state) state->pending.erase(track->id);
            if (state && (state->holding || state->gateClosed)) {
                auto& queue = state->holding ? state->held : state->atGate;
                queue.emplace_back(track->id, [done, r] {
                    if (done) done(r);
                });
                return;
            }
            if (done) done(r);
        });
    track->id = got;
    if (!track->answered) state_->pending[got] = std::chrono::steady_clock::now();
    return got;
}

void HttpClientRecorder::cancel(rt::HttpRequestId id) {
    state_->pending.erase(id);
    for (auto* queue : {&state_->held, &state_->atGate}) {
        for (auto it = queue->begin(); it != queue->end(); ++it) {
            if (it->first == id) {
                queue->erase(it);
                // The inner client has already answered this one, so dropping the queued answer is
                // the whole cancellation.
                return;
            }
        }
    }
    inner_.cancel(id);
}

int HttpClientRecorder::release() {
    state_->holding = false;
    int n = 0;
    // An answer may send the next request, which must not be kept back.
    while (!state_->held.empty()) {
        auto answer = std::move(state_->held.front().second);
        state_->held.pop_front();
        ++n;
        answer();
    }
    return n;
}

int HttpClientRecorder::openGate() {
    state_->gateClosed = false;
    int n = 0;
    // An answer may send the next request, or cancel one still waiting.
    while (!state_->atGate.empty()) {
        auto waiting = std::move(state_->atGate.front());
        state_->atGate.pop_front();
        // Holding may be on, even switched on by an answer just delivered; the waiting one then
        // moves to held uncounted.
        if (state_->holding) {
            state_->held.push_back(std::move(waiting));
            continue;
        }
        ++n;
        waiting.second();
    }
    return n;
}

std::vector<rt::HttpRequest> HttpClientRecorder::takeRequests() {
    // With three requests sent and taken_ at 1, this returns the second and third, and the next
    // call starts after them.
    std::vector<rt::HttpRequest> out(requests_.begin() + static_cast<std::ptrdiff_t>(taken_),
                                     requests_.end());
    taken_ = requests_.size();
    return out;
}

int HttpClientRecorder::pendingYoungerThan(std::chrono::milliseconds bound) const {
    auto now = std::chrono::steady_clock::now();
    int n = 0;
    // A request as old as the bound no longer counts, so one that is never answered drops out in
    // time.
    for (const auto& [id, started] : state_->pending)
        if (now - started < bound) ++n;
    return n;
}

}  // namespace common
