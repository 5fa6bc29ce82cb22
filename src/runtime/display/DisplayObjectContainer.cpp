/*
 * Owns an ordered list of child display objects and keeps each child's parent link in step with
 * it. Adding ends in addChildAt and removing in removeChildAt; both dispatch events whose
 * listeners may change the tree, so they look at the state again after dispatching. setChildIndex
 * reorders without events. stageChanged passes a change of stage down the tree, and bounds and hit
 * tests combine the container's own artwork with its children's.
 */
#include "runtime/display/DisplayObjectContainer.h"

#include <algorithm>

#include "runtime/display/Stage.h"
#include "runtime/events/EventTypes.h"

namespace rt {

DisplayObjectContainer::~DisplayObjectContainer() {
    for (auto& c : children_) c->setParent(nullptr);
}

DisplayObjectPtr DisplayObjectContainer::addChild(DisplayObjectPtr child) {
    return addChildAt(std::move(child), numChildren());
}

DisplayObjectPtr DisplayObjectContainer::addChildAt(DisplayObjectPtr child, int index) {
    assert(child && "addChild of null");
    if (!child) return nullptr;
    assert(child.get() != this && "a container cannot hold itself");
    if (auto* asContainer = dynamic_cast<DisplayObjectContainer*>(child.get())) {
        assert(!asContainer->contains(this) && "a container cannot hold its ancestor");
        // contains is also true for the container itself, so this return covers both asserts when
        // they are compiled out. A loop of parents would make every walk up the tree endless.
        if (asContainer->contains(this)) return child;
    }
    // Listeners run below and may drop the last outside reference to this container; the lock
    // holds it until the method returns.
    auto keep = weak_from_this().lock();
    if (child->parent() == this) {
        // Same parent: only the depth changes, no events (as the runtime does).
        setChildIndex(child, std::min(index, numChildren() - 1));
        return child;
    }
    // Going through the old parent sends REMOVED and its stage notice before the child joins here.
    // Listeners may change this list meanwhile, so the index is clamped only afterwards.
    if (child->parent()) child->parent()->removeChild(child);
    index = std::clamp(index, 0, numChildren());
    children_.insert(children_.begin() + index, child);
    child->setParent(this);
    Event added(EventType::ADDED, true);
    child->dispatchEvent(added);
    // A listener may have moved it elsewhere already.
    if (child->parent() == this) {
        if (Stage* s = stage()) child->stageChanged(nullptr, s);
    }
    Stage::requestRepaint();
    return child;
}

DisplayObjectPtr DisplayObjectContainer::removeChild(const DisplayObjectPtr& child) {
    return removeChild(child.get());
}

DisplayObjectPtr DisplayObjectContainer::removeChild(DisplayObject* child) {
    int index = getChildIndex(child);
    if (index < 0) return nullptr;
    return removeChildAt(index);
}

DisplayObjectPtr DisplayObjectContainer::removeChildAt(int index) {
    if (index < 0 || index >= numChildren()) return nullptr;
    auto keep = weak_from_this().lock();
    DisplayObjectPtr child = children_[index];
    // Dispatched while the child is still in the list, so listeners can read its parent. The index
    // may be stale afterwards, hence the search by pointer.
    Event removed(EventType::REMOVED, true);
    child->dispatchEvent(removed);
    // The listener may have removed it already.
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return child;
    Stage* s = stage();
    children_.erase(it);
    child->setParent(nullptr);
    if (s) child->stageChanged(s, nullptr);
    Stage::requestRepaint();
    return child;
}

void DisplayObjectContainer::removeChildren() {
    while (!children_.empty()) {
        std::size_t before = children_.size();
        removeChildAt(numChildren() - 1);
        if (children_.size() == before) break;  // a listener put it back
    }
}

DisplayObjectPtr DisplayObjectContainer::getChildAt(int index) const {
    if (index < 0 || index >= numChildren()) return nullptr;
    return children_[index];
}

DisplayObjectPtr DisplayObjectContainer::getChildByName(const std::string& name) const {
    for (const auto& c : children_)
        if (c->name == name) return c;
    return nullptr;
}

DisplayObjectPtr DisplayObjectContainer::findByPath(const std::string& path) const {
    const DisplayObjectContainer* at = this;
    DisplayObjectPtr found;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string step = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!at) return nullptr;
        found = at->getChildByName(step);
        if (!found) return nullptr;
        if (slash == std::string::npos) return found;
        // Null when the object found is not a container: with "a/b" and a plain object at "a", the
        // next round returns null.
        at = dynamic_cast<const DisplayObjectContainer*>(found.get());
        start = slash + 1;
    }
    return found;
}

