#include "runtime/events/EventDispatcher.h"

#include <algorithm>

#include "runtime/events/EventTypes.h"
#include "runtime/services/Runtime.h"
#include "runtime/time/Clock.h"

namespace rt {

namespace {
// One counter serves every dispatcher, so a token from one never matches an entry in another. The
// first id is 1.
ListenerId nextListenerId() {
    static ListenerId next = 0;
    return ++next;
}
}  // namespace

EventDispatcher::EventDispatcher() : alive_(std::make_shared<bool>(true)) {}

EventDispatcher::~EventDispatcher() { *alive_ = false; }

ListenerId EventDispatcher::addEventListener(const std::string& type, Listener listener) {
    ListenerId id = nextListenerId();
    listeners_.push_back({id, type, std::make_shared<Listener>(std::move(listener))});
    // A driver that sleeps through idle frames wakes for this one's.
    if (type == EventType::ENTER_FRAME)
        if (Clock* clock = Runtime::services().clock) clock->wake();
    return id;
}

bool EventDispatcher::removeEventListener(ListenerId id) {
    auto it = std::find_if(listeners_.begin(), listeners_.end(),
                           [id](const Entry& e) { return e.id == id; });
    if (it == listeners_.end()) return false;
    listeners_.erase(it);
    return true;
}

void EventDispatcher::removeEventListeners(const std::string& type) {
    std::erase_if(listeners_, [&](const Entry& e) { return e.type == type; });
}

void EventDispatcher::removeAllEventListeners() { listeners_.clear(); }

bool EventDispatcher::hasEventListener(const std::string& type) const {
    return std::any_of(listeners_.begin(), listeners_.end(),
                       [&](const Entry& e) { return e.type == type; });
}

bool EventDispatcher::dispatchEvent(Event& event) {
    event.target = this;
    deliver(event);
    return !event.isDefaultPrevented();
}

bool EventDispatcher::dispatchEvent(const std::string& type) {
    Event e(type);
    return dispatchEvent(e);
}

void EventDispatcher::deliver(Event& event) {
    // The shared pointers keep a callable alive while it runs, even if it removes itself.
    // Listeners added during delivery wait for the next event.
    std::vector<std::pair<ListenerId, std::shared_ptr<Listener>>> snapshot;
    for (const Entry& e : listeners_)
        if (e.type == event.type) snapshot.emplace_back(e.id, e.fn);
    if (snapshot.empty()) return;
    // This copy outlives the dispatcher, so the flag can be read before listeners_ is touched.
    std::shared_ptr<bool> alive = alive_;
    for (auto& [id, fn] : snapshot) {
        if (!*alive) return;
        // Skip listeners removed by an earlier listener of the same event.
        bool stillThere = std::any_of(listeners_.begin(), listeners_.end(),
                                      [id = id](const Entry& e) { return e.id == id; });
        if (!stillThere) continue;
        event.currentTarget = this;
        (*fn)(event);
    }
}

}  // namespace rt
