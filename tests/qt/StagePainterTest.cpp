/*
 * Builds small display trees on a headless stage, renders them to a QImage and probes pixels just
 * inside and just outside the edges each shape should have. Shapes are placed on the stage's white
 * ground, so a white probe means that nothing was painted there. The later tests lay a web overlay
 * over the stage, make a screenshot fail, and convert between QImage and the runtime's bitmaps
 * without rendering a stage.
 */
#include "platform/qt/StagePainter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "QtApp.h"
#include "platform/headless/TestServices.h"
#include "platform/qt/ScreenshotRendererQt.h"
#include "runtime/display/Bitmap.h"
#include "runtime/display/Sprite.h"
#include "runtime/display/Stage.h"
#include "runtime/display/TextField.h"

namespace {

// A container that paints nothing itself. It reports a settable rectangle as its bounds and asks
// for clipping, so a test decides exactly where children are cut.
class ClipWindow : public rt::Sprite {
  public:
    rt::Rect window;
    rt::Rect localBounds() const override { return window; }
    bool clipsChildren() const override { return true; }
};

std::shared_ptr<rt::Sprite> box(double x, double y, double w, double h, std::uint32_t rgb) {
    auto s = std::make_shared<rt::Sprite>();
    s->graphics().beginFill(rgb);
    s->graphics().drawRect(x, y, w, h);
    s->graphics().endFill();
    return s;
}

class StagePainterTest : public ::testing::Test {
  protected:
    // Runs after the services member is built and before any rendering, since painting text needs
    // the application object.
    void SetUp() override { qtApp(); }
    QImage render() { return qtfront::ScreenshotRendererQt::render(services.stage()); }
    static QRgb at(const QImage& img, int x, int y) { return img.pixel(x, y); }
    headless::TestServices services;
};

TEST_F(StagePainterTest, ARedRectLandsWhereItsParentsPutIt) {
    auto parent = std::make_shared<rt::Sprite>();
    parent->x = 100;
    parent->y = 50;
    auto red = box(10, 20, 30, 40, 0xFF0000);
    // The offsets of parent, child and drawn rectangle add up: the left edge is 100 + 5 + 10 =
    // 115, the top edge 50 + 0 + 20 = 70.
    red->x = 5;
    parent->addChild(red);
    services.stage().addChild(parent);
    QImage img = render();
    ASSERT_EQ(img.width(), 640);
    ASSERT_EQ(img.height(), 960);
    // Covers x 115..145, y 70..110.
    EXPECT_EQ(at(img, 116, 71), qRgb(255, 0, 0));
    EXPECT_EQ(at(img, 144, 109), qRgb(255, 0, 0));
    EXPECT_EQ(at(img, 113, 80), qRgb(255, 255, 255));
    EXPECT_EQ(at(img, 130, 112), qRgb(255, 255, 255));
    EXPECT_EQ(at(img, 146, 80), qRgb(255, 255, 255));
}

TEST_F(StagePainterTest, ScaleAlphaAndVisibilityApply) {
    auto scaled = box(0, 0, 10, 10, 0x0000FF);
    // The 10x10 square becomes 40x20. The probe at (38, 18) is inside only if both factors apply,
    // while (42, 10) and (10, 22) lie just past the right and bottom edges.
    scaled->scaleX = 4;
    scaled->scaleY = 2;
    services.stage().addChild(scaled);
    auto faded = box(0, 0, 20, 20, 0x000000);
    faded->x = 300;
    faded->alpha = 0.5;
    services.stage().addChild(faded);
    auto hidden = box(0, 0, 20, 20, 0x00FF00);
    hidden->x = 400;
    hidden->visible = false;
    services.stage().addChild(hidden);
    QImage img = render();
    EXPECT_EQ(at(img, 38, 18), qRgb(0, 0, 255));
    EXPECT_EQ(at(img, 42, 10), qRgb(255, 255, 255));
    EXPECT_EQ(at(img, 10, 22), qRgb(255, 255, 255));
    // Black at half alpha over white gives 255 * 0.5 = 127.5; the tolerance of 2 leaves room for
    // rounding.
    EXPECT_NEAR(qRed(at(img, 310, 10)), 128, 2);
    EXPECT_EQ(at(img, 410, 10), qRgb(255, 255, 255));
}

TEST_F(StagePainterTest, ClippingContainersCutTheirChildren) {
    auto clip = std::make_shared<ClipWindow>();
    // The window is in the container's own coordinates, so it covers 200..300 on the stage in both
    // directions. The child would reach from 250 to 450; only 250..300 may remain.
    clip->window = {0, 0, 100, 100};
    clip->x = 200;
    clip->y = 200;
    clip->addChild(box(50, 50, 200, 200, 0xFF0000));
    services.stage().addChild(clip);
    QImage img = render();
    EXPECT_EQ(at(img, 290, 290), qRgb(255, 0, 0));
    EXPECT_EQ(at(img, 310, 310), qRgb(255, 255, 255));
    EXPECT_EQ(at(img, 290, 320), qRgb(255, 255, 255));
}

TEST_F(StagePainterTest, BitmapsAreDrawnAtTheirPlace) {
    // Opaque green in ARGB order. Placed at (20, 30), the 8x8 bitmap covers x 20..28 and y 30..38,
    // so (27, 37) is its last pixel and (29, 31) is past it.
    auto pixels = std::make_shared<rt::BitmapData>(8, 8, 0xFF00FF00);
    auto bm = std::make_shared<rt::Bitmap>(pixels, true);
    bm->x = 20;
    bm->y = 30;
    services.stage().addChild(bm);
    QImage img = render();
    EXPECT_EQ(at(img, 21, 31), qRgb(0, 255, 0));
    EXPECT_EQ(at(img, 27, 37), qRgb(0, 255, 0));
    EXPECT_EQ(at(img, 29, 31), qRgb(255, 255, 255));
}

TEST_F(StagePainterTest, TextIsPaintedInsideItsBoxInItsColour) {
    auto tf = std::make_shared<rt::TextField>();
    rt::TextFormat f;
    f.size = 30;
    f.color = 0xCC0000;
    tf->setDefaultTextFormat(f);
    tf->setText("MMMM");
    tf->x = 50;
    tf->y = 100;
    tf->setBoxSize(60, 40);  // narrower than the text: the rest is cut
    services.stage().addChild(tf);
    QImage img = render();
    int reddish = 0, outside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            QRgb p = img.pixel(x, y);
            // Everything that is not pure white counts as painted, so even a faint antialiased
            // fringe outside the box fails the test.
            if (p == qRgb(255, 255, 255)) continue;
            bool inBox = x >= 50 && x < 110 && y >= 100 && y < 140;
            // The margin of 60 accepts blended glyph edges too: half-covered 0xCC0000 on white is
            // about (230, 128, 128), a difference of 102.
            if (!inBox)
                ++outside;
            else if (qRed(p) > qGreen(p) + 60)
                ++reddish;
        }
    // Without this lower bound a field that painted nothing would pass, since it also leaves
    // nothing outside.
    EXPECT_GT(reddish, 50);
    EXPECT_EQ(outside, 0);
}

