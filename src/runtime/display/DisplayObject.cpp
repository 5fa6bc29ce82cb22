#include "runtime/display/DisplayObject.h"

#include <algorithm>
#include <unordered_map>

#include "runtime/display/DisplayObjectContainer.h"
#include "runtime/display/Stage.h"
#include "runtime/events/EventTypes.h"

namespace rt {

namespace {
// Live objects with their creation number, so per-frame delivery runs in
// creation order, the same on every run.
std::unordered_map<const DisplayObject*, std::uint64_t>& registry() {
    // Created on first use, so objects constructed during static initialization find it ready.
    static std::unordered_map<const DisplayObject*, std::uint64_t> live;
    return live;
}
std::uint64_t nextSerial = 0;

Rect transformRect(const Rect& r, const Matrix& m) {
    // All four corners are mapped because a negative scale swaps sides: x 0 to 10 at scaleX -2
    // becomes -20 to 0, still with a width of 20.
    Point corners[4] = {m.apply({r.x, r.y}), m.apply({r.right(), r.y}),
                        m.apply({r.x, r.bottom()}), m.apply({r.right(), r.bottom()})};
    double l = corners[0].x, t = corners[0].y, rr = l, b = t;
    for (const Point& p : corners) {
        l = std::min(l, p.x);
        t = std::min(t, p.y);
        rr = std::max(rr, p.x);
        b = std::max(b, p.y);
    }
    return {l, t, rr - l, b - t};
}
}  // namespace

DisplayObject::DisplayObject() { registry().emplace(this, ++nextSerial); }

DisplayObject::~DisplayObject() { registry().erase(this); }

std::vector<DisplayObject*> DisplayObject::liveObjectsListeningTo(const std::string& type) {
    std::vector<std::pair<std::uint64_t, DisplayObject*>> found;
    for (const auto& [o, serial] : registry())
        if (o->hasEventListener(type)) found.emplace_back(serial, const_cast<DisplayObject*>(o));
    // Serial numbers are unique, so the order never falls back on comparing addresses.
    std::sort(found.begin(), found.end());
    std::vector<DisplayObject*> out;
    out.reserve(found.size());
    for (auto& f : found) out.push_back(f.second);
    return out;
}

bool DisplayObject::anyLiveObjectListensTo(const std::string& type) {
    for (const auto& entry : registry())
        if (entry.first->hasEventListener(type)) return true;
    return false;
}

// The pointer is only looked up, never followed, so it may belong to a destroyed object.
bool DisplayObject::isLive(const DisplayObject* obj) { return registry().count(obj) != 0; }

// The topmost ancestor decides: null unless it is a Stage, and a Stage returns itself.
Stage* DisplayObject::stage() const {
    const DisplayObject* o = this;
    while (o->parent_) o = o->parent_;
    return const_cast<Stage*>(dynamic_cast<const Stage*>(o));
}

Rect DisplayObject::localBounds() const { return graphics_.bounds(); }

Rect DisplayObject::getBounds(const DisplayObject* space) const {
    Matrix m = concatenatedTransform();
    // Goes out to global space and back down into the other object's space, so the two need not be
    // related.
    if (space) m = m.then(space->concatenatedTransform().inverted());
    Rect lb = localBounds();
    // Empty content still has a position, so the mapped origin is returned with zero size.
    if (lb.isEmpty()) {
        Point o = m.apply({lb.x, lb.y});
        return {o.x, o.y, 0, 0};
    }
    return transformRect(lb, m);
}

double DisplayObject::width() const {
    Rect lb = localBounds();
    return lb.isEmpty() ? 0 : transformRect(lb, transform()).width;
}

double DisplayObject::height() const {
    Rect lb = localBounds();
    return lb.isEmpty() ? 0 : transformRect(lb, transform()).height;
}

void DisplayObject::setWidth(double w) {
    Rect lb = localBounds();
    // The scale is replaced, not multiplied: content 50 wide set to 100 gets scaleX 2 whatever it
    // was before. Content without width is left alone, which avoids dividing by zero.
    if (lb.width > 0) scaleX = w / lb.width;
}

void DisplayObject::setHeight(double h) {
    Rect lb = localBounds();
    if (lb.height > 0) scaleY = h / lb.height;
}

Matrix DisplayObject::transform() const { return {scaleX, 0, 0, scaleY, x, y}; }

Matrix DisplayObject::concatenatedTransform() const {
    Matrix m = transform();
    // The order matters, own transform first and then outward: a child at x 10 in a parent with
    // scaleX 2 and x 5 lands at 25.
    for (const DisplayObject* p = parent_; p; p = p->parent_) m = m.then(p->transform());
    return m;
}

Point DisplayObject::localToGlobal(Point p) const { return concatenatedTransform().apply(p); }

Point DisplayObject::globalToLocal(Point p) const {
    return concatenatedTransform().inverted().apply(p);
}

double DisplayObject::concatenatedAlpha() const {
    double a = alpha;
    for (const DisplayObject* p = parent_; p; p = p->parent_) a *= p->alpha;
    return a;
}

bool DisplayObject::isVisibleOnStage() const {
    const DisplayObject* o = this;
    for (; o; o = o->parent_) {
        if (!o->visible) return false;
        // Reaching the root with everything visible is not enough; a tree that is not on a stage
        // gives false.
        if (!o->parent_) return dynamic_cast<const Stage*>(o) != nullptr;
    }
    return false;
}

bool DisplayObject::hitTestOwn(Point local) const { return graphics_.hitTest(local.x, local.y); }

bool DisplayObject::hitTestPoint(double stageX, double stageY) const {
    return hitTestOwn(globalToLocal({stageX, stageY}));
}

bool DisplayObject::dispatchEvent(Event& event) {
    // The path is fixed before delivery and every object on it is kept alive,
    // so a listener may remove (and drop) its own clip or any ancestor.
    std::vector<std::shared_ptr<DisplayObject>> path;
    std::vector<DisplayObject*> raw;
    raw.push_back(this);
    // Null for an object that no shared_ptr holds; the raw pointer beside it keeps its place on
    // the path.
    path.push_back(weak_from_this().lock());
    if (event.bubbles) {
        for (DisplayObject* p = parent_; p; p = p->parent_) {
            raw.push_back(p);
            path.push_back(p->weak_from_this().lock());
        }
    }
    event.target = this;
    auto* pointer = dynamic_cast<PointerEvent*>(&event);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        DisplayObject* o = raw[i];
        // An object without an owning pointer may have been destroyed by an earlier listener, so
        // the registry is asked before it is touched.
        if (!path[i] && !isLive(o)) break;
        if (pointer) {
            // Worked out for each receiver at its turn, so listeners on an ancestor see the
            // pointer in that ancestor's own space.
            Point l = o->globalToLocal({pointer->stageX, pointer->stageY});
            pointer->localX = l.x;
            pointer->localY = l.y;
        }
        o->deliver(event);
        if (event.isPropagationStopped()) break;
    }
    return !event.isDefaultPrevented();
}

void DisplayObject::setParent(DisplayObjectContainer* parent) { parent_ = parent; }

void DisplayObject::stageChanged(Stage* before, Stage* after) {
    // A move within one stage sends nothing; a move between two stages sends the removal first,
    // then the addition.
    if (before == after) return;
    if (before) {
        Event e(EventType::REMOVED_FROM_STAGE);
        dispatchEvent(e);
    }
    if (after) {
        Event e(EventType::ADDED_TO_STAGE);
        dispatchEvent(e);
    }
}

}  // namespace rt
