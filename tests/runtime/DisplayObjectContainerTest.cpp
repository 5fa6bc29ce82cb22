/*
 * Checks the display tree: how children are added, moved, ordered, found and removed, and what
 * they derive from their ancestors. Most tests build small trees of sprites and attach them to the
 * fixture's stage when stage membership matters. Parent links, stage membership, coordinates,
 * visibility and alpha are then read from the child's side, while order and bounds are read from
 * the container's. Events sent during a change are part of what is checked, including a listener
 * that undoes the change while it is being announced.
 */
#include "runtime/display/DisplayObjectContainer.h"

#include <gtest/gtest.h>

#include "RuntimeFixture.h"
#include "runtime/display/Sprite.h"

namespace {

using rt::Sprite;
using rttest::EventSpy;

// The rectangle is drawn at the sprite's own origin, so at scale 1 its bounds in the parent are
// just x, y, w and h.
std::shared_ptr<Sprite> box(const std::string& name, double x, double y, double w, double h) {
    auto s = std::make_shared<Sprite>();
    s->name = name;
    s->x = x;
    s->y = y;
    s->graphics().beginFill(0x336699);
    s->graphics().drawRect(0, 0, w, h);
    s->graphics().endFill();
    return s;
}

class DisplayList : public rttest::RuntimeFixture {};

TEST_F(DisplayList, AddAndRemoveAnnounceThemselvesAndReachTheStageOnlyWhenOnIt) {
    auto parent = std::make_shared<Sprite>();
    auto child = std::make_shared<Sprite>();
    auto grandchild = std::make_shared<Sprite>();
    child->addChild(grandchild);
    // Attached after the grandchild was added, so that addition is not in the log. Entries read as
    // event type, then the label given to watch.
    EventSpy spy;
    for (auto* t : {rt::EventType::ADDED, rt::EventType::REMOVED, rt::EventType::ADDED_TO_STAGE,
                    rt::EventType::REMOVED_FROM_STAGE}) {
        spy.watch(*child, t, "child");
        spy.watch(*grandchild, t, "grandchild");
    }
    // The parent is off the stage, so only "added" is sent. The grandchild hears nothing, because
    // its own parent has not changed.
    parent->addChild(child);
    EXPECT_EQ(spy.log, (std::vector<std::string>{"added@child"}));
    spy.log.clear();

    stage().addChild(parent);
    EXPECT_EQ(spy.log, (std::vector<std::string>{"addedToStage@child", "addedToStage@grandchild"}));
    EXPECT_EQ(child->stage(), &stage());
    spy.log.clear();

    // The child is told of its removal first; then the loss of the stage goes down the subtree,
    // parent before child.
    parent->removeChild(child);
    EXPECT_EQ(spy.log, (std::vector<std::string>{"removed@child", "removedFromStage@child",
                                                 "removedFromStage@grandchild"}));
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_EQ(grandchild->stage(), nullptr);
}

TEST_F(DisplayList, AddingAChildThatHasAParentMovesIt) {
    auto a = std::make_shared<Sprite>();
    auto b = std::make_shared<Sprite>();
    auto c = std::make_shared<Sprite>();
    a->addChild(c);
    // A child has one parent at a time: adding it elsewhere takes it out of the old container
    // without a separate removeChild.
    b->addChild(c);
    EXPECT_EQ(a->numChildren(), 0);
    EXPECT_EQ(b->getChildAt(0), c);
    EXPECT_EQ(c->parent(), b.get());
}

TEST_F(DisplayList, IndexOperationsKeepOrder) {
    auto p = std::make_shared<Sprite>();
    auto a = box("a", 0, 0, 1, 1), b = box("b", 0, 0, 1, 1), c = box("c", 0, 0, 1, 1);
    p->addChild(a);
    p->addChild(b);
    p->addChildAt(c, 0);
    auto names = [&] {
        std::string s;
        for (auto& k : p->children()) s += k->name;
        return s;
    };
    EXPECT_EQ(names(), "cab");
    // The index is the place in the finished list: taking c out of "cab" leaves "ab", and putting
    // it at 2 gives "abc".
    p->setChildIndex(c, 2);
    EXPECT_EQ(names(), "abc");
    p->addChild(a);  // already a child: moves to the top
    EXPECT_EQ(names(), "bca");
    EXPECT_EQ(p->getChildIndex(c.get()), 1);
    // An index out of range, above or below, gives null instead of throwing.
    EXPECT_EQ(p->removeChildAt(7), nullptr);
    EXPECT_EQ(p->getChildAt(-1), nullptr);
    p->removeChildren();
    EXPECT_EQ(p->numChildren(), 0);
}

TEST_F(DisplayList, FindByPathFollowsNamesAndSaysWhenAStepIsMissing) {
    auto root = std::make_shared<Sprite>();
    auto cont = box("cont_mc", 0, 0, 10, 10);
    auto btn = box("ok_btn", 0, 0, 10, 10);
    auto label = box("label_txt", 0, 0, 1, 1);
    root->addChild(cont);
    cont->addChild(btn);
    btn->addChild(label);
    EXPECT_EQ(root->findByPath("cont_mc/ok_btn/label_txt"), label);
    EXPECT_EQ(root->findByPath("cont_mc"), cont);
    // A missing step in the middle ends the search with null, as does a step below a sprite that
    // has no children.
    EXPECT_EQ(root->findByPath("cont_mc/nope/label_txt"), nullptr);
    EXPECT_EQ(root->findByPath("cont_mc/ok_btn/label_txt/deeper"), nullptr);
    EXPECT_EQ(root->findByPath(""), nullptr);
    EXPECT_EQ(root->child<Sprite>("cont_mc"), cont);
}

TEST_F(DisplayList, BoundsIncludeChildrenAndSettingWidthScales) {
    auto clip = std::make_shared<Sprite>();
    clip->addChild(box("a", 10, 20, 100, 50));
    clip->addChild(box("b", -10, 0, 20, 100));
    // Box a covers x 10 to 110 and y 20 to 70, box b x -10 to 10 and y 0 to 100. Together they
    // span -10 to 110 and 0 to 100, which gives 120 by 100.
    rt::Rect lb = clip->localBounds();
    EXPECT_DOUBLE_EQ(lb.x, -10);
    EXPECT_DOUBLE_EQ(lb.y, 0);
    EXPECT_DOUBLE_EQ(lb.width, 120);
    EXPECT_DOUBLE_EQ(lb.height, 100);

    // The scale is the wanted width over the unscaled one, 240 / 120 = 2. Only the x scale
    // changes, so the height stays 100.
    clip->setWidth(240);
    EXPECT_DOUBLE_EQ(clip->scaleX, 2);
    EXPECT_DOUBLE_EQ(clip->width(), 240);
    EXPECT_DOUBLE_EQ(clip->height(), 100);

    // An empty clip has no size to scale: setting a width changes nothing.
    auto empty = std::make_shared<Sprite>();
    empty->setWidth(50);
    EXPECT_DOUBLE_EQ(empty->scaleX, 1);
    EXPECT_DOUBLE_EQ(empty->width(), 0);
}

TEST_F(DisplayList, LocalAndGlobalCoordinatesGoThroughEveryAncestor) {
    auto outer = box("outer", 100, 50, 10, 10);
    outer->setScale(2);
    auto inner = box("inner", 10, 5, 10, 10);
    outer->addChild(inner);
    stage().addChild(outer);
    // Each level applies its scale and then its position: (1, 1) becomes (11, 6) in outer, doubles
    // to (22, 12) and moves to (122, 62) on the stage.
    rt::Point g = inner->localToGlobal({1, 1});
    EXPECT_DOUBLE_EQ(g.x, 100 + 2 * (10 + 1));
    EXPECT_DOUBLE_EQ(g.y, 50 + 2 * (5 + 1));
    rt::Point back = inner->globalToLocal(g);
    EXPECT_DOUBLE_EQ(back.x, 1);
    EXPECT_DOUBLE_EQ(back.y, 1);
    // With no target given, the bounds are in global coordinates: the left edge is 100 + 2 * 10
    // and the width 2 * 10.
    rt::Rect b = inner->getBounds(nullptr);
    EXPECT_DOUBLE_EQ(b.x, 120);
    EXPECT_DOUBLE_EQ(b.width, 20);
}

TEST_F(DisplayList, VisibilityOnStageNeedsEveryAncestorVisible) {
    auto outer = box("outer", 0, 0, 10, 10);
    auto inner = box("inner", 0, 0, 10, 10);
    outer->addChild(inner);
    // Off the stage the answer is false although every visible flag in the chain is true.
    EXPECT_FALSE(inner->isVisibleOnStage());
    stage().addChild(outer);
    EXPECT_TRUE(inner->isVisibleOnStage());
    outer->visible = false;
    EXPECT_FALSE(inner->isVisibleOnStage());
    outer->visible = true;
    outer->alpha = 0.5;
    inner->alpha = 0.5;
    EXPECT_DOUBLE_EQ(inner->concatenatedAlpha(), 0.25);
}

TEST_F(DisplayList, AListenerMayRemoveTheChildFromItsAddedEvent) {
    auto p = std::make_shared<Sprite>();
    stage().addChild(p);
    auto c = std::make_shared<Sprite>();
    int addedToStage = 0;
    // This runs inside addChild, before the stage is announced. addChild has to notice that the
    // child has gone again, or it would send "addedToStage" to a sprite with no parent.
    c->addEventListener(rt::EventType::ADDED, [&](rt::Event&) { p->removeChild(c); });
    c->addEventListener(rt::EventType::ADDED_TO_STAGE, [&](rt::Event&) { ++addedToStage; });
    p->addChild(c);
    EXPECT_EQ(p->numChildren(), 0);
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(addedToStage, 0);
}

}  // namespace

namespace {

TEST_F(DisplayList, AChildKeptAfterItsContainerDiesHasNoParent) {
    auto kept = std::make_shared<Sprite>();
    {
        auto parent = std::make_shared<Sprite>();
        parent->addChild(kept);
    }
    // The parent is handed out as a plain pointer that does not keep the container alive. A dying
    // container must therefore clear it in children that others still hold, or it would dangle.
    EXPECT_EQ(kept->parent(), nullptr);
    EXPECT_EQ(kept->stage(), nullptr);
    EXPECT_FALSE(kept->isVisibleOnStage());
}

}  // namespace
