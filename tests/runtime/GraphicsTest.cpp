/*
 * Checks the recorder of drawing calls: the bounds of what was drawn, which points hit it, and the
 * commands it keeps. Shapes take the fill and line style set before them, and ending a fill
 * finishes an open path.
 */
#include "runtime/display/Graphics.h"

#include <gtest/gtest.h>

namespace {

using rt::Graphics;

TEST(Graphics, BoundsCoverEveryShape) {
    Graphics g;
    g.beginFill(0xFF0000);
    g.drawRect(10, 10, 20, 20);
    g.drawCircle(100, 50, 10);
    g.endFill();
    g.lineStyle(2, 0x000000);
    g.moveTo(-5, 0);
    g.lineTo(0, 70);
    // The rectangle spans 10 to 30, the circle 90 to 110 by 40 to 60, and the line -5 to 0 by 0 to
    // 70. The line's thickness of 2 is not added, so the left edge is exactly -5.
    rt::Rect b = g.bounds();
    EXPECT_DOUBLE_EQ(b.x, -5);
    EXPECT_DOUBLE_EQ(b.y, 0);
    EXPECT_DOUBLE_EQ(b.right(), 110);
    EXPECT_DOUBLE_EQ(b.bottom(), 70);
    g.clear();
    EXPECT_TRUE(g.empty());
    EXPECT_TRUE(g.bounds().isEmpty());
}

TEST(Graphics, OnlyFilledShapesAreHitAndEllipsesByTheirOutline) {
    Graphics g;
    g.lineStyle(1, 0);
    g.drawRect(0, 0, 50, 50);  // an outline only
    g.beginFill(0x00FF00);
    g.drawEllipse(100, 0, 40, 40);
    g.endFill();
    struct Case {
        double x, y;
        bool hit;
    };
    // The ellipse is centred on (120, 20) with radius 20. The corner point is 18 away on both
    // axes, about 25 in all, so it misses although it lies inside the box.
    const Case cases[] = {
        {25, 25, false},  // inside the outline-only rectangle
        {120, 20, true},  // the ellipse's centre
        {102, 2, false},  // the ellipse's box corner
        {139, 20, true},  // near its right edge
        {141, 20, false},
    };
    for (const Case& c : cases) EXPECT_EQ(g.hitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST(Graphics, AFilledPathIsClosedAndRecordedWithItsStyle) {
    Graphics g;
    g.beginFill(0x123456, 0.5);
    g.moveTo(0, 0);
    g.lineTo(30, 0);
    g.lineTo(15, 20);
    g.endFill();
    ASSERT_EQ(g.commands().size(), 1u);
    const auto& c = g.commands()[0];
    EXPECT_TRUE(c.filled);
    EXPECT_EQ(c.fill.rgb, 0x123456u);
    EXPECT_DOUBLE_EQ(c.fill.alpha, 0.5);
    const auto& path = std::get<Graphics::PathShape>(c.shape);
    EXPECT_TRUE(path.closed);
    // The start point is not repeated: closing is recorded as a flag, and the three corners make a
    // single command.
    EXPECT_EQ(path.points.size(), 3u);
    EXPECT_TRUE(g.hitTest(15, 10));
}

}  // namespace
