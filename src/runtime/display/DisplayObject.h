#pragma once
// The display list.
//
// Objects are held by shared_ptr: a parent owns its children; anything else
// that keeps an object (a screen keeping its button) shares it. The parent
// link is a plain pointer cleared on removal. All on the event thread.
//
// width/height are the bounds in the parent's space; setting them changes
// the scale, as the editor-made clips expect.
#include <any>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/display/Geometry.h"
#include "runtime/display/Graphics.h"
#include "runtime/events/EventDispatcher.h"

namespace rt {

class DisplayObjectContainer;
class Stage;

class DisplayObject : public EventDispatcher, public std::enable_shared_from_this<DisplayObject> {
public:
    DisplayObject();
    ~DisplayObject() override;

    std::string name;
    double x = 0, y = 0;
    double scaleX = 1, scaleY = 1;
    double alpha = 1;
    bool visible = true;
    // false: the pointer passes through this object (its children still take
    // it unless the container's mouseChildren is false).
    bool mouseEnabled = true;

    DisplayObjectContainer* parent() const { return parent_; }
    Stage* stage() const;
    std::shared_ptr<DisplayObject> self() { return shared_from_this(); }

    Graphics& graphics() { return graphics_; }
    const Graphics& graphics() const { return graphics_; }

    // Bounds of this object's own content and its children, in its own space.
    virtual Rect localBounds() const;
    // Bounds in the space of another object (null: the stage/global space).
    Rect getBounds(const DisplayObject* space) const;
    double width() const;
    double height() const;
    // Scale the object so its bounds get this size (text fields change
    // their box instead, as the runtime's do).
    virtual void setWidth(double w);
    virtual void setHeight(double h);
    void setScale(double s) { scaleX = scaleY = s; }

    Matrix transform() const;        // own space -> parent space
    Matrix concatenatedTransform() const;  // own space -> global space
    Point localToGlobal(Point p) const;
    Point globalToLocal(Point p) const;
    double concatenatedAlpha() const;
    bool isVisibleOnStage() const;  // on a stage and every ancestor visible

    // Hit test against own content (graphics, bitmap, text box) in global
    // coordinates; containers extend it to their children.
    virtual bool hitTestPoint(double stageX, double stageY) const;
    // Hit test against own content only (not children), in local coordinates.
    virtual bool hitTestOwn(Point local) const;
    // true: renderers clip the children to localBounds() in this object's
    // space, and the pointer does not reach children outside it (TouchList).
    virtual bool clipsChildren() const { return false; }

    // Display events bubble to the ancestors after the target.
    bool dispatchEvent(Event& event) override;
    using EventDispatcher::dispatchEvent;

    // Small per-object properties that screens hang on clips ("id", "myid",
    // "next_id", "back_id", "gotoHover", "currentBottomMc", "closePosition").
    std::map<std::string, std::any> props;
    void setProp(const std::string& key, std::any value) { props[key] = std::move(value); }
    template <class T>
    T prop(const std::string& key, T fallback = T{}) const {
        auto it = props.find(key);
        if (it == props.end()) return fallback;
        if (const T* v = std::any_cast<T>(&it->second)) return *v;
        return fallback;
    }
    bool hasProp(const std::string& key) const { return props.count(key) != 0; }

    // Every live display object, for the per-frame ENTER_FRAME delivery
    // that reaches objects off the display list too.
    static std::vector<DisplayObject*> liveObjectsListeningTo(const std::string& type);
    static bool anyLiveObjectListensTo(const std::string& type);
    static bool isLive(const DisplayObject* obj);

protected:
    friend class DisplayObjectContainer;
    friend class Stage;
    virtual void setParent(DisplayObjectContainer* parent);
    // Stage membership changed; containers forward to their children.
    virtual void stageChanged(Stage* before, Stage* after);

private:
    DisplayObjectContainer* parent_ = nullptr;
    Graphics graphics_;
};

using DisplayObjectPtr = std::shared_ptr<DisplayObject>;

}  // namespace rt
