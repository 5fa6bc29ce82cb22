/*
 * Turns QtPositioning updates into UPDATE events. The source is either given or looked up by
 * source() on first need, and adopt() connects its signals; real and scripted positions meet in
 * deliver(), which dispatches them. Errors are kept as flags: failed_ makes isSupported() false
 * and is not cleared again, while muted_ does not affect it.
 */
#include "platform/qt/GeolocationQt.h"

#include <QDateTime>
#include <QGeoPositionInfoSource>
#include <QObject>
#include <cmath>
#include <limits>

#include "runtime/events/Event.h"
#include "runtime/events/EventTypes.h"

namespace qtfront {

GeolocationQt::GeolocationQt(Choice choice)
    : owner_(std::make_unique<QObject>()), lookForDefault_(choice == Choice::DesktopDefault) {}

QGeoPositionInfoSource* GeolocationQt::source() const {
    if (lookForDefault_) {
        // Cleared before the lookup, so the desktop is asked once even when it has no source to
        // give and source_ stays null.
        lookForDefault_ = false;
        auto* self = const_cast<GeolocationQt*>(this);
        self->adopt(QGeoPositionInfoSource::createDefaultSource(self->owner_.get()));
    }
    return source_;
}

GeolocationQt::GeolocationQt(QGeoPositionInfoSource* source) : owner_(std::make_unique<QObject>()) {
    adopt(source);
}

void GeolocationQt::adopt(QGeoPositionInfoSource* source) {
    source_ = source;
    if (!source_) return;
    // owner_ is both the source's parent and the context of the connections, so destroying it
    // deletes the source and ends the callbacks that capture `this`.
    source_->setParent(owner_.get());
    QObject::connect(source_, &QGeoPositionInfoSource::positionUpdated, owner_.get(),
                     [this](const QGeoPositionInfo& info) { deliver(info); });
    QObject::connect(source_, &QGeoPositionInfoSource::errorOccurred, owner_.get(),
                     [this](QGeoPositionInfoSource::Error error) {
                         // Refused access only mutes, and a timeout means no position came in
                         // time, so the source stays usable after either.
                         if (error == QGeoPositionInfoSource::AccessError)
                             muted_ = true;
                         else if (error != QGeoPositionInfoSource::UpdateTimeoutError)
                             failed_ = true;
                     });
}

GeolocationQt::~GeolocationQt() {
    if (source_) source_->stopUpdates();
}

void GeolocationQt::deliver(const QGeoPositionInfo& info) {
    rt::GeolocationEvent e(rt::EventType::UPDATE);
    const QGeoCoordinate c = info.coordinate();
    e.latitude = c.latitude();
    e.longitude = c.longitude();
    // A missing speed becomes 0, but a missing accuracy becomes NaN, which listeners can tell from
    // a perfect 0.
    e.speed = info.hasAttribute(QGeoPositionInfo::GroundSpeed)
                  ? info.attribute(QGeoPositionInfo::GroundSpeed)
                  : 0;
    e.horizontalAccuracy = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                               ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                               : std::numeric_limits<double>::quiet_NaN();
    dispatchEvent(e);
}

void GeolocationQt::reportUpdate(double latitude, double longitude, double speed) {
    // Set one by one: the two-number constructor drops both halves when
    // either is not a number, and the app should see what was sent.
    QGeoCoordinate c;
    c.setLatitude(latitude);
    c.setLongitude(longitude);
    QGeoPositionInfo info(c, QDateTime::currentDateTimeUtc());
    // No accuracy is set, so a scripted event carries NaN there. This path needs no source at all.
    info.setAttribute(QGeoPositionInfo::GroundSpeed, speed);
    deliver(info);
}

bool GeolocationQt::isSupported() const {
    // A desktop without a location service still hands out a default source
    // that knows no method and fails as it starts.
    QGeoPositionInfoSource* s = source();
    return s && !failed_ &&
           s->supportedPositioningMethods() != QGeoPositionInfoSource::NoPositioningMethods;
}

void GeolocationQt::setRequestedUpdateInterval(double ms) {
    if (QGeoPositionInfoSource* s = source())
        s->setUpdateInterval(static_cast<int>(std::lround(ms)));
}

void GeolocationQt::start() {
    if (!source()) return;
    source_->startUpdates();
    // The error is also read right after starting, so isSupported() reflects a failed start as
    // soon as start() returns.
    if (source_->error() != QGeoPositionInfoSource::NoError &&
        source_->error() != QGeoPositionInfoSource::UpdateTimeoutError)
        failed_ = true;
}

void GeolocationQt::stop() {
    // Uses source_ directly, since stopping should not set off the lookup of a default source.
    if (source_) source_->stopUpdates();
}

}  // namespace qtfront
