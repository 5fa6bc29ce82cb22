/*
 * Checks the web view that stands in for a browser: which events a navigation raises, where the
 * view then says it is, and how the attached view is found. The two ways to move differ: loadURL
 * is the app's own load and raises no location events, while navigate plays a move made by the
 * page, which a listener can refuse.
 */
#include "platform/headless/WebViewFake.h"

#include <gtest/gtest.h>

#include "platform/headless/TestServices.h"
#include "runtime/events/EventTypes.h"

namespace {

struct Seen {
    std::vector<std::string> events;
};

// Logs the events in the order they arrive. With cancelEvents it also refuses each address that
// contains _event_. The listeners hold seen by reference, so it must outlive whatever the view
// still raises.
void spy(headless::WebViewFake& v, Seen& seen, bool cancelEvents) {
    v.addEventListener(rt::EventType::LOCATION_CHANGING, [&seen, cancelEvents](rt::Event& e) {
        auto& c = static_cast<rt::LocationChangeEvent&>(e);
        seen.events.push_back("changing " + c.location);
        if (cancelEvents && c.location.find("_event_") != std::string::npos) e.preventDefault();
    });
    v.addEventListener(rt::EventType::LOCATION_CHANGE, [&seen](rt::Event& e) {
        seen.events.push_back("change " + static_cast<rt::LocationChangeEvent&>(e).location);
    });
    v.addEventListener(rt::EventType::COMPLETE,
                       [&seen](rt::Event&) { seen.events.push_back("complete"); });
}

TEST(WebViewFakeTest, ACancelledNavigationStaysWhereItWas) {
    headless::WebViewFake view;
    Seen seen;
    spy(view, seen, true);
    view.loadURL("http://h/app-services/mappa-11.php");
    // A refused move answers false and logs only the changing event, with no change after it.
    EXPECT_FALSE(view.navigate("http://h/app-services/map_ready_event_"));
    EXPECT_EQ(view.location(), "http://h/app-services/mappa-11.php");
    EXPECT_TRUE(view.navigate("http://h/app-services/mappa.html"));
    EXPECT_EQ(view.location(), "http://h/app-services/mappa.html");
    EXPECT_EQ(seen.events,
              (std::vector<std::string>{"changing http://h/app-services/map_ready_event_",
                                        "changing http://h/app-services/mappa.html",
                                        "change http://h/app-services/mappa.html"}));
}

TEST(WebViewFakeTest, StatementsDoNotMoveThePageAndPagesCompleteOnTheClock) {
    headless::TestServices services;
    auto view =
        std::static_pointer_cast<headless::WebViewFake>(services.webViews().createWebView());
    // Completion is posted to this clock. The test above sets none and sees no complete event.
    view->autoCompleteClock = &services.clock();
    Seen seen;
    spy(*view, seen, false);
    view->loadURL("http://h/page");
    // An address of this kind is a statement: both the view and its factory record it, and it
    // brings no second complete event.
    view->loadURL("javascript:map.setZoom(12)");
    EXPECT_EQ(view->location(), "http://h/page");
    EXPECT_TRUE(seen.events.empty());  // never inline
    services.advance(0);
    EXPECT_EQ(seen.events, std::vector<std::string>{"complete"});
    EXPECT_EQ(view->statements(), std::vector<std::string>{"javascript:map.setZoom(12)"});
    EXPECT_EQ(services.webViews().takeStatements(),
              std::vector<std::string>{"javascript:map.setZoom(12)"});
    EXPECT_TRUE(services.webViews().takeStatements().empty());
}

TEST(WebViewFakeTest, TheRegistryFindsTheAttachedLiveView) {
    headless::TestServices services;
    EXPECT_EQ(headless::WebViewFake::attached(), nullptr);
    auto first = std::make_shared<headless::WebViewFake>();
    auto second = std::make_shared<headless::WebViewFake>();
    first->setStage(&services.stage());
    EXPECT_EQ(headless::WebViewFake::attached(), first.get());
    second->setStage(&services.stage());
    EXPECT_EQ(headless::WebViewFake::attached(), second.get());
    second->dispose();
    // With two views attached the later one is found. Once it is disposed the search falls back to
    // the earlier one.
    EXPECT_EQ(headless::WebViewFake::attached(), first.get());
    first.reset();
    EXPECT_EQ(headless::WebViewFake::attached(), nullptr);
    // The disposed view still has an owner here, so it counts as live although it is no longer
    // attached.
    EXPECT_EQ(headless::WebViewFake::live().size(), 1u);
}

TEST(WebViewFakeTest, SnapshotsFillTheViewPortsSize) {
    headless::WebViewFake view;
    // The values are x, y, width and height. Only the last two shape the picture, and the offset
    // of 100 adds nothing to it.
    view.setViewPort({0, 100, 320, 200});
    rt::BitmapData picture;
    view.drawViewPortToBitmapData(picture);
    EXPECT_EQ(picture.width(), 320);
    EXPECT_EQ(picture.height(), 200);
    EXPECT_EQ(picture.pixel(10, 10), view.pictureArgb);
}

}  // namespace
