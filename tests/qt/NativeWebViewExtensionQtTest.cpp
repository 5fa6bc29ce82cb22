/*
 * Drives the web view extension as the app does, by function name and arguments, against a real Qt
 * web engine. Answers come back two ways: call returns a value directly, while loads and address
 * changes arrive later as status events, which the fixture collects as text. Those events are
 * posted to the clock, so waiting for one means stepping the clock as well as giving the page time
 * to work.
 */
#include "platform/qt/NativeWebViewExtensionQt.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QWebEngineView>

#include "WebPages.h"
#include "platform/qt/ExtensionFactoryQt.h"
#include "platform/qt/StageWidget.h"
#include "runtime/display/BitmapData.h"
#include "runtime/display/Stage.h"
#include "runtime/events/EventTypes.h"
#include "runtime/time/Clock.h"

namespace {

// The red upper and blue lower halves let two pixels tell whether a picture shows the page the
// right way up. pageToken lives only as long as the document, so it shows whether the page was
// replaced.
constexpr const char* MAP_PAGE = R"(<!doctype html><html><head><style>
html,body{margin:0;height:100%}
#top{background:#ff0000;height:50%}#bottom{background:#0000ff;height:50%}
</style></head><body><div id="top"></div><div id="bottom"></div>
<script>var pageToken = 'first';</script></body></html>)";

constexpr const char* VIEW_ID = "app.tormello.UIWebView";

class NativeWebViewExtensionQtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        url = pages.page("mappa.html", MAP_PAGE);
        pages.page("other.html", "<html><body>other</body></html>");
        // A retina phone in a half-size window: a point is two stage pixels,
        // one window pixel.
        factory = std::make_unique<qtfront::ExtensionFactoryQt>(
            clock, qtfront::WebSurfaceQt::Placement{&pages.window, 0.5, 1}, 2,
            [] { return std::string(VIEW_ID); });
        context = factory->createExtensionContext(VIEW_ID, "");
        ASSERT_NE(context, nullptr);
        // The cast relies on the factory making this type for VIEW_ID. The pointer owns nothing
        // and is good only while context holds the object.
        native = static_cast<qtfront::NativeWebViewExtensionQt*>(context.get());
        context->addEventListener(rt::EventType::STATUS, [this](rt::Event& e) {
            auto& s = static_cast<rt::StatusEvent&>(e);
            // The space is added even when the level is empty, which is why the tests look for
            // "FINISH_LOAD " with a space at its end.
            reports.push_back(s.code + " " + s.level);
        });
        context->call("initWebView");
        // The arguments are x, y, width and height.
        context->call("setWebViewViewPort", {0, 38, 160, 200});
    }

    // Status reports come on the clock's next step.
    bool waitForReport(const std::string& report) {
        // Each try steps the clock first, since a posted report reaches the list only then.
        // Reports are never removed, so an earlier one also ends the wait. A test that needs a
        // second one has to count.
        return WebPages::waitUntil([&] {
            clock.runPosted();
            return std::find(reports.begin(), reports.end(), report) != reports.end();
        });
    }
    void loadPage() {
        context->call("loadURL", {url});
        ASSERT_TRUE(waitForReport("FINISH_LOAD "));
        ASSERT_TRUE(waitForReport("RESPONSE_RETURN complete"));
    }
    std::string eval(const std::string& js) {
        // Expects text, which even a failing statement gives. After dispose the answer is null, so
        // that test calls the context directly.
        return context->call("evalJs", {js}).get<std::string>();
    }

    // Members are destroyed in reverse order, so the context and the factory go before the clock
    // and the window they were built on.
    WebPages pages;
    rt::Clock clock;
    std::unique_ptr<qtfront::ExtensionFactoryQt> factory;
    std::shared_ptr<rt::ExtensionContext> context;
    qtfront::NativeWebViewExtensionQt* native = nullptr;
    std::string url;
    std::vector<std::string> reports;
};

TEST_F(NativeWebViewExtensionQtTest, OnlyTheWebViewIdentifierIsPresent) {
    EXPECT_EQ(factory->createExtensionContext("app.tormello.DeviceInfo", ""), nullptr);
    EXPECT_EQ(factory->createExtensionContext("", ""), nullptr);
}

TEST_F(NativeWebViewExtensionQtTest, TheViewPortIsInPoints) {
    // A point is two stage pixels and a stage pixel half a window pixel, so 38 points become 38 *
    // 2 * 0.5 = 38 in the window.
    EXPECT_EQ(native->surface()->view()->geometry(), QRect(0, 38, 160, 200));
    // Setting the view port does not show the view. Only addToSuperView does.
    EXPECT_FALSE(native->surface()->view()->isVisible());
    context->call("addToSuperView");
    EXPECT_TRUE(native->surface()->view()->isVisible());
}

TEST_F(NativeWebViewExtensionQtTest, StatementsAnswerTheirValueAsText) {
    loadPage();
    EXPECT_EQ(eval("1 + 2"), "3");
    EXPECT_EQ(eval("'Via ' + 'Roma'"), "Via Roma");
    // The full digits of the double come through, with no rounding for display.
    EXPECT_EQ(eval("0.1 + 0.2"), "0.30000000000000004");
    EXPECT_EQ(eval("document.title = 'x'; !!mapinstance"), "");  // a failing statement
    // A declaration has no value, and that reads as empty text, just like the failure above.
    EXPECT_EQ(eval("var myLL = 7;"), "");
    EXPECT_EQ(eval("myLL"), "7");  // declared for the statements after it
    EXPECT_EQ(eval("[1, 'a', true]"), "1,a,true");
    EXPECT_EQ(context->call("getLocation").get<std::string>(), url);
}