TEST_F(StagePainterTest, AWebViewIsDrawnAboveEverythingAndFailuresAreReported) {
    services.stage().addChild(box(0, 0, 640, 960, 0xFF0000));
    // The overlay starts at y = 100 and is 500 high, so it ends at 600. The probes at 95 and 605
    // show that the red box keeps its pixels on both sides.
    std::vector<common::ScreenOverlay> overlays = {{{0, 100, 640, 500}, 0xFF102030, ""}};
    QImage img = qtfront::ScreenshotRendererQt::render(services.stage(), overlays);
    EXPECT_EQ(at(img, 5, 105), qRgb(0x10, 0x20, 0x30));
    EXPECT_EQ(at(img, 5, 95), qRgb(255, 0, 0));
    EXPECT_EQ(at(img, 5, 605), qRgb(255, 0, 0));

    qtfront::ScreenshotRendererQt renderer;
    std::string error;
    // No directory can be created under /proc, so this write fails whatever rights the user
    // running the tests has.
    EXPECT_FALSE(renderer.writePng(services.stage(), {}, "/proc/no-such-dir/shot.png", error));
    EXPECT_NE(error.find("/proc/no-such-dir/shot.png"), std::string::npos);
}

TEST_F(StagePainterTest, BitmapConversionKeepsPixels) {
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(qRgb(10, 20, 30));
    img.setPixel(2, 1, qRgb(200, 100, 50));
    auto bm = qtfront::StagePainter::bitmapOf(img);
    ASSERT_NE(bm, nullptr);
    EXPECT_EQ(bm->width(), 3);
    // 200, 100 and 50 are C8, 64 and 32 in hex, behind a full alpha byte.
    EXPECT_EQ(bm->pixel(2, 1), 0xFFC86432u);
    EXPECT_EQ(qtfront::StagePainter::imageOf(*bm).pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(qtfront::StagePainter::bitmapOf(QImage()), nullptr);
}

// Every format a picture may load in ends premultiplied in the bitmap: the
// opaque ones byte for byte, the translucent ones multiplied out.
TEST_F(StagePainterTest, BitmapsArePremultipliedWhateverTheFormat) {
    // Alpha 128 roughly halves each channel: premultiplied, (200, 100, 50) becomes (100, 50, 25).
    const QRgb translucent = qRgba(200, 100, 50, 128);
    struct Case {
        QImage::Format format;
        QRgb given;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {QImage::Format_RGB32, qRgb(200, 100, 50), 0xFFC86432u},
        {QImage::Format_RGB888, qRgb(200, 100, 50), 0xFFC86432u},
        {QImage::Format_ARGB32, translucent, qPremultiply(translucent)},
        {QImage::Format_RGBA8888, translucent, qPremultiply(translucent)},
        {QImage::Format_ARGB32_Premultiplied, translucent, qPremultiply(translucent)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        QImage img(4, 3, c.format);
        img.fill(Qt::transparent);
        // setPixel stores the value unchanged in a premultiplied image, so it has to be multiplied
        // out first; for the other translucent formats the plain colour goes in.
        img.setPixel(
            3, 2,
            c.format == QImage::Format_ARGB32_Premultiplied ? qPremultiply(c.given) : c.given);
        auto bm = qtfront::StagePainter::bitmapOf(img);
        ASSERT_NE(bm, nullptr);
        ASSERT_EQ(bm->height(), 3);
        EXPECT_EQ(bm->pixel(3, 2), c.expected);
    }
}

}  // namespace
