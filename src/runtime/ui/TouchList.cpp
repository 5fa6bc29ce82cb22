#include "runtime/ui/TouchList.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "runtime/display/Stage.h"
#include "runtime/events/EventTypes.h"
#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"

namespace rt {

namespace {
// Per frame at 60 fps: the fling loses 5 % of its speed each frame and
// stops below 0.02 px/ms.
constexpr double FRICTION = 0.95;
constexpr double MIN_SPEED = 0.02;
// Only movement within about this time before the release counts towards the fling speed.
constexpr double VELOCITY_WINDOW_MS = 100;

// Without a clock every sample gets time 0, so onUp() sees no elapsed time and starts no fling.
double clockNow() {
    Clock* c = Runtime::services().clock;
    return c ? c->now() : 0;
}
}  // namespace

struct TouchList::Impl {
    double extent = 0;
    double scroll = 0;
    std::weak_ptr<DisplayObject> stage;
    ListenerId moveId = 0, upId = 0, frameId = 0;
    bool tracking = false;
    double startPointer = 0, startScroll = 0;
    std::deque<std::pair<double, double>> samples;  // (time ms, pointer along the axis)
    double velocity = 0;  // scroll px per ms
};

TouchList::TouchList(double width, double height, TouchListOrientation orientation)
    : width_(width), height_(height), orientation_(orientation), impl_(std::make_unique<Impl>()) {
    addEventListener(EventType::MOUSE_DOWN, [this](Event& e) {
        auto& p = static_cast<PointerEvent&>(e);
        Stage* s = stage();
        if (!s) return;
        // Read before stopInertia(), which clears the handle that isCoasting() tests.
        bool wasCoasting = isCoasting();
        stopInertia();
        // Drops the listeners of an earlier press whose release never arrived, so that two sets
        // never run together.
        releaseStage();
        impl_->stage = s->weak_from_this();
        impl_->tracking = true;
        dragging_ = false;
        impl_->startPointer = axisOf(p.stageX, p.stageY);
        impl_->startScroll = impl_->scroll;
        impl_->samples.clear();
        impl_->samples.emplace_back(clockNow(), impl_->startPointer);
        impl_->moveId = s->addEventListener(EventType::MOUSE_MOVE, [this](Event& ev) {
            auto& pe = static_cast<PointerEvent&>(ev);
            onMove(axisOf(pe.stageX, pe.stageY));
        });
        impl_->upId = s->addEventListener(EventType::MOUSE_UP, [this](Event& ev) {
            auto& pe = static_cast<PointerEvent&>(ev);
            onUp(axisOf(pe.stageX, pe.stageY));
        });
        // A touch that stops a moving list only stops it.
        if (wasCoasting) s->cancelClick();
    });
    addEventListener(EventType::REMOVED_FROM_STAGE, [this](Event& e) {
        // A removal event aimed at another object must not end this list's drag.
        if (e.target != this) return;
        stopInertia();
        releaseStage();
        dragging_ = false;
    });
}

// The stage listeners capture this and the stage can outlive the list, so they have to be removed
// here.
TouchList::~TouchList() {
    releaseStage();
}

double TouchList::axisOf(double stageX, double stageY) const {
    return orientation_ == TouchListOrientation::Vertical ? stageY : stageX;
}

double TouchList::stageScale() const {
    Matrix m = concatenatedTransform();
    double s = orientation_ == TouchListOrientation::Vertical ? m.d : m.a;
    // Callers divide by the result, so a zero scale is replaced by 1.
    return s != 0 ? s : 1;
}

// Can be called repeatedly: the ids are zeroed and the stage reference reset after the first call.
// The samples stay, because onUp() still reads them afterwards.
void TouchList::releaseStage() {
    if (auto s = impl_->stage.lock()) {
        if (impl_->moveId) s->removeEventListener(impl_->moveId);
        if (impl_->upId) s->removeEventListener(impl_->upId);
    }
    impl_->moveId = impl_->upId = 0;
    impl_->stage.reset();
    impl_->tracking = false;
}

void TouchList::onMove(double pointer) {
    if (!impl_->tracking) return;
    // The threshold is in screen pixels; the content moves in the list's
    // own units, so that it stays under the finger when the list is scaled.
    double delta = pointer - impl_->startPointer;
    impl_->samples.emplace_back(clockNow(), pointer);
    // At least two samples stay, however old. If the finger rests before lifting, the last two
    // have the same position and the speed comes out as 0.
    while (impl_->samples.size() > 2 && impl_->samples.back().first - impl_->samples.front().first > VELOCITY_WINDOW_MS)
        impl_->samples.pop_front();
    // Once past the threshold the drag lasts until release, even if the pointer returns to its
    // start, so the click is cancelled once per drag.
    if (!dragging_ && std::abs(delta) > DRAG_THRESHOLD) {
        dragging_ = true;
        if (auto s = impl_->stage.lock()) static_cast<Stage*>(s.get())->cancelClick();
    }
    // Computed from the press position and not from the last move, so rounding and clamping don't
    // add up. In a list drawn at scale 2, moving the pointer 40 px up scrolls 20 units.
    if (dragging_) setScrollPosition(impl_->startScroll - delta / stageScale());
}

void TouchList::onUp(double pointer) {
    if (!impl_->tracking) return;
    // The release position counts as a last move, so it scrolls the list and adds the final
    // sample.
    onMove(pointer);
    bool wasDragging = dragging_;
    releaseStage();
    dragging_ = false;
    if (!wasDragging) return;
    const auto& first = impl_->samples.front();
    const auto& last = impl_->samples.back();
    double dt = last.first - first.first;
    // The sign flips because content follows the pointer while the scroll position runs against
    // it. Moving 50 px up in 100 ms at scale 1 gives 0.5 px/ms.
    impl_->velocity = dt > 0 ? -(last.second - first.second) / dt / stageScale() : 0;
    if (std::abs(impl_->velocity) >= MIN_SPEED) startInertia();
}

void TouchList::startInertia() {
    if (impl_->frameId) return;
    impl_->frameId = addEventListener(EventType::ENTER_FRAME, [this](Event&) {
        double before = impl_->scroll;
        // Each frame advances by the nominal frame length, not by measured time. A speed of 0.5
        // px/ms moves about 8.3 px in the first frame and falls below MIN_SPEED after 63 frames,
        // some 160 px on.
        setScrollPosition(before + impl_->velocity * Clock::FRAME_MS);
        impl_->velocity *= FRICTION;
        // An unchanged position means the clamp held it at either end, so coasting on would do
        // nothing.
        bool atEdge = impl_->scroll == before;
        if (atEdge || std::abs(impl_->velocity) < MIN_SPEED) stopInertia();
    });
}

void TouchList::stopInertia() {
    if (impl_->frameId) removeEventListener(impl_->frameId);
    impl_->frameId = 0;
    impl_->velocity = 0;
}

bool TouchList::isCoasting() const { return impl_->frameId != 0; }

void TouchList::setContent(DisplayObjectPtr content) {
    if (content_ && content_->parent() == this) removeChild(content_);
    content_ = std::move(content);
    impl_->scroll = 0;
    if (content_) addChildAt(content_, 0);
    recomputeHeight();
}

void TouchList::addListItem(DisplayObjectPtr item) {
    if (!item) return;
    if (!content_) setContent(std::make_shared<Sprite>());
    auto* box = dynamic_cast<DisplayObjectContainer*>(content_.get());
    assert(box && "list content must be a container to take items");
    if (!box) return;
    // The extent is in the list's units, but the item is placed in the content's own, so the
    // content's scale is divided out. The new item starts where the present content ends.
    double at = contentExtent() / (orientation_ == TouchListOrientation::Vertical ? content_->scaleY : content_->scaleX);
    if (orientation_ == TouchListOrientation::Vertical) item->y = at;
    else item->x = at;
    box->addChild(item);
    recomputeHeight();
}

double TouchList::contentExtent() const {
    if (!content_) return 0;
    Rect lb = content_->localBounds();
    if (lb.isEmpty()) return 0;
    return orientation_ == TouchListOrientation::Vertical ? lb.bottom() * content_->scaleY
                                                          : lb.right() * content_->scaleX;
}

// The extent is cached, so call this after the content changes size. Setting the same position
// again clamps it: in a 200 px view, content shrinking from 500 to 350 pulls a scroll of 300 back
// to 150.
void TouchList::recomputeHeight() {
    impl_->extent = contentExtent();
    setScrollPosition(impl_->scroll);
}

void TouchList::removeListItems() {
    stopInertia();
    if (auto* box = dynamic_cast<DisplayObjectContainer*>(content_.get())) box->removeChildren();
    impl_->scroll = 0;
    recomputeHeight();
}

double TouchList::scrollPosition() const { return impl_->scroll; }

double TouchList::maxScroll() const {
    double view = orientation_ == TouchListOrientation::Vertical ? height_ : width_;
    // Content shorter than the view gives 0, which pins the list at the top or left.
    return std::max(0.0, impl_->extent - view);
}

void TouchList::setListSize(double width, double height) {
    width_ = width;
    height_ = height;
    setScrollPosition(scrollPosition());
}

void TouchList::setScrollPosition(double pos) {
    impl_->scroll = std::clamp(pos, 0.0, maxScroll());
    if (content_) {
        if (orientation_ == TouchListOrientation::Vertical) content_->y = -impl_->scroll;
        else content_->x = -impl_->scroll;
    }
    Stage::requestRepaint();
}

Rect TouchList::localBounds() const { return {0, 0, width_, height_}; }

// The whole view rectangle takes touches, so a drag can also begin where there is no item.
bool TouchList::hitTestOwn(Point local) const { return localBounds().contains(local.x, local.y); }

}  // namespace rt