int DisplayObjectContainer::getChildIndex(const DisplayObject* child) const {
    for (std::size_t i = 0; i < children_.size(); ++i)
        if (children_[i].get() == child) return static_cast<int>(i);
    return -1;
}

void DisplayObjectContainer::setChildIndex(const DisplayObjectPtr& child, int index) {
    int from = getChildIndex(child.get());
    assert(from >= 0 && "setChildIndex of a non-child");
    if (from < 0) return;
    index = std::clamp(index, 0, numChildren() - 1);
    if (from == index) return;
    // A copy, because the caller's reference may point into children_ itself and would change
    // under the erase.
    DisplayObjectPtr keep = children_[from];
    children_.erase(children_.begin() + from);
    // The index counts in the shortened list: moving A from 0 to 2 in A B C D leaves B C D, then
    // gives B C A D.
    children_.insert(children_.begin() + index, keep);
    Stage::requestRepaint();
}

// Walks up from obj, so the cost is its depth and not the size of this subtree. Null gives false.
bool DisplayObjectContainer::contains(const DisplayObject* obj) const {
    for (const DisplayObject* o = obj; o; o = o->parent())
        if (o == this) return true;
    return false;
}

Rect DisplayObjectContainer::localBounds() const {
    Rect r = graphics().bounds();
    for (const auto& c : children_) {
        Rect cb = c->localBounds();
        if (cb.isEmpty()) continue;
        Matrix m = c->transform();
        // All four corners are needed because a rotation swaps extremes. A 10 by 4 box at the
        // origin with a=0, b=1, c=-1, d=0 becomes x=-4, y=0, width 4, height 10.
        Point p[4] = {m.apply({cb.x, cb.y}), m.apply({cb.right(), cb.y}),
                      m.apply({cb.x, cb.bottom()}), m.apply({cb.right(), cb.bottom()})};
        double l = p[0].x, t = p[0].y, rr = l, b = t;
        for (const Point& q : p) {
            l = std::min(l, q.x);
            t = std::min(t, q.y);
            rr = std::max(rr, q.x);
            b = std::max(b, q.y);
        }
        r = r.united({l, t, rr - l, b - t});
    }
    return r;
}

bool DisplayObjectContainer::hitTestPoint(double stageX, double stageY) const {
    // Only the container's own checks use the local point; children get the stage point and
    // convert it themselves.
    Point local = globalToLocal({stageX, stageY});
    if (clipsChildren() && !localBounds().contains(local.x, local.y)) return false;
    if (hitTestOwn(local)) return true;
    for (const auto& c : children_)
        if (c->visible && c->hitTestPoint(stageX, stageY)) return true;
    return false;
}

void DisplayObjectContainer::stageChanged(Stage* before, Stage* after) {
    if (before == after) return;
    auto keep = weak_from_this().lock();
    DisplayObject::stageChanged(before, after);
    // A copy: listeners may change the children meanwhile.
    std::vector<DisplayObjectPtr> kids = children_;
    // A listener of an earlier child may have moved this one or the whole container; those that no
    // longer match are skipped, so they are not told of a stage they are not on.
    for (auto& c : kids)
        if (c->parent() == this && stage() == after) c->stageChanged(before, after);
}

}  // namespace rt
