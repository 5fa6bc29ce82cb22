/*
 * Feeds a stage simulated pointer, key and clock input and checks which objects receive which
 * events, and in what order. The pointer and key fixtures build a small display tree and attach
 * one spy to its objects; as they all write to a single log, the order across objects can be
 * compared with an exact list. The frame tests use bare sprites and counters instead. Time moves
 * only through advance(), so frame counts are exact.
 */
#include "runtime/display/Stage.h"

#include <gtest/gtest.h>

#include "RuntimeFixture.h"
#include "runtime/display/Sprite.h"
#include "runtime/display/TextField.h"

namespace {

using rt::EventType::CLICK;
using rt::EventType::MOUSE_DOWN;
using rt::EventType::MOUSE_UP;
using rt::EventType::RELEASE_OUTSIDE;
using rt::EventType::ROLL_OUT;
using rt::Sprite;
using rttest::EventSpy;

// The position is relative to the parent, while the rectangle starts at the sprite's own origin.
// The fill gives the sprite an area that the pointer can hit.
std::shared_ptr<Sprite> box(const std::string& name, double x, double y, double w, double h) {
    auto s = std::make_shared<Sprite>();
    s->name = name;
    s->x = x;
    s->y = y;
    s->graphics().beginFill(0xFFFFFF);
    s->graphics().drawRect(0, 0, w, h);
    s->graphics().endFill();
    return s;
}

// A screen with a button (bg + label) in a panel, and a second button apart.
class StagePointer : public rttest::RuntimeFixture {
protected:
    void SetUp() override {
        // On the stage the button covers x 100-300, y 100-180, its label x 120-220, y 120-160, and
        // the other button x 400-500, y 100-180. So (130, 130) is on the label, (250, 150) on the
        // button alone and (450, 150) on the other button.
        panel = box("panel", 0, 0, 640, 400);
        button = box("button", 100, 100, 200, 80);
        label = box("label", 20, 20, 100, 40);
        other = box("other", 400, 100, 100, 80);
        button->addChild(label);
        panel->addChild(button);
        panel->addChild(other);
        stage().addChild(panel);
        for (auto* t : {MOUSE_DOWN, MOUSE_UP, CLICK, ROLL_OUT, RELEASE_OUTSIDE}) {
            spy.watch(*label, t, "label");
            spy.watch(*button, t, "button");
            spy.watch(*panel, t, "panel");
            spy.watch(*other, t, "other");
        }
    }
    std::shared_ptr<Sprite> panel, button, label, other;
    EventSpy spy;
};

TEST_F(StagePointer, PressAndReleaseOnTheSameObjectClickAndBubble) {
    tap(130, 130);  // on the label
    EXPECT_EQ(spy.log, (std::vector<std::string>{
                           "mouseDown@label", "mouseDown@button", "mouseDown@panel",
                           "mouseUp@label", "mouseUp@button", "mouseUp@panel",
                           "click@label", "click@button", "click@panel"}));
}

TEST_F(StagePointer, ReleaseElsewhereGivesReleaseOutsideToThePressedObject) {
    stage().pointerDown(250, 150);  // the button, beside its label
    // The panel is logged for rollOut although the pointer is still over it, because the button's
    // event bubbles.
    stage().pointerMove(450, 150);
    // The release itself goes to whatever is under the pointer; the pressed button hears
    // releaseOutside afterwards, and nobody gets a click.
    stage().pointerUp(450, 150);  // on the other button
    EXPECT_EQ(spy.log, (std::vector<std::string>{
                           "mouseDown@button", "mouseDown@panel",
                           "rollOut@button", "rollOut@panel",
                           "mouseUp@other", "mouseUp@panel",
                           "releaseOutside@button", "releaseOutside@panel"}));
}

TEST_F(StagePointer, ReleaseOnADescendantOfThePressedObjectStillClicks) {
    stage().pointerDown(250, 150);  // the button itself
    stage().pointerUp(130, 130);    // its label
    // The click goes to the pressed button and bubbles up from there, so the panel comes last. The
    // label lies below the button and is not on that path, even though the pointer was released on
    // it.
    EXPECT_EQ(spy.log.back(), "click@panel");
    EXPECT_NE(std::find(spy.log.begin(), spy.log.end(), "click@button"), spy.log.end());
    EXPECT_EQ(std::find(spy.log.begin(), spy.log.end(), "click@label"), spy.log.end());
}

TEST_F(StagePointer, MouseChildrenOffMakesTheContainerTheTarget) {
    button->mouseChildren = false;
    EXPECT_EQ(stage().hitTarget(130, 130), button);
    tap(130, 130);
    EXPECT_EQ(spy.log.front(), "mouseDown@button");
}

TEST_F(StagePointer, AnObjectThatTakesNoPointerLetsItThrough) {
    label->mouseEnabled = false;
    EXPECT_EQ(stage().hitTarget(130, 130), button);
    // Disabled all the way up: the panel below takes it.
    button->mouseEnabled = false;
    EXPECT_EQ(stage().hitTarget(130, 130), panel);
    // Something drawn below a disabled object takes the pointer.
    auto under = box("under", 100, 100, 50, 50);
    // Index 0 puts the new box behind the button. It covers x and y 100-150, so the point passes
    // through the disabled label and button and reaches it before the panel.
    panel->addChildAt(under, 0);
    EXPECT_EQ(stage().hitTarget(130, 130), under);
}

TEST_F(StagePointer, HiddenObjectsAreNotHit) {
    // The label is still marked visible, but it goes with its hidden parent, so the panel is hit.
    // Once the panel is hidden too, the result is null and not the stage.
    button->visible = false;
    EXPECT_EQ(stage().hitTarget(130, 130), panel);
    panel->visible = false;
    EXPECT_EQ(stage().hitTarget(130, 130), nullptr);
}

TEST_F(StagePointer, RemovingTheTargetInsideItsClickHandlerKeepsBubbling) {
    // After this handler neither the fixture nor the panel holds the button, yet the click still
    // has to travel on to the panel. The dispatch must therefore not depend on the tree staying as
    // it was when the click began.
    label->addEventListener(CLICK, [&](rt::Event&) {
        panel->removeChild(button);
        button.reset();  // the last outside reference
        label.reset();
    });
    tap(130, 130);
    EXPECT_EQ(panel->numChildren(), 1);
    EXPECT_EQ(spy.log.back(), "click@panel");
}

TEST_F(StagePointer, StopPropagationEndsTheBubble) {
    // Only the way up is cut: the button's own spy still logs the press, while the panel hears
    // nothing.
    button->addEventListener(MOUSE_DOWN, [](rt::Event& e) { e.stopPropagation(); });
    stage().pointerDown(130, 130);
    EXPECT_EQ(spy.log, (std::vector<std::string>{"mouseDown@label", "mouseDown@button"}));
}

TEST_F(StagePointer, PointerEventsCarryStageAndLocalCoordinates) {
    double lx = -1, ly = -1, sx = -1;
    button->addEventListener(CLICK, [&](rt::Event& e) {
        // The cast is unchecked and relies on a click being delivered as a PointerEvent.
        auto& p = static_cast<rt::PointerEvent&>(e);
        lx = p.localX;
        ly = p.localY;
        sx = p.stageX;
    });
    tap(130, 135);
    EXPECT_DOUBLE_EQ(sx, 130);
    // Local coordinates belong to the object whose listener runs: 130 - 100 = 30 and 135 - 100 =
    // 35 for the button, though the tap hit the label, where they would be 10 and 15.
    EXPECT_DOUBLE_EQ(lx, 30);
    EXPECT_DOUBLE_EQ(ly, 35);
}

TEST_F(StagePointer, APressedObjectThatLeftTheStageGetsNoClick) {
    // The fixture still holds the button and its spy still listens, so the zero counts mean that
    // no event was sent, not that the object was gone.
    button->addEventListener(MOUSE_DOWN, [&](rt::Event&) { panel->removeChild(button); });
    tap(250, 150);
    EXPECT_EQ(std::count(spy.log.begin(), spy.log.end(), "click@button"), 0);
    EXPECT_EQ(std::count(spy.log.begin(), spy.log.end(), "releaseOutside@button"), 0);
}

TEST_F(StagePointer, CancelledClickEndsWithoutClick) {
    stage().pointerDown(250, 150);
    // Cancelling takes away only the click: the button still gets one rollOut, and the later
    // release still reaches it as mouseUp.
    stage().cancelClick();
    stage().pointerUp(250, 150);
    EXPECT_EQ(std::count(spy.log.begin(), spy.log.end(), "click@button"), 0);
    EXPECT_EQ(std::count(spy.log.begin(), spy.log.end(), "rollOut@button"), 1);
    EXPECT_EQ(std::count(spy.log.begin(), spy.log.end(), "mouseUp@button"), 1);
}

class StageKeys : public rttest::RuntimeFixture {
protected:
    void SetUp() override {
        field = std::make_shared<rt::TextField>();
        field->type = rt::TextFieldType::Input;
        // The field covers x 10-310, y 10-50 and the plain box x 0-100, y 500-600, so taps at (20,
        // 20) and (50, 550) tell them apart.
        field->setBoxSize(300, 40);
        field->x = 10;
        field->y = 10;
        stage().addChild(field);
        plain = box("plain", 0, 500, 100, 100);
        stage().addChild(plain);
        for (auto* t : {rt::EventType::FOCUS_IN, rt::EventType::FOCUS_OUT, rt::EventType::CHANGE})
            spy.watch(*field, t, "field");
    }
    std::shared_ptr<rt::TextField> field;
    std::shared_ptr<Sprite> plain;
    EventSpy spy;
};

TEST_F(StageKeys, PressOnAnInputFieldFocusesItAndKeysEditIt) {
    tap(20, 20);
    EXPECT_EQ(stage().focus(), field.get());
    stage().keyDown('v', "v");
    stage().keyDown('i', "i");
    stage().keyDown('a', "a");
    // Deleting counts as an edit too: three letters and one backspace make the four change events
    // expected below.
    stage().keyDown(rt::Keys::BACKSPACE);
    EXPECT_EQ(field->text(), "vi");
    tap(50, 550);  // elsewhere
    EXPECT_EQ(stage().focus(), nullptr);
    EXPECT_EQ(spy.log, (std::vector<std::string>{"focusIn@field", "change@field", "change@field",
                                                 "change@field", "change@field", "focusOut@field"}));
}

TEST_F(StageKeys, KeysWithoutFocusGoToTheStageAndAPreventedKeyDoesNotEdit) {
    int stageKeys = 0;
    stage().addEventListener(rt::EventType::KEY_DOWN, [&](rt::Event& e) {
        ++stageKeys;
        // The field may edit its text only after the event has bubbled up here, or refusing the
        // key would come too late.
        if (static_cast<rt::KeyEvent&>(e).keyCode == 'x') e.preventDefault();
    });
    stage().keyDown(rt::Keys::BACK);
    EXPECT_EQ(stageKeys, 1);
    stage().setFocus(field.get());
    stage().keyDown('x', "x");  // bubbles to the stage, which refuses it
    stage().keyDown('y', "y");
    // One key without focus and two that bubbled from the field; the refused 'x' is counted as
    // well.
    EXPECT_EQ(stageKeys, 3);
    EXPECT_EQ(field->text(), "y");
}

TEST_F(StageKeys, AFocusedFieldThatLeavesTheStageLosesTheFocus) {
    stage().setFocus(field.get());
    // The test keeps its own reference, so the field's text can still be read after the removal.
    stage().removeChild(field);
    EXPECT_EQ(stage().focus(), nullptr);
    stage().keyDown('a', "a");
    EXPECT_EQ(field->text(), "");
}

class StageFrames : public rttest::RuntimeFixture {};

TEST_F(StageFrames, EnterFrameReachesListenersOnAndOffTheStage) {
    auto on = std::make_shared<Sprite>();
    auto off = std::make_shared<Sprite>();
    stage().addChild(on);
    int onCount = 0, offCount = 0;
    on->addEventListener(rt::EventType::ENTER_FRAME, [&](rt::Event&) { ++onCount; });
    off->addEventListener(rt::EventType::ENTER_FRAME, [&](rt::Event&) { ++offCount; });
    // One second of virtual time gives 60 frames. The second sprite never joins the stage, so its
    // equal count shows that delivery does not follow the display tree.
    advance(1000);
    EXPECT_EQ(onCount, 60);
    EXPECT_EQ(offCount, 60);
}

TEST_F(StageFrames, AnObjectDestroyedByAnotherFrameListenerIsSkipped) {
    auto first = std::make_shared<Sprite>();
    auto second = std::make_shared<Sprite>();
    int secondCount = 0;
    // This drops the only reference to the second sprite while the frame event is being delivered,
    // before its own listener has had its turn.
    first->addEventListener(rt::EventType::ENTER_FRAME, [&](rt::Event&) { second.reset(); });
    second->addEventListener(rt::EventType::ENTER_FRAME, [&](rt::Event&) { ++secondCount; });
    // Long enough for one frame of about 16.7 ms but too short for two.
    advance(20);
    EXPECT_EQ(secondCount, 0);
}

TEST_F(StageFrames, ResizeActivateAndDeactivateReachStageListeners) {
    EventSpy spy;
    for (auto* t : {rt::EventType::RESIZE, rt::EventType::ACTIVATE, rt::EventType::DEACTIVATE})
        spy.watch(stage(), t, "stage");
    // The fixture's stage already has this size, so only the second call may add a resize to the
    // log.
    stage().setSize(640, 960);  // unchanged: nothing
    stage().setSize(768, 1024);
    stage().deactivate();
    stage().activate();
    EXPECT_EQ(spy.log, (std::vector<std::string>{"resize@stage", "deactivate@stage", "activate@stage"}));
    EXPECT_EQ(stage().stageWidth(), 768);
}

TEST_F(StageFrames, DisplayChangesAskForARepaint) {
    // Cleared by hand so that a flag set earlier cannot make the check pass.
    stage().needsRepaint = false;
    stage().addChild(std::make_shared<Sprite>());
    EXPECT_TRUE(stage().needsRepaint);
}

}  // namespace
