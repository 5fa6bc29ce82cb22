// A position source for the window's end-to-end tests, found by
// QtPositioning as a desktop's own would be (QT_PLUGIN_PATH). It reports
// nothing by itself: the tests' positions come from the script. What the
// app asks of it (interval, start, stop) goes to the file named by
// TORMELLO_POSITION_LOG, one line each, so a test can see it.
#include <QFile>
#include <QGeoPositionInfoSource>
#include <QGeoPositionInfoSourceFactory>
#include <QObject>
#include <QtPlugin>

namespace {

void note(const QByteArray& line) {
    const QString path = qEnvironmentVariable("TORMELLO_POSITION_LOG");
    if (path.isEmpty()) return;
    QFile f(path);
    if (f.open(QIODevice::Append)) f.write(line + "\n");
}

class SilentSource : public QGeoPositionInfoSource {
  public:
    explicit SilentSource(QObject* parent) : QGeoPositionInfoSource(parent) {}
    void setUpdateInterval(int ms) override {
        QGeoPositionInfoSource::setUpdateInterval(ms);
        note("interval " + QByteArray::number(ms));
    }
    QGeoPositionInfo lastKnownPosition(bool) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override {
        return SatellitePositioningMethods;
    }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return NoError; }
    void startUpdates() override { note("start"); }
    void stopUpdates() override { note("stop"); }
    void requestUpdate(int) override {}
};

}  // namespace

class SilentSourceFactory : public QObject, public QGeoPositionInfoSourceFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.position.sourcefactory/6.0" FILE "plugin.json")
    Q_INTERFACES(QGeoPositionInfoSourceFactory)
  public:
    QGeoPositionInfoSource* positionInfoSource(QObject* parent, const QVariantMap&) override {
        return new SilentSource(parent);
    }
    QGeoSatelliteInfoSource* satelliteInfoSource(QObject*, const QVariantMap&) override {
        return nullptr;
    }
    QGeoAreaMonitorSource* areaMonitor(QObject*, const QVariantMap&) override { return nullptr; }
};

#include "PositionSourcePlugin.moc"
