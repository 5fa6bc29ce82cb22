#pragma once
// Dispatches events by type to listeners registered with a token.
//
// Listeners may add or remove listeners, and even drop the last reference to
// the dispatcher, while an event is being delivered: delivery works on a
// snapshot and skips listeners removed meanwhile. Everything runs on the one
// event thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/events/Event.h"

namespace rt {

using ListenerId = std::uint64_t;
using Listener = std::function<void(Event&)>;

class EventDispatcher {
public:
    EventDispatcher();
    virtual ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    ListenerId addEventListener(const std::string& type, Listener listener);
    // Returns false when the token was not (or no longer) registered here.
    bool removeEventListener(ListenerId id);
    void removeEventListeners(const std::string& type);
    void removeAllEventListeners();
    bool hasEventListener(const std::string& type) const;

    // Delivers to this object's listeners (display objects override this to
    // run the capture-less target and bubble phases). Returns false when a
    // cancelable event was prevented.
    virtual bool dispatchEvent(Event& event);
    bool dispatchEvent(const std::string& type);

protected:
    // Runs this object's listeners for the event, with currentTarget = this.
    void deliver(Event& event);

private:
    struct Entry {
        ListenerId id;
        std::string type;
        std::shared_ptr<Listener> fn;
    };
    std::vector<Entry> listeners_;
    std::shared_ptr<bool> alive_;
};

}  // namespace rt
