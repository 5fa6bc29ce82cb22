#pragma once
#include <memory>

#include "platform/common/ScriptedPositionSource.h"
#include "runtime/services/Geolocation.h"

class QGeoPositionInfo;
class QGeoPositionInfoSource;
class QObject;

namespace qtfront {

// The device's position through QtPositioning. The desktop's default source
// counts only when it offers a positioning method and starts without an
// error; otherwise the app is told there is no source and uses its fixed
// position. Updates arrive on the Qt event thread, which is the app's.
//
// A script speaks for the source through the same conversion a real update
// takes, so the app cannot tell the two apart.
class GeolocationQt : public rt::Geolocation, public common::ScriptedPositionSource {
  public:
    enum class Choice {
        DesktopDefault,
        NoSource,  // a device without one (--no-position-source)
    };
    explicit GeolocationQt(Choice choice = Choice::DesktopDefault);
    // The source is taken over (tests, a replayed log).
    explicit GeolocationQt(QGeoPositionInfoSource* source);
    ~GeolocationQt() override;

    bool isSupported() const override;
    bool muted() const override { return muted_; }
    void setRequestedUpdateInterval(double ms) override;
    void start() override;
    void stop() override;

    bool present() const override { return isSupported(); }
    void reportUpdate(double latitude, double longitude, double speed) override;

  private:
    void adopt(QGeoPositionInfoSource* source);
    // The desktop's source is looked for when the app first asks about
    // one: its plugins and their bus connection cost the window's start
    // several milliseconds, and most runs never follow the user.
    QGeoPositionInfoSource* source() const;
    void deliver(const QGeoPositionInfo& info);

    std::unique_ptr<QObject> owner_;  // parent of the source and its connections
    QGeoPositionInfoSource* source_ = nullptr;
    mutable bool lookForDefault_ = false;
    bool failed_ = false;
    bool muted_ = false;
};

}  // namespace qtfront
