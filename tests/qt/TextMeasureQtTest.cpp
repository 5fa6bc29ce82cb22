/*
 * Checks text metrics against ranges instead of exact numbers, because installed fonts differ
 * between machines. Width must grow with length and size, and the ascent must stay below the line
 * height.
 */
#include "platform/qt/TextMeasureQt.h"

#include <gtest/gtest.h>

#include "QtApp.h"
#include "runtime/display/TextFormat.h"

namespace {

TEST(TextMeasureQtTest, MetricsAreSane) {
    qtApp();
    qtfront::TextMeasureQt m;
    rt::TextFormat f;
    f.size = 24;
    EXPECT_EQ(m.width("", f), 0);
    double one = m.width("Via Roma", f);
    // Eight characters at size 24, averaging between 0.3 and 0.9 of the size: 57.6 to 172.8.
    EXPECT_GT(one, 8 * 24 * 0.3);
    EXPECT_LT(one, 8 * 24 * 0.9);
    EXPECT_NEAR(m.width("Via RomaVia Roma", f), 2 * one, 1.0);
    rt::TextFormat big = f;
    big.size = 48;
    EXPECT_NEAR(m.width("Via Roma", big), 2 * one, one * 0.1);
    rt::TextFormat bold = f;
    bold.bold = true;
    EXPECT_GE(m.width("Via Roma", bold), one);
    EXPECT_GE(m.lineHeight(f), 24);
    EXPECT_LT(m.lineHeight(f), 24 * 1.6);
    EXPECT_GT(m.ascent(f), 24 * 0.6);
    EXPECT_LT(m.ascent(f), m.lineHeight(f));
}

}  // namespace
