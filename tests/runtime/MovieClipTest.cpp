#include "runtime/display/MovieClip.h"

#include <gtest/gtest.h>

#include "RuntimeFixture.h"
#include "runtime/time/Clock.h"

namespace {

using rt::MovieClip;

std::shared_ptr<MovieClip> named(const std::string& name) {
    auto m = std::make_shared<MovieClip>();
    m->name = name;
    return m;
}

// A button-like clip: "bg" on every frame, "pressed_look" on frame 2 only,
// "back_btn" on frames 2-3, labels "up" and "down".
class MovieClipFrames : public rttest::RuntimeFixture {
protected:
    void SetUp() override {
        clip = std::make_shared<MovieClip>();
        clip->setTotalFrames(3);
        clip->addFrameLabel("up", 1);
        clip->addFrameLabel("down", 2);
        bg = named("bg");
        look = named("pressed_look");
        back = named("back_btn");
        clip->addTimelineChild(bg, 1, 3);
        clip->addTimelineChild(look, 2, 2);
        clip->addTimelineChild(back, 2, 3);
    }
    std::string names() const {
        std::string s;
        for (auto& c : clip->children()) s += (s.empty() ? "" : ",") + c->name;
        return s;
    }
    std::shared_ptr<MovieClip> clip, bg, look, back;
};

TEST_F(MovieClipFrames, EachFrameShowsItsOwnChildrenInEditorOrder) {
    EXPECT_EQ(clip->currentFrame(), 1);
    EXPECT_EQ(names(), "bg");
    EXPECT_EQ(clip->getChildByName("back_btn"), nullptr);
    clip->gotoAndStop(2);
    EXPECT_EQ(names(), "bg,pressed_look,back_btn");
    clip->gotoAndStop(3);
    EXPECT_EQ(names(), "bg,back_btn");
    clip->gotoAndStop(1);
    EXPECT_EQ(names(), "bg");
}

TEST_F(MovieClipFrames, AChildKeepsItsStateWhileOffItsFrames) {
    clip->gotoAndStop(2);
    back->x = 42;
    clip->gotoAndStop(1);
    clip->gotoAndStop(3);
    EXPECT_EQ(clip->getChildByName("back_btn"), back);
    EXPECT_DOUBLE_EQ(back->x, 42);
}

TEST_F(MovieClipFrames, ChildrenAddedByCodeStayOnEveryFrameAboveTheTimeline) {
    auto extra = named("extra");
    clip->addChild(extra);
    clip->gotoAndStop(2);
    EXPECT_EQ(names(), "bg,pressed_look,back_btn,extra");
    clip->gotoAndStop(1);
    EXPECT_EQ(names(), "bg,extra");
}

TEST_F(MovieClipFrames, LabelsAndNumbersSelectFrames) {
    struct Case {
        std::string label;
        int frame;
    };
    for (const Case& c : std::vector<Case>{{"down", 2}, {"up", 1}, {"3", 3}, {"2", 2}}) {
        clip->gotoAndStop(c.label);
        EXPECT_EQ(clip->currentFrame(), c.frame) << c.label;
    }
    clip->gotoAndStop(3);
    EXPECT_EQ(clip->currentLabel(), "down");  // the last label at or before it
    EXPECT_EQ(clip->frameOfLabel("nope"), 0);
    clip->gotoAndStop(99);
    EXPECT_EQ(clip->currentFrame(), 3);
    clip->gotoAndStop(-4);
    EXPECT_EQ(clip->currentFrame(), 1);
}

TEST_F(MovieClipFrames, APlayingClipMovesOneFramePerTickAndLoops) {
    clip->play();
    EXPECT_TRUE(clip->isPlaying());
    advance(rt::Clock::FRAME_MS);
    EXPECT_EQ(clip->currentFrame(), 2);
    advance(2 * rt::Clock::FRAME_MS);
    EXPECT_EQ(clip->currentFrame(), 1);
    clip->stop();
    advance(100);
    EXPECT_EQ(clip->currentFrame(), 1);
    clip->gotoAndPlay(3);
    advance(rt::Clock::FRAME_MS);
    EXPECT_EQ(clip->currentFrame(), 1);
    clip->gotoAndStop(2);
    EXPECT_FALSE(clip->isPlaying());
}

TEST_F(MovieClipFrames, AOneFrameClipDoesNotPlay) {
    auto single = std::make_shared<MovieClip>();
    single->play();
    EXPECT_FALSE(single->isPlaying());
}

TEST_F(MovieClipFrames, APlayingClipDestroyedMidRunIsForgotten) {
    // Two playing clips; while the frames move, the first one's handler
    // drops the last reference to the second. The second is not advanced
    // once gone, and the first goes on one frame per tick.
    auto other = std::make_shared<MovieClip>();
    other->setTotalFrames(3);
    auto otherFrames = std::make_shared<std::vector<int>>();
    other->addFrameHandler([otherFrames](MovieClip&, int f) { otherFrames->push_back(f); });
    std::vector<int> frames;
    clip->addFrameHandler([&](MovieClip&, int f) {
        frames.push_back(f);
        if (f == 3) other.reset();
    });
    clip->play();
    other->play();
    otherFrames->clear();  // each handler heard the frame it was added on
    frames.clear();
    std::weak_ptr<MovieClip> gone = other;
    advance(rt::Clock::FRAME_MS);  // both to frame 2
    EXPECT_EQ(*otherFrames, (std::vector<int>{2}));
    advance(rt::Clock::FRAME_MS);  // the first to 3, which drops the second
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(MovieClip::playingCount(), 1u);
    EXPECT_EQ(*otherFrames, (std::vector<int>{2})) << "advanced after it was dropped";
    advance(2 * rt::Clock::FRAME_MS);
    EXPECT_EQ(frames, (std::vector<int>{2, 3, 1, 2}));
    EXPECT_TRUE(clip->isPlaying());

    // Dropped between two runs: forgotten too, the others go on.
    auto third = std::make_shared<MovieClip>();
    third->setTotalFrames(2);
    third->play();
    clip.reset();
    bg.reset();
    look.reset();
    back.reset();
    EXPECT_EQ(MovieClip::playingCount(), 1u);
    advance(rt::Clock::FRAME_MS);
    EXPECT_EQ(third->currentFrame(), 2);
}

TEST_F(MovieClipFrames, FrameHandlersSeeEveryFrameChange) {
    std::vector<int> seen;
    clip->addFrameHandler([&](MovieClip&, int f) { seen.push_back(f); });
    clip->gotoAndStop(2);
    clip->nextFrame();
    clip->nextFrame();  // already on the last frame: no change
    clip->prevFrame();
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 2}));
}

}  // namespace
