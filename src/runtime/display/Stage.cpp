#include "runtime/display/Stage.h"

#include "runtime/display/MovieClip.h"
#include "runtime/display/TextField.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"

namespace rt {

namespace {
// hit tells that something under the pointer was touched; target is the object that takes it. A
// hit without a target leaves the choice to the parent.
struct Hit {
    bool hit = false;
    DisplayObjectPtr target;
};

// The deepest object that takes the pointer. An object that does not take
// it (mouseEnabled false) lets the pointer reach what lies below it; when
// nothing below takes it either, its parent does, if the parent takes the
// pointer: a button's label belongs to the button.
Hit find(const DisplayObjectPtr& obj, Point global) {
    if (!obj->visible) return {};
    Point local = obj->globalToLocal(global);
    auto* container = dynamic_cast<DisplayObjectContainer*>(obj.get());
    if (!container) {
        bool hit = obj->hitTestOwn(local);
        return {hit, hit && obj->mouseEnabled ? obj : nullptr};
    }
    // Clipped content outside the box cannot be hit, so the children are not searched at all.
    if (obj->clipsChildren() && !obj->localBounds().contains(local.x, local.y)) return {};
    bool anyHit = false;
    const auto& kids = container->children();
    // Backwards, because later children lie on top.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        Hit h = find(*it, global);
        if (h.target) {
            // With mouseChildren false the child's claim only marks a hit, and the container
            // itself becomes the target below if its mouseEnabled allows.
            if (container->mouseChildren) return h;
            anyHit = true;
            break;
        }
        // The search goes on to lower siblings: a label that ignores the mouse gives way to a
        // shape beneath it, and otherwise to the parent.
        if (h.hit) anyHit = true;
    }
    bool hit = anyHit || obj->hitTestOwn(local);
    return {hit, hit && obj->mouseEnabled ? obj : nullptr};
}
}  // namespace

Stage::Stage(int width, int height) : width_(width), height_(height), fullW_(width), fullH_(height) {}

Stage::~Stage() {
    // The listener captured this, so it must not outlive the stage.
    if (frameClock_ && frameHandle_) frameClock_->removeFrameListener(frameHandle_);
}

void Stage::requestRepaint() {
    // Marks the stage registered with the runtime services, whichever object asks; without one the
    // request is dropped.
    if (Stage* s = Runtime::services().stage) s->needsRepaint = true;
}

void Stage::setSize(int width, int height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    needsRepaint = true;
    Event e(EventType::RESIZE);
    dispatchEvent(e);
}

// Only stores the size: neither a RESIZE event nor a repaint follows.
void Stage::setFullScreenSize(int width, int height) {
    fullW_ = width;
    fullH_ = height;
}

DisplayObjectPtr Stage::hitTarget(double x, double y) const {
    Point global{x, y};
    const auto& kids = children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        Hit h = find(*it, global);
        if (h.target) return h.target;
    }
    return nullptr;
}

DisplayObjectPtr Stage::targetAt(double x, double y) {
    DisplayObjectPtr t = hitTarget(x, y);
    // Empty space belongs to the stage itself, so its listeners hear presses that hit no child.
    if (!t) t = weak_from_this().lock();
    return t;
}

std::shared_ptr<PointerEvent> Stage::pointerEvent(const char* type, double x, double y) const {
    auto e = std::make_shared<PointerEvent>(type, true);
    e->stageX = x;
    e->stageY = y;
    return e;
}

void Stage::pointerDown(double x, double y) {
    auto keep = weak_from_this().lock();
    DisplayObjectPtr target = targetAt(x, y);
    // The press state is complete before any event goes out, so a MOUSE_DOWN listener can already
    // call cancelClick.
    pressed_ = target;
    pressedOver_ = true;
    pointerDown_ = true;
    clickCancelled_ = false;
    needsRepaint = true;
    auto* field = dynamic_cast<TextField*>(target.get());
    // Focus moves before MOUSE_DOWN is sent; pressing anything but an input field clears it.
    if (field && field->type == TextFieldType::Input)
        setFocus(field);
    else
        setFocus(nullptr);
    if (!target) return;
    auto e = pointerEvent(EventType::MOUSE_DOWN, x, y);
    target->dispatchEvent(*e);
}

void Stage::pointerMove(double x, double y) {
    auto keep = weak_from_this().lock();
    DisplayObjectPtr target = targetAt(x, y);
    if (target) {
        auto e = pointerEvent(EventType::MOUSE_MOVE, x, y);
        target->dispatchEvent(*e);
    }
    if (!pointerDown_) return;
    DisplayObjectPtr pressed = pressed_.lock();
    if (!pressed || !pressedOver_) return;
    auto* pc = dynamic_cast<DisplayObjectContainer*>(pressed.get());
    // Still over when the target is the pressed object or lies inside it, so moving from a
    // button's face to its label is no roll-out.
    bool over = target && (target == pressed || (pc && pc->contains(target.get())));
    if (!over) {
        // Cleared first so that ROLL_OUT is sent once per press, even if the pointer comes back
        // and leaves again.
        pressedOver_ = false;
        auto e = pointerEvent(EventType::ROLL_OUT, x, y);
        pressed->dispatchEvent(*e);
    }
}

