/*
 * Drives a touch list with pointer events on the stage and checks when a press counts as a tap, a
 * drag or a fling. The fixture puts ten rows into a content sprite, and each row's click listener
 * appends its index to a shared vector, so the tests can see both where the list scrolled and
 * whether a tap got through. Pointer positions are in stage pixels, and coasting moves only as the
 * tests advance the clock. Other tests cover clipping, adding and removing rows, horizontal and
 * scaled lists, and leaving the stage in the middle of a drag.
 */
#include "runtime/ui/TouchList.h"

#include <gtest/gtest.h>

#include "RuntimeFixture.h"

namespace {

using rt::TouchList;

// A 640x400 list at y = 100 holding ten 100 px rows (1000 px, 600 to scroll).
class KineticList : public rttest::RuntimeFixture {
protected:
    void SetUp() override { build(rt::TouchListOrientation::Vertical); }
    // Replaces the list and content pointers. A test that calls it again must first take the old
    // list off the stage, or both would be there.
    void build(rt::TouchListOrientation o) {
        list = std::make_shared<TouchList>(640, 400, o);
        list->y = 100;
        content = std::make_shared<rt::Sprite>();
        for (int i = 0; i < 10; ++i) content->addChild(row(i, o));
        list->setContent(content);
        stage().addChild(list);
    }
    // Each row is 100 px long on the scroll axis and placed at 100 * i, so rows made with larger
    // indices must be repositioned by the test or by addListItem.
    std::shared_ptr<rt::Sprite> row(int i, rt::TouchListOrientation o = rt::TouchListOrientation::Vertical) {
        auto r = std::make_shared<rt::Sprite>();
        r->name = "row" + std::to_string(i);
        bool v = o == rt::TouchListOrientation::Vertical;
        r->graphics().beginFill(0xEEEEEE);
        r->graphics().drawRect(0, 0, v ? 640 : 100, v ? 100 : 400);
        r->graphics().endFill();
        (v ? r->y : r->x) = i * 100.0;
        r->addEventListener(rt::EventType::CLICK, [this, i](rt::Event&) { clicked.push_back(i); });
        return r;
    }
    std::shared_ptr<TouchList> list;
    std::shared_ptr<rt::Sprite> content;
    std::vector<int> clicked;
};

// A move of up to 40 px is still a tap and leaves the list where it was. Past that, the whole
// distance counts: 41 px scroll by 41, not by the 1 px beyond the limit.
TEST_F(KineticList, AShortMoveIsATapOnTheRowALongOneScrollsWithoutIt) {
    struct Case {
        double move;
        bool tap;
        double scroll;
    };
    const Case cases[] = {
        {-39, true, 0}, {-40, true, 0}, {-41, false, 41}, {39, true, 0},
        {41, false, 0},  // downwards at the top: a drag, clamped at the top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        clicked.clear();
        list->setScrollPosition(0);
        // Row 1 covers y 200 to 300 and each release, from 209 to 291, is still on it. A missing
        // click therefore comes from the drag rule and not from letting go over another row.
        dragY(320, 250, 250 + c.move);  // pressed on row 1
        EXPECT_EQ(clicked, c.tap ? std::vector<int>{1} : std::vector<int>{});
        EXPECT_DOUBLE_EQ(list->scrollPosition(), c.scroll);
        EXPECT_FALSE(list->isDragging());
    }
}

TEST_F(KineticList, TheContentFollowsTheFingerWithinItsBounds) {
    stage().pointerDown(320, 450);
    stage().pointerMove(320, 300);
    EXPECT_TRUE(list->isDragging());
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 150);
    EXPECT_DOUBLE_EQ(content->y, -150);
    // Unclamped this would be 450 + 1000 = 1450; the list stops at 1000 - 400 = 600.
    stage().pointerMove(320, -1000);
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 600);
    stage().pointerUp(320, -1000);
    EXPECT_DOUBLE_EQ(list->maxScroll(), 600);
}

TEST_F(KineticList, AFlingCoastsOnFramesAndStopsInsideTheBounds) {
    stage().pointerDown(320, 450);
    for (int i = 1; i <= 5; ++i) {
        advance(16);
        stage().pointerMove(320, 450 - 20.0 * i);  // 1.25 px per ms upwards
    }
    stage().pointerUp(320, 350);
    // Five moves of 20 px give exactly 100, so the release itself adds no jump; the coasting
    // starts with the next frames.
    double released = list->scrollPosition();
    EXPECT_DOUBLE_EQ(released, 100);
    EXPECT_TRUE(list->isCoasting());
    advance(100);
    double later = list->scrollPosition();
    EXPECT_GT(later, released);
    advance(5000);
    EXPECT_FALSE(list->isCoasting());
    EXPECT_LE(list->scrollPosition(), list->maxScroll());
    EXPECT_GT(list->scrollPosition(), later);
}

