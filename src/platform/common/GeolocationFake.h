#pragma once
// A position source driven by the test: deliver() reports one position now;
// script() queues positions that are reported one per requested interval on
// the clock while the source is started.
#include <deque>

#include "platform/common/ScriptedPositionSource.h"
#include "runtime/services/Geolocation.h"
#include "runtime/time/Clock.h"

namespace common {

struct Position {
    double latitude = 0, longitude = 0, speed = 0, horizontalAccuracy = 10;
};

class GeolocationFake : public rt::Geolocation, public ScriptedPositionSource {
  public:
    explicit GeolocationFake(rt::Clock& clock) : clock_(clock) {}
    ~GeolocationFake() override;

    bool isSupported() const override { return supported; }
    bool muted() const override { return isMuted; }
    void setRequestedUpdateInterval(double ms) override { interval_ = ms; }
    void start() override;
    void stop() override;

    // Dispatches UPDATE at once, started or not (a test may want either).
    void deliver(const Position& p);
    void script(std::deque<Position> positions);

    bool present() const override { return supported; }
    void reportUpdate(double latitude, double longitude, double speed) override {
        Position p;
        p.latitude = latitude;
        p.longitude = longitude;
        p.speed = speed;
        deliver(p);
    }

    bool started() const { return started_; }
    double requestedInterval() const { return interval_; }
    int startCount() const { return starts_; }

    bool supported = true;
    bool isMuted = false;

  private:
    void arm();
    rt::Clock& clock_;
    std::deque<Position> queued_;
    double interval_ = 1000;
    bool started_ = false;
    int starts_ = 0;
    rt::TimerHandle timer_ = 0;
};

}  // namespace common
