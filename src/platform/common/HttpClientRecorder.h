#pragma once
// Wraps an HTTP client and keeps what went through it: the requests, for
// the script's "requests" command, and which ones are still out and since
// when in real time, so the runner can wait for the network without letting
// a hung server stop the run. While held, answers are kept back (the
// request stays out for the app) until the hold ends. While the gate is
// closed, answers wait behind it in the order they came: the headless
// runner closes it between its waits, so an answer reaches the app at the
// same step of a script however fast or slow the network is.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "runtime/services/HttpClient.h"

namespace common {

class HttpClientRecorder : public rt::HttpClient {
  public:
    explicit HttpClientRecorder(rt::HttpClient& inner) : inner_(inner) {}

    rt::HttpRequestId send(rt::HttpRequest request, rt::HttpCompletion done) override;
    void cancel(rt::HttpRequestId id) override;
    int inFlight() const override {
        return inner_.inFlight() + static_cast<int>(state_->held.size()) +
               static_cast<int>(state_->atGate.size());
    }

    std::vector<rt::HttpRequest> takeRequests();
    const std::vector<rt::HttpRequest>& requests() const { return requests_; }
    // Requests sent less than `bound` ago (real time) and not yet answered;
    // an answer kept back by the hold counts as answered.
    int pendingYoungerThan(std::chrono::milliseconds bound) const;
    int pending() const { return static_cast<int>(state_->pending.size()); }

    // Keeps answers back from now on.
    void hold() { state_->holding = true; }
    // Ends the hold and hands the kept answers to the app, in the order they
    // came. Returns how many.
    int release();
    bool holding() const { return state_->holding; }
    int held() const { return static_cast<int>(state_->held.size()); }

    // Answers from now on wait at the gate.
    void closeGate() { state_->gateClosed = true; }
    // Lets the waiting answers in, in the order they came (into the hold,
    // while there is one); later ones come straight in. Returns how many
    // reached the app.
    int openGate();

  private:
    struct State {
        std::map<rt::HttpRequestId, std::chrono::steady_clock::time_point> pending;
        bool holding = false;
        bool gateClosed = false;
        std::deque<std::pair<rt::HttpRequestId, std::function<void()>>> held;
        std::deque<std::pair<rt::HttpRequestId, std::function<void()>>> atGate;
    };
    rt::HttpClient& inner_;
    std::vector<rt::HttpRequest> requests_;
    size_t taken_ = 0;
    // Shared with the completions, which may run after the recorder is gone.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace common
