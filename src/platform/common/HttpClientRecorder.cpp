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
    std::weak_ptr<Pending> pending = pending_;
    rt::HttpRequestId got = inner_.send(
        std::move(request), [track, pending, done = std::move(done)](const rt::HttpResponse& r) {
            track->answered = true;
            if (auto p = pending.lock()) p->erase(track->id);
            if (done) done(r);
        });
    track->id = got;
    if (!track->answered) (*pending_)[got] = std::chrono::steady_clock::now();
    return got;
}

void HttpClientRecorder::cancel(rt::HttpRequestId id) {
    pending_->erase(id);
    inner_.cancel(id);
}

std::vector<rt::HttpRequest> HttpClientRecorder::takeRequests() {
    std::vector<rt::HttpRequest> out(requests_.begin() + static_cast<std::ptrdiff_t>(taken_),
                                     requests_.end());
    taken_ = requests_.size();
    return out;
}

int HttpClientRecorder::pendingYoungerThan(std::chrono::milliseconds bound) const {
    auto now = std::chrono::steady_clock::now();
    int n = 0;
    for (const auto& [id, started] : *pending_)
        if (now - started < bound) ++n;
    return n;
}

}  // namespace common