void Stage::pointerUp(double x, double y) {
    auto keep = weak_from_this().lock();
    if (!pointerDown_) return;
    // The press ends before listeners run, so a new press made by one of them is not mistaken for
    // this one. From here on cancelClick has no effect.
    pointerDown_ = false;
    needsRepaint = true;
    DisplayObjectPtr target = targetAt(x, y);
    DisplayObjectPtr pressed = pressed_.lock();
    pressed_.reset();
    if (target) {
        auto e = pointerEvent(EventType::MOUSE_UP, x, y);
        target->dispatchEvent(*e);
    }
    // The pressed object may have left the stage meanwhile: it then gets
    // neither a click nor a release outside.
    if (!pressed || (pressed.get() != this && pressed->stage() != this)) return;
    auto* pc = dynamic_cast<DisplayObjectContainer*>(pressed.get());
    bool over = target && (target == pressed || (pc && pc->contains(target.get())));
    // Judged afresh at the release: leaving and coming back still clicks. A cancelled click
    // released over the object sends neither event.
    if (over && !clickCancelled_) {
        auto e = pointerEvent(EventType::CLICK, x, y);
        pressed->dispatchEvent(*e);
    } else if (!over) {
        auto e = pointerEvent(EventType::RELEASE_OUTSIDE, x, y);
        pressed->dispatchEvent(*e);
    }
}

// Called during a press, for example when it turns into a drag. The pressed object gets its
// ROLL_OUT now, unless it had one, and no CLICK later.
void Stage::cancelClick() {
    if (!pointerDown_ || clickCancelled_) return;
    clickCancelled_ = true;
    DisplayObjectPtr pressed = pressed_.lock();
    if (pressed && pressedOver_) {
        pressedOver_ = false;
        auto e = pointerEvent(EventType::ROLL_OUT, -1, -1);
        pressed->dispatchEvent(*e);
    }
}

void Stage::keyDown(int keyCode, const std::string& text) {
    auto keep = weak_from_this().lock();
    KeyEvent e(EventType::KEY_DOWN, true, true);
    e.keyCode = keyCode;
    e.text = text;
    TextField* field = focus();
    if (field) {
        // The field must survive its own listeners, as it is used again after the dispatch.
        auto hold = field->weak_from_this().lock();
        field->dispatchEvent(e);
        // The field edits its text only if no listener prevented that or moved the focus.
        if (!e.isDefaultPrevented() && focus() == field) field->handleKey(e);
    } else {
        dispatchEvent(e);
    }
}

void Stage::keyUp(int keyCode) {
    KeyEvent e(EventType::KEY_UP, true);
    e.keyCode = keyCode;
    TextField* field = focus();
    if (field)
        field->dispatchEvent(e);
    else
        dispatchEvent(e);
}

TextField* Stage::focus() const {
    auto f = focus_.lock();
    // A field taken off the stage loses the focus without any call. The raw pointer spares a cast
    // and is returned only while the weak one proves the object alive.
    if (!f || f->stage() != this) return nullptr;
    return focusRaw_;
}

void Stage::setFocus(TextField* field) {
    TextField* old = focus();
    if (old == field) return;
    auto oldHold = old ? old->weak_from_this().lock() : nullptr;
    // Stored before FOCUS_OUT, so a listener that asks for the focus sees the new field.
    focus_ = field ? field->weak_from_this() : std::weak_ptr<DisplayObject>();
    focusRaw_ = field;
    needsRepaint = true;
    if (old) {
        Event e(EventType::FOCUS_OUT, true);
        old->dispatchEvent(e);
    }
    // A FOCUS_OUT listener may have moved the focus on, or the field may not be on this stage;
    // then no FOCUS_IN is sent.
    if (field && focus() == field) {
        Event e(EventType::FOCUS_IN, true);
        field->dispatchEvent(e);
    }
}

void Stage::activate() {
    Event e(EventType::ACTIVATE);
    dispatchEvent(e);
}

void Stage::deactivate() {
    Event e(EventType::DEACTIVATE);
    dispatchEvent(e);
}

void Stage::startFrames() {
    // A handle means the listener is already registered; a second one would run each frame twice.
    if (frameHandle_) return;
    frameClock_ = &Runtime::clock();
    frameHandle_ = frameClock_->addFrameListener([this] { onFrame(); });
}

bool Stage::wantsFrames() const {
    return MovieClip::playingCount() > 0 ||
           DisplayObject::anyLiveObjectListensTo(EventType::ENTER_FRAME);
}

void Stage::onFrame() {
    auto keep = weak_from_this().lock();
    // Clips advance before ENTER_FRAME, so its listeners see the new frames.
    MovieClip::advancePlayingClips();
    std::vector<DisplayObject*> listening = DisplayObject::liveObjectsListeningTo(EventType::ENTER_FRAME);
    if (!listening.empty()) needsRepaint = true;
    for (DisplayObject* o : listening) {
        // These are raw pointers, and an earlier listener may have destroyed this object, so it is
        // checked before it is touched.
        if (!DisplayObject::isLive(o)) continue;
        auto hold = o->weak_from_this().lock();
        Event e(EventType::ENTER_FRAME);
        o->dispatchEvent(e);
    }
}

}  // namespace rt