TEST_F(NativeWebViewExtensionQtTest, As3AddressesAreReportedAndNotFollowed) {
    loadPage();
    // The part after the scheme becomes the level of the report, with each bar percent-encoded as
    // %7C.
    eval("window.location.href = 'as3:layer_clicked_event_12|ROMA|x|1.5|VIA|3'");
    ASSERT_TRUE(waitForReport("JS_TRIGGER_AS3 layer_clicked_event_12%7CROMA%7Cx%7C1.5%7CVIA%7C3"))
        << ::testing::PrintToString(reports);
    EXPECT_EQ(eval("pageToken"), "first");
    // Any other address is announced and followed.
    eval("window.location.href = 'other.html'");
    ASSERT_TRUE(waitForReport("LOCATION_CHANGE " + pages.base() + "other.html"));
    // loadPage already left one finished load in the list, so the wait is for the count to reach
    // two.
    ASSERT_TRUE(WebPages::waitUntil([&] {
        clock.runPosted();
        return std::count(reports.begin(), reports.end(), "FINISH_LOAD ") == 2;
    }));
    EXPECT_EQ(context->call("getLocation").get<std::string>(), pages.base() + "other.html");
    EXPECT_EQ(eval("typeof pageToken"), "undefined");
    // The page event was never a load, not even a failed one.
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "RESPONSE_RETURN error"), 0);
}

TEST_F(NativeWebViewExtensionQtTest, AFailedLoadIsNoFinishedLoad) {
    context->call("loadURL", {"http://127.0.0.1:9/nothing-listens-here"});
    ASSERT_TRUE(waitForReport("RESPONSE_RETURN error"));
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "FINISH_LOAD "), 0);
}

TEST_F(NativeWebViewExtensionQtTest, HidingAndShowingKeepsThePageAndPicturesDrawTheView) {
    loadPage();
    context->call("addToSuperView");
    // A reload would set the token back to 'first', so 'kept' proves that the same document is
    // still there.
    eval("pageToken = 'kept'");
    context->call("removeFromSuperView");
    EXPECT_FALSE(native->surface()->view()->isVisible());
    context->call("addToSuperView");
    EXPECT_EQ(eval("pageToken"), "kept");
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "FINISH_LOAD "), 1);
    // The caller's picture: the view port's size in points.
    rt::BitmapData picture(160, 200);
    ASSERT_TRUE(WebPages::waitUntil([&] {
        native->callWithPicture("drawWebViewToBitmapData", picture);
        return picture.pixel(80, 20) == 0xFFFF0000 && picture.pixel(80, 180) == 0xFF0000FF;
    }));
}

TEST_F(NativeWebViewExtensionQtTest, TheAppsClockWaitsWhileAStatementIsAnswered) {
    loadPage();
    rt::Stage stage(640, 960);
    // The widget is what runs the clock here: the timer fires at the end without the test stepping
    // it.
    qtfront::StageWidget widget(stage, clock, nullptr, 0.5);
    bool fired = false;
    // Due after 30 ms, while the statement below takes 300. If the clock ran during the wait for
    // the answer, app code would run in the middle of the app's own call.
    clock.callLater(30, [&] { fired = true; });
    // The statement keeps the page busy well past the timer's time.
    EXPECT_EQ(eval("var t0 = Date.now(); while (Date.now() - t0 < 300) {} 'done'"), "done");
    EXPECT_FALSE(fired);
    EXPECT_TRUE(WebPages::waitUntil([&] { return fired; }));
}

TEST_F(NativeWebViewExtensionQtTest, DisposedItDoesNothing) {
    loadPage();
    context->dispose();
    // The surface goes with dispose, but the extension object stays alive through context, so
    // native may still be used.
    EXPECT_EQ(native->surface(), nullptr);
    EXPECT_TRUE(context->call("evalJs", {"1"}).is_null());
    context->call("loadURL", {url});
    QCoreApplication::processEvents();
    EXPECT_FALSE(native->report("FINISH_LOAD", "")) << "no one left to speak for";
}

// A report sent for the native side (a script's) comes as the engine's own
// do: after the work running now, on the clock's next step.
TEST_F(NativeWebViewExtensionQtTest, AReportSentForTheNativeSideComesOnTheNextStep) {
    ASSERT_TRUE(native->report("RESPONSE_RETURN", "complete"));
    EXPECT_TRUE(reports.empty());
    clock.runPosted();
    EXPECT_EQ(reports, std::vector<std::string>{"RESPONSE_RETURN complete"});
}

TEST(NativeWebViewTextTest, ValuesReadAsIOSHandsThemOver) {
    using qtfront::NativeWebViewExtensionQt;
    // A missing value and a null both read as empty text, where JavaScript would write undefined
    // and null. The other rows match JavaScript's own text: 1e21 becomes 1e+21, and a list is
    // joined by commas without brackets.
    struct Case {
        QVariant value;
        const char* text;
    } cases[] = {
        {QVariant(), ""},
        {QVariant::fromValue(nullptr), ""},
        {QVariant(true), "true"},
        {QVariant(false), "false"},
        {QVariant(42), "42"},
        {QVariant(-2.5), "-2.5"},
        {QVariant(44.6983), "44.6983"},
        {QVariant(1e21), "1e+21"},
        {QVariant(QString::fromUtf8("Via Caduti è")), "Via Caduti è"},
        {QVariant(QVariantList{1, "a"}), "1,a"},
        {QVariant(QVariantMap{{"a", 1}}), "[object Object]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NativeWebViewExtensionQt::textOf(c.value), c.text) << c.text;
}

}  // namespace
