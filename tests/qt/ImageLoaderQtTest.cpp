/*
 * Checks the Qt image loader on packaged files: decodeApp answers at once, while loadApp hands its
 * bitmap to a callback when the clock next runs.
 */
#include "platform/qt/ImageLoaderQt.h"

#include <gtest/gtest.h>

#include "platform/headless/TestServices.h"
#include "runtime/display/BitmapData.h"

namespace {

TEST(ImageLoaderQtTest, DecodesPackagedPicturesAndRefusesPathsOutside) {
    headless::TestServices services;
    qtfront::ImageLoaderQt loader(services.clock(), services.files());
    auto splash = loader.decodeApp("Default@2x.png");
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->width(), 640);
    EXPECT_EQ(splash->height(), 960);
    // This is refused for leaving the packaged folder. The next two fail for being no picture and
    // for not existing, and the caller sees the same null for all three.
    EXPECT_EQ(loader.decodeApp("../CMakeLists.txt"), nullptr);
    EXPECT_EQ(loader.decodeApp("settings.json"), nullptr);  // not a picture
    EXPECT_EQ(loader.decodeApp("missing.png"), nullptr);
}

TEST(ImageLoaderQtTest, LoadsAnswerOnTheNextClockStep) {
    headless::TestServices services;
    qtfront::ImageLoaderQt loader(services.clock(), services.files());
    int answers = 0;
    std::shared_ptr<rt::BitmapData> got;
    loader.loadApp("Default-568h@2x.png", [&](std::shared_ptr<rt::BitmapData> b) {
        ++answers;
        got = std::move(b);
    });
    EXPECT_EQ(answers, 0);
    services.flush();
    ASSERT_EQ(answers, 1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->height(), 1136);
}

}  // namespace
