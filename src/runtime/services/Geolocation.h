#pragma once
// The position source. Updates are dispatched as GeolocationEvent of type
// EventType::UPDATE on the event thread.
#include "runtime/events/EventDispatcher.h"

namespace rt {

class Geolocation : public EventDispatcher {
public:
    virtual bool isSupported() const = 0;
    virtual bool muted() const = 0;  // the user refused access
    virtual void setRequestedUpdateInterval(double ms) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

}  // namespace rt
