// The snowplow live in the real window: the app, the web engine and the
// local host, each a real process, on the offscreen platform. The host's
// snowplow moves from one zone search to the next (Via Della Scia, then its
// next track, then Vicolo Dietro la Scia); the app asks every second here.
// After "Localizza" the marker follows it and the screen shows the trail of
// the three tracks under it, on the desktop and on the iPhone.
//
// Real time: every wait is for a condition, with a deadline.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <string>

#include <nlohmann/json.hpp>

#include "QtApp.h"
#include "WindowProcesses.h"

namespace {

using nlohmann::json;
using windowe2e::Host;
using windowe2e::Window;

// The trail's deep red (#C0262D), drawn over the basemap or a street; the
// marker's orange is far greener.
bool isTrail(QRgb c) {
    return std::abs(qRed(c) - 0xC0) < 30 && qGreen(c) < 90 && qBlue(c) < 100;
}

int trailPixels(const QImage& shot) {
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) n += isTrail(shot.pixel(x, y));
    return n;
}

class WindowLiveE2E : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { qtApp(); }
};

TEST_P(WindowLiveE2E, TheMarkerFollowsTheSnowplowOverItsTrail) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Host host(dir.filePath("host"), "window-live-snowplow.json");
    ASSERT_FALSE(host.url.empty()) << "the host did not start";
    QStringList extra{"--set", "tormelloRefreshSeconds=1"};
    const bool native = *GetParam();
    if (native) extra << "--device" << GetParam();
    Window w(host.url, dir.filePath("storage"), extra);
    const QString shotFile = dir.filePath("shot.png");
    std::string sent;
    ASSERT_NO_FATAL_FAILURE(windowe2e::toTheMap(w, sent));
    const int before = trailPixels(w.screenshot(shotFile));

    const std::string prefix = native ? "as3:" : "";
    w.run("page " + prefix + "layer_clicked_event_951%7CDella%20Scia%7C%7C1.5%7CVia%7CZ52");
    ASSERT_TRUE(w.until([&] {
        std::string t = w.texts();
        return t.find("Via Della Scia") != std::string::npos &&
               t.find("Informazioni sul \n passaggio") != std::string::npos;
    })) << w.texts();
    // On a loaded machine a tap while the card still slides in can miss
    // its button: tapped again until the passage panel shows.
    int probes = 0;
    ASSERT_TRUE(w.until([&] {
        if (w.texts().find("Localizza") != std::string::npos) return true;
        // Every two seconds, past the panels' half-second slides.
        if (probes++ % 10 == 0) w.run("tap \"Informazioni sul\"");
        return false;
    })) << w.texts();
    w.run("tap \"Localizza\"");
    // Two moves on, the marker on the vicolo's last point.
    ASSERT_TRUE(w.until([&] {
        sent += w.statements();
        return sent.find("markerTormello.setPosition(new google.maps.LatLng(44.6936, 10.6584, false))") !=
               std::string::npos;
    })) << "the marker never reached the third track";
    // Three tracks of trail, a few hundred metres, on the screen.
    const auto drawn = w.until<int>([&]() -> std::optional<int> {
        const int n = trailPixels(w.screenshot(shotFile));
        return n > before + 400 ? std::optional<int>(n) : std::nullopt;
    });
    EXPECT_TRUE(drawn) << "no trail on the screen: " << trailPixels(w.screenshot(shotFile)) << " pixels";
    w.run("page " + prefix + "marker_click_event");
    EXPECT_TRUE(w.until([&] {
        return w.texts().find("Lo tormello si trova in: Vicolo Dietro la Scia") != std::string::npos;
    })) << w.texts();
}

INSTANTIATE_TEST_SUITE_P(Devices, WindowLiveE2E, ::testing::Values("", "iPhone OS 7.0.4 iPhone5,2"),
                         [](const auto& info) {
                             return std::string(*info.param ? "IPhone" : "Desktop");
                         });

}  // namespace
