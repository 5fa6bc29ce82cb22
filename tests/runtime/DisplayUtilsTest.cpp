/*
 * Checks how a picture is scaled evenly and centred in a rectangle. Cover takes the larger of the
 * two scale factors and may overhang the area, while Contain takes the smaller and leaves a
 * margin.
 */
#include "runtime/display/DisplayUtils.h"

#include <gtest/gtest.h>

#include "runtime/display/Sprite.h"

namespace {

TEST(DisplayUtils, FitsUniformlyAndCentres) {
    struct Case {
        rt::FitMode mode;
        rt::Rect area;
        double scale, x, y;
    };
    // A 640x960 picture whose artwork starts at (10, 20).
    const Case cases[] = {
        // 640x500 area under a 100 px bar: cover scales by width, crops height.
        {rt::FitMode::Cover, {0, 100, 640, 500}, 1, -10, 100 + (500 - 960) / 2.0 - 20},
        {rt::FitMode::Cover, {0, 0, 1280, 960}, 2, -20, (960 - 1920) / 2.0 - 40},
        {rt::FitMode::Contain, {0, 0, 1280, 960}, 1, 320 - 10, -20},
        {rt::FitMode::Contain, {0, 0, 320, 960}, 0.5, -5, 240 - 10},
    };
    for (const Case& c : cases) {
        rt::Sprite pic;
        pic.graphics().beginFill(0);
        pic.graphics().drawRect(10, 20, 640, 960);
        // The artwork's own offset is scaled too and has to be taken off the position: at scale 2
        // an artwork starting at x 10 begins at 20, so the sprite sits at -20.
        rt::DisplayUtils::fitIntoRect(pic, c.area, c.mode);
        EXPECT_DOUBLE_EQ(pic.scaleX, c.scale);
        EXPECT_DOUBLE_EQ(pic.scaleY, c.scale);
        EXPECT_DOUBLE_EQ(pic.x, c.x);
        EXPECT_DOUBLE_EQ(pic.y, c.y);
    }
    rt::Sprite empty;
    // With no artwork there is no size to divide by, so the scale is left alone.
    rt::DisplayUtils::fitIntoRect(empty, {0, 0, 100, 100});
    EXPECT_DOUBLE_EQ(empty.scaleX, 1);
}

}  // namespace
