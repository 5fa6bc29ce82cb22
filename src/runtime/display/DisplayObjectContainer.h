#pragma once
#include <cassert>
#include <vector>

#include "runtime/display/DisplayObject.h"

namespace rt {

class DisplayObjectContainer : public DisplayObject {
public:
    DisplayObjectContainer() = default;
    // Children that outlive their container (kept by a screen) lose their
    // parent link instead of keeping a dangling one.
    ~DisplayObjectContainer() override;
    // false: the container takes pointer events for all its children.
    bool mouseChildren = true;

    // Adding a child that has a parent moves it. Returns the child.
    DisplayObjectPtr addChild(DisplayObjectPtr child);
    DisplayObjectPtr addChildAt(DisplayObjectPtr child, int index);
    DisplayObjectPtr removeChild(const DisplayObjectPtr& child);
    DisplayObjectPtr removeChild(DisplayObject* child);
    DisplayObjectPtr removeChildAt(int index);
    void removeChildren();
    int numChildren() const { return static_cast<int>(children_.size()); }
    DisplayObjectPtr getChildAt(int index) const;  // null when out of range
    DisplayObjectPtr getChildByName(const std::string& name) const;  // null when absent
    // Follows "a/b/c" through named children; null when any step is absent.
    DisplayObjectPtr findByPath(const std::string& path) const;
    int getChildIndex(const DisplayObject* child) const;  // -1 when not a child
    void setChildIndex(const DisplayObjectPtr& child, int index);
    bool contains(const DisplayObject* obj) const;  // itself or a descendant
    const std::vector<DisplayObjectPtr>& children() const { return children_; }

    Rect localBounds() const override;
    bool hitTestPoint(double stageX, double stageY) const override;

    // Typed lookups; the "require" forms assert, for children the code
    // cannot work without.
    template <class T>
    std::shared_ptr<T> child(const std::string& name) const {
        return std::dynamic_pointer_cast<T>(getChildByName(name));
    }
    template <class T>
    std::shared_ptr<T> requireChild(const std::string& name) const {
        auto c = child<T>(name);
        assert(c && "required child missing");
        return c;
    }

protected:
    void stageChanged(Stage* before, Stage* after) override;

private:
    std::vector<DisplayObjectPtr> children_;
};

}  // namespace rt
