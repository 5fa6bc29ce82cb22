#pragma once
// The device's position source, wrapped. Follow-me reads the last point
// from here; without a source a fixed point stands in for the user.
#include <optional>
#include <utility>

#include "runtime/events/EventDispatcher.h"

class GeoLoc : public rt::EventDispatcher {
public:
    static constexpr const char* EVENT_GEO_UPDATE = "geo_update";
    static constexpr double FALLBACK_LATITUDE = 44.69277931;
    static constexpr double FALLBACK_LONGITUDE = 10.62931454;

    GeoLoc() = default;
    ~GeoLoc() override;

    void startGeo();
    void stopGeo();
    std::optional<std::pair<double, double>> getLastPoint() const { return lastPoint; }
    double getLastSpeed() const { return lastSpeed; }

    std::optional<std::pair<double, double>> lastPoint;  // latitude, longitude
    double lastSpeed = 0;  // km/h
    bool geoActive = false;

private:
    void onUpdate(rt::Event& event);
    bool sourceCreated_ = false;
    rt::ListenerId updateListener_ = 0;
};
