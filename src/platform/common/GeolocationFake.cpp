/*
 * Plays a queue of positions to listeners, one per clock timer. Both start() and script() lead to
 * arm(), whose timer delivers the front position and arms the next. A stop() cancels the timer but
 * keeps the queue, so a later start() goes on where it left off.
 */
#include "platform/common/GeolocationFake.h"

#include "runtime/events/EventTypes.h"

namespace common {

GeolocationFake::~GeolocationFake() {
    if (timer_) clock_.cancel(timer_);
}

void GeolocationFake::start() {
    if (started_) return;
    started_ = true;
    ++starts_;
    arm();
}

void GeolocationFake::stop() {
    started_ = false;
    if (timer_) clock_.cancel(timer_);
    timer_ = 0;
}

void GeolocationFake::deliver(const Position& p) {
    rt::GeolocationEvent e(rt::EventType::UPDATE);
    e.latitude = p.latitude;
    e.longitude = p.longitude;
    e.speed = p.speed;
    e.horizontalAccuracy = p.horizontalAccuracy;
    dispatchEvent(e);
}

void GeolocationFake::script(std::deque<Position> positions) {
    queued_ = std::move(positions);
    if (started_ && !timer_) arm();
}

void GeolocationFake::arm() {
    if (!started_ || queued_.empty() || timer_) return;
    timer_ = clock_.callLater(interval_, [this] {
        timer_ = 0;
        if (!started_ || queued_.empty()) return;
        Position p = queued_.front();
        queued_.pop_front();
        // Armed before delivery, so a listener that calls stop() also cancels the next timer.
        arm();
        deliver(p);
    });
}

}  // namespace common
