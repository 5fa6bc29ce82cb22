#pragma once
#include <memory>

#include "runtime/services/Geolocation.h"

class QGeoPositionInfoSource;
class QObject;

namespace qtfront {

// The device's position through QtPositioning. The desktop's default source
// counts only when it offers a positioning method and starts without an
// error; otherwise the app is told there is no source and uses its fixed
// position. Updates arrive on the Qt event thread, which is the app's.
class GeolocationQt : public rt::Geolocation {
  public:
    // A given source is taken over (tests, a replayed log); null asks for
    // the desktop's default one.
    explicit GeolocationQt(QGeoPositionInfoSource* source = nullptr);
    ~GeolocationQt() override;

    bool isSupported() const override;
    bool muted() const override { return muted_; }
    void setRequestedUpdateInterval(double ms) override;
    void start() override;
    void stop() override;

  private:
    std::unique_ptr<QObject> owner_;  // parent of the source and its connections
    QGeoPositionInfoSource* source_ = nullptr;
    bool failed_ = false;
    bool muted_ = false;
};

}  // namespace qtfront