TEST_F(KineticList, ATouchThatStopsACoastingListIsNoTap) {
    stage().pointerDown(320, 450);
    for (int i = 1; i <= 5; ++i) {
        advance(16);
        stage().pointerMove(320, 450 - 20.0 * i);
    }
    stage().pointerUp(320, 350);
    advance(50);
    ASSERT_TRUE(list->isCoasting());
    // The press stops the coasting, and the click that would normally follow a still press and
    // release is withheld from the row under the finger.
    tap(320, 250);
    EXPECT_TRUE(clicked.empty());
    EXPECT_FALSE(list->isCoasting());
}

TEST_F(KineticList, RowsOutsideTheWindowAreNotHit) {
    EXPECT_EQ(stage().hitTarget(320, 150)->name, "row0");
    // row4 lies below the window's bottom edge (y 500).
    EXPECT_EQ(stage().hitTarget(320, 550), nullptr);
    list->setScrollPosition(100);
    EXPECT_EQ(stage().hitTarget(320, 150)->name, "row1");
    EXPECT_TRUE(list->clipsChildren());
}

TEST_F(KineticList, ItemsAppendAfterTheLastAndHeightIsRecomputed) {
    auto extra = row(99);
    content->addChild(extra);
    extra->y = 1000;
    EXPECT_DOUBLE_EQ(list->maxScroll(), 600);  // not yet told
    // The scroll range is kept until it is recomputed. The content now ends at 1100, which gives
    // 1100 - 400 = 700.
    list->recomputeHeight();
    EXPECT_DOUBLE_EQ(list->maxScroll(), 700);
    auto appended = row(100);
    // A wrong position on purpose: addListItem has to set y to the end of the content itself, and
    // it updates the range without a separate call.
    appended->y = 0;
    list->addListItem(appended);
    EXPECT_DOUBLE_EQ(appended->y, 1100);
    EXPECT_DOUBLE_EQ(list->maxScroll(), 800);

    // Scrolled to the end first, so that the return to 0 after the rows are removed shows.
    list->setScrollPosition(800);
    list->removeListItems();
    EXPECT_EQ(content->numChildren(), 0);
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 0);
    EXPECT_DOUBLE_EQ(list->maxScroll(), 0);
}

TEST_F(KineticList, LeavingTheStageMidDragReleasesTheStageListeners) {
    stage().pointerDown(320, 450);
    stage().pointerMove(320, 380);
    ASSERT_TRUE(list->isDragging());
    // During a drag the list listens on the stage itself, so these listeners must go when the list
    // does.
    EXPECT_TRUE(stage().hasEventListener(rt::EventType::MOUSE_MOVE));
    stage().removeChild(list);
    EXPECT_FALSE(stage().hasEventListener(rt::EventType::MOUSE_MOVE));
    EXPECT_FALSE(stage().hasEventListener(rt::EventType::MOUSE_UP));
    double at = list->scrollPosition();
    stage().pointerMove(320, 100);
    stage().pointerUp(320, 100);
    EXPECT_DOUBLE_EQ(list->scrollPosition(), at);
    EXPECT_FALSE(list->isDragging());
    // Destroyed while dragging: the stage keeps no dangling listener.
    stage().addChild(list);
    stage().pointerDown(320, 450);
    stage().pointerMove(320, 300);
    list.reset();
    stage().removeChildren();
    // Nothing holds the list any more; these events would reach freed memory if a listener had
    // stayed behind.
    stage().pointerMove(320, 200);
    stage().pointerUp(320, 200);
    EXPECT_FALSE(stage().hasEventListener(rt::EventType::MOUSE_MOVE));
}

TEST_F(KineticList, HorizontalListsScrollAlongX) {
    stage().removeChildren();
    build(rt::TouchListOrientation::Horizontal);
    clicked.clear();
    // Row 1 covers x 100 to 200, so the release at 109 is still on it and only the 41 px move
    // prevents the click.
    stage().pointerDown(150, 300);  // row 1
    stage().pointerMove(109, 300);
    stage().pointerUp(109, 300);
    EXPECT_TRUE(clicked.empty());
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 41);
    EXPECT_DOUBLE_EQ(content->x, -41);
    // A vertical move is no drag for a horizontal list.
    list->setScrollPosition(0);
    dragY(150, 300, 200);
    EXPECT_EQ(clicked, std::vector<int>{1});
}

}  // namespace

namespace {

TEST_F(KineticList, OnAScaledListTheRuleIsInScreenPixelsAndTheContentFollowsTheFinger) {
    list->setScale(2);
    list->y = 0;
    clicked.clear();
    dragY(320, 250, 211);  // 39 screen px
    EXPECT_EQ(clicked, std::vector<int>{1});
    // Measured in the list's own pixels, 41 would be 20.5 and pass as a tap. The vector still
    // holds only the click from the first drag, so this one counted as a drag.
    dragY(320, 250, 209);  // 41 screen px: 20.5 of the list's own
    EXPECT_EQ(clicked, std::vector<int>{1});
    EXPECT_DOUBLE_EQ(list->scrollPosition(), 20.5);
}

}  // namespace
