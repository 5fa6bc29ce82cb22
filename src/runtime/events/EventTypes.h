#pragma once
// The event type names the runtime dispatches.
namespace rt::EventType {

// Pointer events, bubbling.
inline constexpr const char* MOUSE_DOWN = "mouseDown";            // press
inline constexpr const char* MOUSE_UP = "mouseUp";                // release over the object
inline constexpr const char* CLICK = "click";                     // press and release on it
inline constexpr const char* ROLL_OUT = "rollOut";                // pointer left it while pressed
inline constexpr const char* RELEASE_OUTSIDE = "releaseOutside";  // pressed on it, released elsewhere
inline constexpr const char* MOUSE_MOVE = "mouseMove";

// Display list.
inline constexpr const char* ADDED = "added";
inline constexpr const char* ADDED_TO_STAGE = "addedToStage";
inline constexpr const char* REMOVED = "removed";
inline constexpr const char* REMOVED_FROM_STAGE = "removedFromStage";
inline constexpr const char* ENTER_FRAME = "enterFrame";

// Stage and application.
inline constexpr const char* RESIZE = "resize";
inline constexpr const char* ACTIVATE = "activate";
inline constexpr const char* DEACTIVATE = "deactivate";

// Text fields.
inline constexpr const char* CHANGE = "change";
inline constexpr const char* FOCUS_IN = "focusIn";
inline constexpr const char* FOCUS_OUT = "focusOut";
inline constexpr const char* KEY_DOWN = "keyDown";
inline constexpr const char* KEY_UP = "keyUp";

// Timers.
inline constexpr const char* TIMER = "timer";
inline constexpr const char* TIMER_COMPLETE = "timerComplete";

// Loading, web view and services.
inline constexpr const char* COMPLETE = "complete";
inline constexpr const char* IO_ERROR = "ioError";
inline constexpr const char* SECURITY_ERROR = "securityError";
inline constexpr const char* ERROR = "error";
inline constexpr const char* LOCATION_CHANGING = "locationChanging";
inline constexpr const char* LOCATION_CHANGE = "locationChange";
inline constexpr const char* STATUS = "status";
inline constexpr const char* UPDATE = "update";

}  // namespace rt::EventType

namespace rt::Keys {
inline constexpr int BACKSPACE = 8;
inline constexpr int TAB = 9;
inline constexpr int ENTER = 13;
inline constexpr int ESCAPE = 27;
inline constexpr int LEFT = 37;
inline constexpr int RIGHT = 39;
inline constexpr int DELETE = 46;
inline constexpr int BACK = 0x01000061;  // the device's back key
}  // namespace rt::Keys
