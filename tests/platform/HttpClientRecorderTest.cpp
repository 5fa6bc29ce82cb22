/*
 * Checks that a recording HTTP client, wrapped round another client, keeps the requests it was
 * given and knows which of them have no answer yet. One test puts it over a client whose failures
 * come when the clock runs, the other over a client that answers inside send.
 */
#include "platform/common/HttpClientRecorder.h"

#include <gtest/gtest.h>

#include "platform/headless/HttpClientFailing.h"
#include "runtime/time/Clock.h"

namespace {

// Breaks the contract: answers before send returns.
class InlineClient : public rt::HttpClient {
  public:
    rt::HttpRequestId send(rt::HttpRequest, rt::HttpCompletion done) override {
        done(rt::HttpResponse{});
        // The callback has already run by the time the id exists, so the caller hears the answer
        // before it knows which request it belongs to.
        return ++next_;
    }
    void cancel(rt::HttpRequestId) override {}
    int inFlight() const override { return 0; }
    rt::HttpRequestId next_ = 0;
};

TEST(HttpClientRecorderTest, KnowsWhatIsStillOut) {
    rt::Clock clock;
    headless::HttpClientFailing failing(clock);
    common::HttpClientRecorder recorder(failing);
    int answers = 0;
    recorder.send({.url = "http://127.0.0.1:1/a"}, [&](const rt::HttpResponse&) { ++answers; });
    auto cancelled =
        recorder.send({.url = "http://127.0.0.1:1/b"}, [&](const rt::HttpResponse&) { ++answers; });
    EXPECT_EQ(recorder.pending(), 2);
    EXPECT_EQ(recorder.pendingYoungerThan(std::chrono::hours(1)), 2);
    // No request is younger than zero milliseconds, so this limit counts none even straight after
    // sending.
    EXPECT_EQ(recorder.pendingYoungerThan(std::chrono::milliseconds(0)), 0);
    recorder.cancel(cancelled);
    clock.runPosted();
    // The cancelled request leaves the pending count without its callback running.
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(recorder.pending(), 0);
    auto taken = recorder.takeRequests();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[1].url, "http://127.0.0.1:1/b");
    EXPECT_TRUE(recorder.takeRequests().empty());
}

TEST(HttpClientRecorderTest, AnInlineAnswerLeavesNothingOut) {
    InlineClient inner;
    common::HttpClientRecorder recorder(inner);
    int answers = 0;
    recorder.send({.url = "http://127.0.0.1:1/a"}, [&](const rt::HttpResponse&) { ++answers; });
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(recorder.pending(), 0);
}

}  // namespace
