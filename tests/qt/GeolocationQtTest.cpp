// The window's position source over QtPositioning, driven by a source that
// the test plays.
#include "platform/qt/GeolocationQt.h"

#include <gtest/gtest.h>

#include <QGeoPositionInfoSource>
#include <cmath>
#include <optional>
#include <vector>

#include "QtApp.h"
#include "runtime/events/Event.h"
#include "runtime/events/EventTypes.h"

namespace {

// Plays the positioning backend: it keeps what GeolocationQt asks of it in public fields and sends
// Qt's signals when a test calls report or fail.
class PlayedSource : public QGeoPositionInfoSource {
  public:
    explicit PlayedSource(PositioningMethods methods = AllPositioningMethods)
        : QGeoPositionInfoSource(nullptr), methods_(methods) {}
    void setUpdateInterval(int ms) override {
        QGeoPositionInfoSource::setUpdateInterval(ms);
        asked = ms;
    }
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    // With NoPositioningMethods here, GeolocationQt counts the source as none at all.
    PositioningMethods supportedPositioningMethods() const override { return methods_; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return error_; }
    void startUpdates() override {
        running = true;
        // The failure shows only through error(), with no errorOccurred signal, so whoever starts
        // the source has to ask afterwards.
        if (failOnStart) error_ = UnknownSourceError;
    }
    void stopUpdates() override { running = false; }
    void requestUpdate(int) override {}

    void report(double lat, double lng, std::optional<double> speed) {
        QGeoPositionInfo info(QGeoCoordinate(lat, lng), QDateTime::currentDateTimeUtc());
        // Without a speed the attribute stays unset, which Qt keeps apart from a speed of zero.
        if (speed) info.setAttribute(QGeoPositionInfo::GroundSpeed, *speed);
        emit positionUpdated(info);
    }
    void fail(Error e) {
        // Set before the signal goes out, so a slot that calls error() sees the same value it was
        // sent.
        error_ = e;
        emit errorOccurred(e);
    }

    bool running = false;
    bool failOnStart = false;
    // Stays at -1 until an interval is asked for.
    int asked = -1;

  private:
    PositioningMethods methods_;
    Error error_ = NoError;
};

struct Seen {
    double lat, lng, speed;
};

TEST(GeolocationQtTest, UpdatesReachTheAppAsPositionEvents) {
    qtApp();
    auto* source = new PlayedSource;
    qtfront::GeolocationQt geo(source);
    std::vector<Seen> seen;
    // The listener runs inside report: no event loop turns between the three reports and the count
    // of three below.
    geo.addEventListener(rt::EventType::UPDATE, [&](rt::Event& e) {
        auto& p = static_cast<rt::GeolocationEvent&>(e);
        seen.push_back({p.latitude, p.longitude, p.speed});
    });
    EXPECT_TRUE(geo.isSupported());
    geo.setRequestedUpdateInterval(5000);
    EXPECT_EQ(source->asked, 5000);
    geo.start();
    EXPECT_TRUE(source->running);
    source->report(44.7, 10.6, 2.5);
    source->report(44.8, 10.7, std::nullopt);
    // A position that is not a number still becomes an event. It is passed on with its NaN and not
    // held back here.
    source->report(NAN, 10.7, 1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_DOUBLE_EQ(seen[0].lat, 44.7);
    EXPECT_DOUBLE_EQ(seen[0].lng, 10.6);
    EXPECT_DOUBLE_EQ(seen[0].speed, 2.5);
    EXPECT_DOUBLE_EQ(seen[1].speed, 0) << "no speed reported: standing";
    EXPECT_TRUE(std::isnan(seen[2].lat)) << "the app drops it";
    geo.stop();
    EXPECT_FALSE(source->running);
}

// Support can be missing from the outset, be lost at start, or be lost later through a signal.
// Each block has its own source, because a lost one would spoil the next case.
TEST(GeolocationQtTest, ASourceWithoutMethodsOrFailingToStartIsNoSource) {
    qtApp();
    {
        qtfront::GeolocationQt geo(new PlayedSource(QGeoPositionInfoSource::NoPositioningMethods));
        EXPECT_FALSE(geo.isSupported());
    }
    {
        auto* source = new PlayedSource;
        source->failOnStart = true;
        qtfront::GeolocationQt geo(source);
        // The source looks usable until this call, and the error it leaves behind is what ends
        // support.
        geo.start();
        EXPECT_FALSE(geo.isSupported());
    }
    {
        auto* source = new PlayedSource;
        qtfront::GeolocationQt geo(source);
        // Refused access mutes the source but leaves it supported, so muted and isSupported have
        // to be asked separately.
        source->fail(QGeoPositionInfoSource::AccessError);
        EXPECT_TRUE(geo.muted());
        EXPECT_TRUE(geo.isSupported());
        source->fail(QGeoPositionInfoSource::UpdateTimeoutError);
        EXPECT_TRUE(geo.isSupported()) << "a late fix is no failure";
        // The errors come one after another on the same source: access refused and timed out both
        // leave it supported, and only the closed source ends that.
        source->fail(QGeoPositionInfoSource::ClosedError);
        EXPECT_FALSE(geo.isSupported());
    }
}

// A script speaks for the source: the app gets what a real update of the
// same numbers gives, started or not, and a coordinate that is not a
// number does not take the other one with it.
TEST(GeolocationQtTest, AScriptedUpdateIsTheSourcesOwn) {
    qtApp();
    auto* source = new PlayedSource;
    qtfront::GeolocationQt geo(source);
    std::vector<rt::GeolocationEvent> seen;
    geo.addEventListener(rt::EventType::UPDATE, [&](rt::Event& e) {
        // Copies the whole event, so its type and accuracy can still be compared after the
        // listener has returned.
        seen.push_back(static_cast<rt::GeolocationEvent&>(e));
    });
    EXPECT_TRUE(geo.present());
    // The source was never started, yet its update arrives. The scripted call below uses the same
    // numbers, so the first two events must agree in each field checked.
    source->report(44.7, 10.6, 2.5);
    geo.reportUpdate(44.7, 10.6, 2.5);
    geo.reportUpdate(NAN, 10.6, 0);
    ASSERT_EQ(seen.size(), 3u);
    for (const auto& e : {seen[0], seen[1]}) {
        EXPECT_EQ(e.type, rt::EventType::UPDATE);
        EXPECT_DOUBLE_EQ(e.latitude, 44.7);
        EXPECT_DOUBLE_EQ(e.longitude, 10.6);
        EXPECT_DOUBLE_EQ(e.speed, 2.5);
        EXPECT_TRUE(std::isnan(e.horizontalAccuracy)) << "no accuracy reported";
    }
    EXPECT_TRUE(std::isnan(seen[2].latitude));
    EXPECT_DOUBLE_EQ(seen[2].longitude, 10.6);
    EXPECT_FALSE(source->running) << "speaking for the source does not start it";
}

TEST(GeolocationQtTest, WithoutASourceNothingIsPresent) {
    qtApp();
    qtfront::GeolocationQt none(qtfront::GeolocationQt::Choice::NoSource);
    EXPECT_FALSE(none.isSupported());
    EXPECT_FALSE(none.present());
    // Without a source the interval, start and stop are accepted and change nothing, so the app
    // can call them without asking first.
    none.setRequestedUpdateInterval(5000);
    none.start();
    none.stop();
    EXPECT_FALSE(none.isSupported());
}

}  // namespace
