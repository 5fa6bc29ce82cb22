#pragma once
// Events of the runtime. Listeners take an Event& and may downcast to the
// concrete kind the event type promises (a "click" is always a PointerEvent).
#include <string>

namespace rt {

class EventDispatcher;

class Event {
public:
    explicit Event(std::string type, bool bubbles = false, bool cancelable = false)
        : type(std::move(type)), bubbles(bubbles), cancelable(cancelable) {}
    virtual ~Event() = default;

    std::string type;
    bool bubbles = false;
    bool cancelable = false;
    EventDispatcher* target = nullptr;
    EventDispatcher* currentTarget = nullptr;

    void stopPropagation() { propagationStopped_ = true; }
    void preventDefault() {
        if (cancelable) defaultPrevented_ = true;
    }
    bool isPropagationStopped() const { return propagationStopped_; }
    bool isDefaultPrevented() const { return defaultPrevented_; }

private:
    bool propagationStopped_ = false;
    bool defaultPrevented_ = false;
};

// Pointer (mouse or touch) events; coordinates in stage pixels and in the
// current target's space.
class PointerEvent : public Event {
public:
    using Event::Event;
    double stageX = 0, stageY = 0;
    double localX = 0, localY = 0;
};

class KeyEvent : public Event {
public:
    using Event::Event;
    int keyCode = 0;       // see Keys in EventTypes.h
    std::string text;      // UTF-8 text the key produced, empty for control keys
};

// Status reports of native extensions and similar sources.
class StatusEvent : public Event {
public:
    StatusEvent(std::string type, std::string code, std::string level)
        : Event(std::move(type)), code(std::move(code)), level(std::move(level)) {}
    std::string code;
    std::string level;
};

// A web view that is about to change (cancelable) or has changed location.
class LocationChangeEvent : public Event {
public:
    LocationChangeEvent(std::string type, std::string location, bool cancelable)
        : Event(std::move(type), false, cancelable), location(std::move(location)) {}
    std::string location;
};

class GeolocationEvent : public Event {
public:
    using Event::Event;
    double latitude = 0, longitude = 0, speed = 0;
    double horizontalAccuracy = 0;
};

class ErrorEvent : public Event {
public:
    ErrorEvent(std::string type, std::string text) : Event(std::move(type)), text(std::move(text)) {}
    std::string text;
};

}  // namespace rt
