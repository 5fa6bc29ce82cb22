#pragma once
// The port a script plays on: what differs between the runner on the
// virtual clock and the window on the real one. How time passes for `wait`,
// how pointer and keys reach the screen, what lies above the stage (web
// views), how the map page reports an event and what statements it got,
// where pictures of the screen come from, how the position source reports,
// what was handed to the desktop, and how the stage is resized. Everything else the interpreter
// reads from the stage and the hosted app itself.
#include <string>
#include <utility>
#include <vector>

#include "platform/common/ScriptedPositionSource.h"
#include "platform/common/UrlOpenerRecorder.h"
#include "runtime/display/Geometry.h"
#include "runtime/display/Stage.h"

namespace rt {
class Clock;
}

namespace common {

class ScriptDevice {
  public:
    virtual ~ScriptDevice() = default;

    virtual rt::Stage& stage() = 0;
    virtual rt::Clock& clock() = 0;

    // Lets ms of the device's time pass, delivering what arrives on the way.
    virtual void passTime(double ms) = 0;
    // Lets the work an input started run, without passing time.
    virtual void settle() = 0;

    // Input in stage pixels; by default straight to the stage.
    virtual void pointerDown(double x, double y) { stage().pointerDown(x, y); }
    virtual void pointerMove(double x, double y) { stage().pointerMove(x, y); }
    virtual void pointerUp(double x, double y) { stage().pointerUp(x, y); }
    virtual void keyDown(int keyCode, const std::string& text) { stage().keyDown(keyCode, text); }
    virtual void keyUp(int keyCode) { stage().keyUp(keyCode); }

    // Areas drawn above the whole stage (web views): the texts under them
    // are not seen.
    virtual std::vector<rt::Rect> areasAboveStage() = 0;

    struct PageReply {
        bool ok = false;
        bool moved = false;  // false: the app stopped the navigation
        std::string error;
    };
    // The map page sets its location to url.
    virtual PageReply pageNavigate(const std::string& url) = 0;
    // The statements the page received since the last call.
    virtual std::vector<std::string> takeStatements() = 0;
    // The native iOS web view extension sends a status report; false, with a
    // reason, when the app runs no native web view.
    virtual bool nativeReport(const std::string& code, const std::string& level,
                              std::string& error) {
        (void)code;
        (void)level;
        error = "no native web view";
        return false;
    }

    // A PNG of the screen; false, with a reason, when none could be written.
    virtual bool writeScreenshot(const std::string& file, std::string& error) = 0;

    // The position source reports one update (speed in m/s); false, with a
    // reason, when the device has none. Both front ends speak for their own
    // source the same way, so the answers agree.
    bool reportPosition(double latitude, double longitude, double speed, std::string& error) {
        ScriptedPositionSource* source = positionSource();
        if (!source || !source->present()) {
            error = "this device has no position source";
            return false;
        }
        source->reportUpdate(latitude, longitude, speed);
        return true;
    }
    // The addresses handed to the desktop since the last call.
    std::vector<std::string> takeOpened() {
        UrlOpenerRecorder* record = openedRecord();
        return record ? record->take() : std::vector<std::string>{};
    }
    // The notifications the app sent since the last call, as title and
    // body; none where the device keeps no record of them.
    virtual std::vector<std::pair<std::string, std::string>> takeNotifications() { return {}; }
    // The stage takes a new size and says so (RESIZE).
    virtual void resize(int width, int height) { stage().setSize(width, height); }

  protected:
    // The device's position source; null where a script cannot reach one.
    virtual ScriptedPositionSource* positionSource() { return nullptr; }
    // Where the addresses the app opens are kept; null where none are.
    virtual UrlOpenerRecorder* openedRecord() { return nullptr; }
};

}  // namespace common
