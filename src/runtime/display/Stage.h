#pragma once
// The root of the display list, the device's screen.
//
// Front ends feed it pointer and key input; it finds the deepest object that
// takes the pointer (mouseEnabled / mouseChildren), dispatches MOUSE_DOWN,
// MOUSE_UP, CLICK, ROLL_OUT and RELEASE_OUTSIDE as bubbling PointerEvents,
// moves the focus to input text fields and routes keys to the focused field.
// It dispatches ENTER_FRAME to every object with such a listener on each
// clock frame, and RESIZE, ACTIVATE, DEACTIVATE to its own listeners.
#include <string>

#include "runtime/display/DisplayObjectContainer.h"
#include "runtime/events/Event.h"

namespace rt {

class TextField;

class Stage : public DisplayObjectContainer {
public:
    Stage(int width, int height);
    ~Stage() override;

    int stageWidth() const { return width_; }
    int stageHeight() const { return height_; }
    int fullScreenWidth() const { return fullW_; }
    int fullScreenHeight() const { return fullH_; }
    void setSize(int width, int height);  // dispatches RESIZE
    void setFullScreenSize(int width, int height);
    std::string scaleMode = "noScale";
    std::string align = "TL";

    // Input from the front end, in stage pixels.
    void pointerDown(double x, double y);
    void pointerMove(double x, double y);
    void pointerUp(double x, double y);
    void keyDown(int keyCode, const std::string& text = {});
    void keyUp(int keyCode);

    void setFocus(TextField* field);  // null clears
    TextField* focus() const { return focus_; }

    void activate();    // dispatches ACTIVATE
    void deactivate();  // dispatches DEACTIVATE

    // The deepest object under the point that takes pointer events, or null.
    DisplayObjectPtr hitTarget(double x, double y) const;
    // Starts the per-frame ENTER_FRAME delivery on the runtime clock.
    void startFrames();

    // Set whenever the display list may have changed; renderers clear it.
    bool needsRepaint = true;

private:
    void onFrame();
    int width_, height_, fullW_, fullH_;
    TextField* focus_ = nullptr;
    std::weak_ptr<DisplayObject> pressed_;
    bool pressedOver_ = false;
    std::uint64_t frameHandle_ = 0;
};

}  // namespace rt
