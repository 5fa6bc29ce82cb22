/*
 * Checks the headless services that stand behind rt::Runtime while a TestServices object lives.
 * The tests reach a service through the Runtime accessors, as app code would, and steer the same
 * service through the TestServices object. Network answers, image loads and positions wait for the
 * clock, so those tests first see nothing, then move time with flush or advance and look again.
 */
#include "platform/headless/TestServices.h"

#include <gtest/gtest.h>

#include "runtime/display/BitmapData.h"
#include "runtime/display/TextFormat.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/ImageLoader.h"

namespace {

TEST(TestServicesTest, InstallsItsServicesAndPutsThePreviousOnesBack) {
    EXPECT_EQ(rt::Runtime::services().clock, nullptr);
    {
        rt::DeviceFacts device;
        device.screenResolutionX = 480;
        device.screenResolutionY = 800;
        headless::TestServices services({.device = device});
        EXPECT_EQ(&rt::Runtime::clock(), &services.clock());
        EXPECT_EQ(&rt::Runtime::stage(), &services.stage());
        EXPECT_EQ(rt::Runtime::stage().stageWidth(), 480);
        EXPECT_EQ(rt::Runtime::device().screenResolutionY, 800);
        EXPECT_EQ(rt::Runtime::clock().wallNowMs(), headless::TestServices::DEFAULT_WALL_START_MS);
        EXPECT_TRUE(rt::Runtime::files().writeStorage("x", "y"));
    }
    // Leaving the scope destroyed the services object, which put the null clock back.
    EXPECT_EQ(rt::Runtime::services().clock, nullptr);
}

TEST(TestServicesTest, WithoutANetworkEveryRequestFailsOnTheClock) {
    headless::TestServices services;
    std::optional<rt::HttpResponse> got;
    rt::Runtime::http().send({.url = "http://127.0.0.1:1/x"},
                             [&](const rt::HttpResponse& r) { got = r; });
    EXPECT_FALSE(got);
    EXPECT_EQ(rt::Runtime::http().inFlight(), 1);
    services.flush();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->error, rt::HttpError::Io);
    EXPECT_EQ(rt::Runtime::http().inFlight(), 0);
}

TEST(TestServicesTest, FixedTextMetrics) {
    headless::TestServices services;
    rt::TextFormat f;
    f.size = 20;
    // Five characters, although the accented letter takes two bytes in UTF-8: 5 * 0.55 * 20 = 55.
    // Bold raises the factor to 0.6 and the width to 60.
    EXPECT_DOUBLE_EQ(rt::Runtime::textMeasure().width("Città", f), 5 * 0.55 * 20);
    f.bold = true;
    EXPECT_DOUBLE_EQ(rt::Runtime::textMeasure().width("Città", f), 5 * 0.6 * 20);
    // A line is 1.2 times the text size, so 24 for size 20.
    EXPECT_DOUBLE_EQ(rt::Runtime::textMeasure().lineHeight(f), 24);
}

TEST(TestServicesTest, ImagesAnswerLaterAndOnlyWithADecoder) {
    headless::TestServices services;
    int answers = 0;
    // Starts as a real bitmap, so the null check below proves that the callback delivered null and
    // did not just leave the variable alone.
    std::shared_ptr<rt::BitmapData> got = std::make_shared<rt::BitmapData>();
    rt::Runtime::images().loadApp("Default@2x.png", [&](std::shared_ptr<rt::BitmapData> b) {
        ++answers;
        got = b;
    });
    EXPECT_EQ(answers, 0);
    services.flush();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(got, nullptr);
    // The decoder serves decodeApp, which answers directly and needs no flush.
    services.images().setDecoder(
        [](const std::string&) { return std::make_shared<rt::BitmapData>(2, 3); });
    EXPECT_EQ(rt::Runtime::images().decodeApp("x.png")->height(), 3);
}

TEST(TestServicesTest, ScriptedPositionsComeAtTheRequestedInterval) {
    headless::TestServices services;
    auto& geo = services.geolocation();
    std::vector<double> seenAt;
    geo.addEventListener(rt::EventType::UPDATE,
                         [&](rt::Event&) { seenAt.push_back(services.clock().now()); });
    geo.setRequestedUpdateInterval(5000);
    geo.script({{44.7, 10.6}, {44.71, 10.61}});
    // This time passes before start and does not count towards the interval: the first position is
    // due at 6000 + 5000 = 11000.
    services.advance(6000);
    EXPECT_TRUE(seenAt.empty());  // not started
    geo.start();
    services.advance(4999);
    EXPECT_TRUE(seenAt.empty());
    services.advance(1);
    EXPECT_EQ(seenAt, std::vector<double>{11000});
    geo.stop();
    // Four more intervals pass and a second position is still scripted, but nothing arrives after
    // stop.
    services.advance(20000);
    EXPECT_EQ(seenAt.size(), 1u);
}

TEST(TestServicesTest, ExtensionsRecordCallsAndRaiseStatus) {
    headless::TestServices services;
    EXPECT_EQ(rt::Runtime::extensions().createExtensionContext("app.tormello.DeviceInfo", ""),
              nullptr);
    services.extensions().makeAvailable("app.tormello.DeviceInfo");
    // Has to be set before the context is created, since it is what gives the new context its
    // prepared results.
    services.extensions().onCreate = [](headless::ExtensionContextFake& c) {
        c.setResult("getVersion", "4.0.4");
    };
    auto ctx = rt::Runtime::extensions().createExtensionContext("app.tormello.DeviceInfo", "");
    ASSERT_NE(ctx, nullptr);
    std::string status;
    ctx->addEventListener(rt::EventType::STATUS,
                          [&](rt::Event& e) { status = static_cast<rt::StatusEvent&>(e).code; });
    EXPECT_EQ(ctx->call("getVersion"), "4.0.4");
    // No result was set for this function, so it answers null, yet the call is still recorded, as
    // callsOf shows below.
    EXPECT_EQ(ctx->call("parse", {false}), nullptr);
    services.extensions().last("app.tormello.DeviceInfo")->emitStatus("PROPERTIES_PARSED");
    EXPECT_EQ(status, "PROPERTIES_PARSED");
    EXPECT_EQ(services.extensions().last("app.tormello.DeviceInfo")->callsOf("parse").size(), 1u);
}

}  // namespace
