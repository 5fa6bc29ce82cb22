#pragma once
// The root of the display list, the device's screen.
//
// Front ends feed it pointer and key input; it finds the deepest object that
// takes the pointer (mouseEnabled / mouseChildren), dispatches MOUSE_DOWN,
// MOUSE_UP, CLICK, ROLL_OUT and RELEASE_OUTSIDE as bubbling PointerEvents,
// moves the focus to input text fields and routes keys to the focused field.
// It dispatches ENTER_FRAME to every object with such a listener on each
// clock frame, and RESIZE, ACTIVATE, DEACTIVATE to its own listeners.
//
// A press goes to the object under the finger. The release gives MOUSE_UP to
// the object under it, then CLICK to the pressed object when the release is
// on it or inside it, else RELEASE_OUTSIDE. Leaving the pressed object while
// down gives it ROLL_OUT once. Where nothing takes the pointer, the stage is
// the target. The path of a bubbling event is fixed, and kept alive, before
// the first listener runs, so a handler may remove its own clip.
#include <memory>
#include <string>

#include "runtime/display/DisplayObjectContainer.h"
#include "runtime/events/Event.h"

namespace rt {

class TextField;
class Clock;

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
    TextField* focus() const;  // null when none, or when it left this stage

    // The press in progress no longer ends in a CLICK (a list being dragged
    // takes the gesture); the pressed object gets ROLL_OUT now if the
    // pointer is still on it.
    void cancelClick();
    bool isPointerDown() const { return pointerDown_; }

    // Marks the installed stage as needing a repaint (display list changes).
    static void requestRepaint();

    void activate();    // dispatches ACTIVATE
    void deactivate();  // dispatches DEACTIVATE

    // The deepest object under the point that takes pointer events, or null.
    DisplayObjectPtr hitTarget(double x, double y) const;
    // Starts the per-frame ENTER_FRAME delivery on the runtime clock.
    void startFrames();
    // Whether a frame tick would do anything here: a clip plays or an object
    // listens to ENTER_FRAME.
    bool wantsFrames() const;

    // Set whenever the display list may have changed; renderers clear it.
    bool needsRepaint = true;

private:
    void onFrame();
    std::shared_ptr<PointerEvent> pointerEvent(const char* type, double x, double y) const;
    DisplayObjectPtr targetAt(double x, double y);
    int width_, height_, fullW_, fullH_;
    std::weak_ptr<DisplayObject> focus_;
    TextField* focusRaw_ = nullptr;
    std::weak_ptr<DisplayObject> pressed_;
    bool pressedOver_ = false;
    bool pointerDown_ = false;
    bool clickCancelled_ = false;
    Clock* frameClock_ = nullptr;
    std::uint64_t frameHandle_ = 0;
};

}  // namespace rt
