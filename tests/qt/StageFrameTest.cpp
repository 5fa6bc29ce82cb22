// The window's frame: only the pixels that differ reach the window, and a
// change nobody can see paints nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPaintEvent>

#include "QtApp.h"
#include "platform/headless/TestServices.h"
#include "platform/qt/FrameDifference.h"
#include "platform/qt/StageWidget.h"
#include "platform/qt/WindowGrab.h"
#include "runtime/display/Sprite.h"
#include "runtime/time/Clock.h"

namespace {

QImage picture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

TEST(FrameDifferenceTest, TheAreaThatDiffersAndNoMore) {
    struct Case {
        const char* what;
        std::vector<QPoint> changed;
        QRegion expected;
    };
    const std::vector<Case> cases = {
        {"nothing changed", {}, QRegion()},
        {"the first pixel", {{0, 0}}, QRegion(0, 0, 1, 1)},
        {"the last pixel", {{99, 79}}, QRegion(99, 79, 1, 1)},
        {"a corner of each side of one row", {{0, 5}, {99, 5}}, QRegion(0, 5, 100, 1)},
        {"two pixels in one band", {{10, 3}, {40, 9}}, QRegion(10, 3, 31, 7)},
        // Far apart, they stay two small areas rather than one box with
        // the window's middle in it.
        {"two pixels far apart", {{10, 3}, {40, 70}}, QRegion(10, 3, 1, 1) + QRegion(40, 70, 1, 1)},
    };
    for (const Case& c : cases) {
        const QImage before = picture(100, 80);
        QImage after = before.copy();
        for (const QPoint& p : c.changed) after.setPixel(p, qRgb(0, 0, 0));
        EXPECT_EQ(qtfront::frameDifference(before, after), c.expected) << c.what;
    }
}

TEST(FrameDifferenceTest, APictureOfAnotherSizeDiffersEverywhere) {
    EXPECT_EQ(qtfront::frameDifference(QImage(), picture(30, 20)), QRegion(0, 0, 30, 20));
    EXPECT_EQ(qtfront::frameDifference(picture(30, 21), picture(30, 20)), QRegion(0, 0, 30, 20));
    EXPECT_TRUE(qtfront::frameDifference(picture(30, 20), QImage()).isEmpty());
}

// Counts the window's paints and keeps the area of the last one.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    QRegion last;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
            last = static_cast<QPaintEvent*>(e)->region();
        }
        return false;
    }
};

class StageFrameTest : public ::testing::Test {
  protected:
    void SetUp() override { qtApp(); }

    std::shared_ptr<rt::Sprite> box(double x, double y, double w, double h, std::uint32_t rgb) {
        auto s = std::make_shared<rt::Sprite>();
        s->graphics().beginFill(rgb);
        s->graphics().drawRect(x, y, w, h);
        s->graphics().endFill();
        services.stage().addChild(s);
        return s;
    }

    // Runs a change as the app's own timer would, in one of the window's
    // ticks, and lets the window paint what it asked for.
    void inATick(const std::function<void()>& change) {
        bool ran = false;
        services.clock().callLater(0, [&] {
            change();
            ran = true;
        });
        for (int i = 0; i < 1000 && !ran; ++i) QCoreApplication::processEvents();
        ASSERT_TRUE(ran);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    // A shown window that has painted its first frame.
    void showAndSettle(qtfront::StageWidget& widget) {
        widget.installEventFilter(&counter);
        widget.show();
        for (int i = 0; i < 1000 && counter.paints == 0; ++i) QCoreApplication::processEvents();
        ASSERT_GT(counter.paints, 0);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        counter.paints = 0;
    }

    headless::TestServices services;
    PaintCounter counter;
};

TEST_F(StageFrameTest, AChangeUnderAnOpaqueCoverPaintsNothing) {
    auto below = box(100, 100, 50, 50, 0xFF0000);
    box(0, 0, 640, 960, 0x102040);
    qtfront::StageWidget widget(services.stage(), services.clock(), nullptr, 0.5);
    showAndSettle(widget);
    inATick([&] { below->x = 300; });
    EXPECT_EQ(counter.paints, 0);
}

TEST_F(StageFrameTest, AChangePaintsOnlyItsOwnArea) {
    auto moving = box(100, 100, 40, 20, 0xFF0000);
    qtfront::StageWidget widget(services.stage(), services.clock(), nullptr, 0.5);
    showAndSettle(widget);
    inATick([&] { moving->x = 20; });
    ASSERT_EQ(counter.paints, 1);
    // Stage pixels 100-160 across (the old place and the new), 100-120
    // down: half that in the window.
    EXPECT_EQ(counter.last, QRegion(50, 50, 30, 10));
    const QImage shown = widget.grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(75, 55)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(55, 55)), QColor(Qt::white));
}

// Set straight on the object, with no tick: the window's next paint (here
// a picture of it) still shows the stage as it is.
TEST_F(StageFrameTest, APaintAfterAChangeOutsideATickShowsIt) {
    auto moving = box(100, 100, 40, 20, 0xFF0000);
    qtfront::StageWidget widget(services.stage(), services.clock(), nullptr, 0.5);
    showAndSettle(widget);
    moving->x = 300;
    const QImage shown = widget.grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(205, 55)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(55, 55)), QColor(Qt::white));
}

// A picture at the stage's size of a window drawn at half of it is drawn
// afresh at the stage's size: a line one stage pixel wide stays one pixel.
TEST_F(StageFrameTest, APictureAtTheStageSizeIsDrawnAtThatSize) {
    box(101, 0, 1, 960, 0x000000);
    qtfront::StageWidget widget(services.stage(), services.clock(), nullptr, 0.5);
    showAndSettle(widget);
    const QImage shot = qtfront::grabAtStageSize(widget, 640, 960);
    ASSERT_EQ(shot.size(), QSize(640, 960));
    EXPECT_EQ(QColor(shot.pixel(101, 500)), QColor(Qt::black));
    EXPECT_EQ(QColor(shot.pixel(100, 500)), QColor(Qt::white));
    EXPECT_EQ(QColor(shot.pixel(102, 500)), QColor(Qt::white));
}

}  // namespace
