// Listener tokens and what listeners may do to the dispatcher while an
// event is being delivered.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/events/EventDispatcher.h"

namespace {

TEST(EventDispatcher, TokensRemoveExactlyTheirListener) {
    rt::EventDispatcher d;
    std::vector<std::string> log;
    auto a = d.addEventListener("ping", [&](rt::Event&) { log.push_back("a"); });
    d.addEventListener("ping", [&](rt::Event&) { log.push_back("b"); });
    d.addEventListener("pong", [&](rt::Event&) { log.push_back("pong"); });
    d.dispatchEvent("ping");
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(d.removeEventListener(a));
    EXPECT_FALSE(d.removeEventListener(a)) << "a token works once";
    log.clear();
    d.dispatchEvent("ping");
    EXPECT_EQ(log, std::vector<std::string>{"b"});
    // Removes all listeners of one type at once, without tokens; other types keep theirs.
    d.removeEventListeners("ping");
    EXPECT_FALSE(d.hasEventListener("ping"));
    EXPECT_TRUE(d.hasEventListener("pong"));
}

TEST(EventDispatcher, TokensOfOneDispatcherDoNotRemoveAnothersListeners) {
    rt::EventDispatcher one, two;
    int heard = 0;
    auto token = one.addEventListener("ping", [&](rt::Event&) {});
    two.addEventListener("ping", [&](rt::Event&) { ++heard; });
    EXPECT_FALSE(two.removeEventListener(token + 1000));
    // This token is valid in the other dispatcher, and both dispatchers hold a listener. It must
    // still be refused here, so tokens cannot simply count from the same start in each dispatcher.
    EXPECT_FALSE(two.removeEventListener(token));
    two.dispatchEvent("ping");
    EXPECT_EQ(heard, 1);
}

TEST(EventDispatcher, TargetsAndPreventedDefault) {
    rt::EventDispatcher d;
    d.addEventListener("go", [&](rt::Event& e) {
        EXPECT_EQ(e.target, &d);
        EXPECT_EQ(e.currentTarget, &d);
        e.preventDefault();
    });
    // The third argument makes the event cancelable. dispatchEvent returns false only when a
    // listener prevented such an event.
    rt::Event cancelable("go", false, true);
    EXPECT_FALSE(d.dispatchEvent(cancelable));
    rt::Event plain("go");
    EXPECT_TRUE(d.dispatchEvent(plain)) << "only a cancelable event can be prevented";
}

TEST(EventDispatcher, ChangesDuringDeliveryTakeEffectAsExpected) {
    rt::EventDispatcher d;
    std::vector<std::string> log;
    // Read by the first listener when it runs, by which time the registration below has filled it
    // in.
    rt::ListenerId second = 0;
    d.addEventListener("ping", [&](rt::Event&) {
        log.push_back("first");
        d.removeEventListener(second);
        // Added during delivery: heard from the next event on.
        d.addEventListener("ping", [&](rt::Event&) { log.push_back("late"); });
    });
    second = d.addEventListener("ping", [&](rt::Event&) { log.push_back("second"); });
    d.addEventListener("ping", [&](rt::Event&) { log.push_back("third"); });
    // The removed listener is skipped although delivery had begun, the third is still reached
    // although the list changed before it, and the one just added waits for the next event.
    d.dispatchEvent("ping");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
}

TEST(EventDispatcher, AListenerMayDropTheLastReferenceToItsDispatcher) {
    auto d = std::make_shared<rt::EventDispatcher>();
    std::vector<std::string> log;
    d->addEventListener("done", [&](rt::Event&) {
        log.push_back("first");
        d.reset();
    });
    d->addEventListener("done", [&](rt::Event&) { log.push_back("after"); });
    rt::EventDispatcher* raw = d.get();
    // Called through the plain pointer because the listener empties d while this call is still
    // running. Delivery has to end there without relying on the dispatcher any more, so the second
    // listener is not called.
    raw->dispatchEvent("done");
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    EXPECT_FALSE(d);
}

TEST(EventDispatcher, AListenerMayRemoveItselfAndRunsOnce) {
    rt::EventDispatcher d;
    int runs = 0;
    rt::ListenerId self = 0;
    // The token is assigned only after this registration returns, which is early enough since the
    // listener first runs on dispatch. Removing itself must not disturb the delivery that is
    // calling it.
    self = d.addEventListener("once", [&](rt::Event&) {
        ++runs;
        d.removeEventListener(self);
    });
    d.dispatchEvent("once");
    d.dispatchEvent("once");
    EXPECT_EQ(runs, 1);
}

}  // namespace
