#pragma once
// The kinetic touch-scrolling list: a window of width x height onto one
// content container. A drag of more than 40 screen px along the list's axis
// scrolls it, with inertia after release, and the release then does not
// count as a click on the row under the finger; a shorter touch reaches the
// row's own handlers. Listeners are released when it leaves the stage.
//
// The list clips its content to its window: clipsChildren() is true, so
// renderers clip its children to localBounds() (0, 0, width, height) and the
// pointer reaches no row outside the window. Inertia runs on the list's own
// ENTER_FRAME, so it needs no clock of its own.
#include <memory>

#include "runtime/display/Sprite.h"

namespace rt {

enum class TouchListOrientation { Vertical, Horizontal };

class TouchList : public Sprite {
public:
    static constexpr double DRAG_THRESHOLD = 40;

    TouchList(double width, double height,
              TouchListOrientation orientation = TouchListOrientation::Vertical);
    ~TouchList() override;

    // The content's height (or width) becomes the scrollable extent.
    void setContent(DisplayObjectPtr content);
    DisplayObjectPtr content() const { return content_; }
    void addListItem(DisplayObjectPtr item);  // appended after the last item
    void recomputeHeight();  // after rows were appended to the content by hand
    void removeListItems();  // empties the list
    double scrollPosition() const;
    void setScrollPosition(double pos);
    double maxScroll() const;
    double listWidth() const { return width_; }
    double listHeight() const { return height_; }
    // A new window size; the scroll position stays within the new extent.
    void setListSize(double width, double height);
    bool isDragging() const { return dragging_; }

    Rect localBounds() const override;
    bool clipsChildren() const override { return true; }
    bool hitTestOwn(Point local) const override;
    // The scrollable extent: the content's bottom (or right) edge.
    double contentExtent() const;
    bool isCoasting() const;

private:
    struct Impl;
    double axisOf(double stageX, double stageY) const;
    double stageScale() const;
    void onMove(double pointer);
    void onUp(double pointer);
    void releaseStage();
    void startInertia();
    void stopInertia();
    double width_, height_;
    TouchListOrientation orientation_;
    DisplayObjectPtr content_;
    bool dragging_ = false;
    std::unique_ptr<Impl> impl_;
};

using TouchListPtr = std::shared_ptr<TouchList>;

}  // namespace rt
