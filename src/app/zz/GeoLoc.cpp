/*
 * Passes positions from the runtime's geolocation service on as its own update event, storing the
 * point first so that handlers can read it. startGeo subscribes and starts the service, or reports
 * the fallback point when there is none; stopGeo ends the subscription.
 */
#include "zz/GeoLoc.h"

#include <cmath>

#include "runtime/events/EventTypes.h"
#include "runtime/services/Geolocation.h"
#include "runtime/services/Runtime.h"
#include "zz/Globals.h"

namespace {
rt::Geolocation* source() {
    auto* geo = rt::Runtime::services().geolocation;
    return geo && geo->isSupported() ? geo : nullptr;
}
}  // namespace

GeoLoc::~GeoLoc() {
    // The listener captures this, so it has to be gone before the object is.
    if (auto* geo = rt::Runtime::services().geolocation; geo && updateListener_)
        geo->removeEventListener(updateListener_);
}

void GeoLoc::startGeo() {
    rt::Geolocation* geo = source();
    if (!geo) {
        lastPoint = std::make_pair(FALLBACK_LATITUDE, FALLBACK_LONGITUDE);
        dispatchEvent(EVENT_GEO_UPDATE);
        return;
    }
    sourceCreated_ = true;
    // The setting is in seconds, the service takes milliseconds: 5 becomes 5000.
    geo->setRequestedUpdateInterval(Globals::geoRefreshInterval * 1000);
    if (!updateListener_)
        updateListener_ = geo->addEventListener(rt::EventType::UPDATE, [this](rt::Event& e) { onUpdate(e); });
    geo->start();
    geoActive = true;
}

void GeoLoc::stopGeo() {
    rt::Geolocation* geo = source();
    if (!geo) return;
    if (updateListener_) geo->removeEventListener(updateListener_);
    updateListener_ = 0;
    geo->stop();
    geoActive = false;
}

void GeoLoc::onUpdate(rt::Event& event) {
    auto* update = dynamic_cast<rt::GeolocationEvent*>(&event);
    if (!update || std::isnan(update->latitude) || std::isnan(update->longitude)) return;
    lastPoint = std::make_pair(update->latitude, update->longitude);
    // From metres per second: 10 becomes 36.
    lastSpeed = update->speed * 3.6;
    dispatchEvent(EVENT_GEO_UPDATE);
}
