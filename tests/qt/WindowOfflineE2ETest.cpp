// A start while the host is down, in the real window and web engine: the
// map area shows what is wrong instead of an empty white page, and
// "Riprova" brings the map once the host is back, on the desktop view and
// on the iPhone's native one.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <string>

#include "QtApp.h"
#include "WindowProcesses.h"

namespace {

using windowe2e::Host;
using windowe2e::Window;

// The port of a host address "http://127.0.0.1:N/".
QString portOf(const std::string& url) {
    const auto colon = url.rfind(':');
    return QString::fromStdString(url.substr(colon + 1, url.find('/', colon) - colon - 1));
}

// How much of a picture's map area (its middle, clear of the toolbar and
// the footer on every screen) is drawn in the main roads' purple.
int mainRoadPixels(const QImage& shot) {
    int n = 0;
    for (int y = shot.height() / 5; y < shot.height() * 3 / 4; ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            n += qRed(c) > 120 && qBlue(c) > 120 && qGreen(c) < qRed(c) - 50;
        }
    return n;
}

class WindowOfflineE2E : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { qtApp(); }
};

TEST_P(WindowOfflineE2E, TheMapAreaSaysSoAndRiprovaBringsTheMap) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string url;
    {
        Host gone(dir.filePath("gone"));
        url = gone.url;
    }
    ASSERT_FALSE(url.empty()) << "the host did not start";
    QStringList extra{"--screen", "640x960"};
    if (*GetParam()) extra << "--device" << GetParam();
    Window w(url, dir.filePath("storage"), extra);
    const QString shotFile = dir.filePath("shot.png");

    ASSERT_TRUE(w.until([&] { return w.texts().find("Connessione non disponibile") != std::string::npos; }))
        << w.texts();
    w.run("tap \"OK\"");
    ASSERT_TRUE(w.until([&] { return w.texts().find("Mappa non disponibile") != std::string::npos; }))
        << w.texts();
    // The map area is the notice's, not a white page: its light blue just
    // under the toolbar, across the width; also after a visit to another
    // section, whose way back makes the map live.
    auto noticeShown = [&](const char* when) {
        QImage shot = w.screenshot(shotFile);
        ASSERT_FALSE(shot.isNull());
        const double s = shot.width() / 640.0;
        for (int x : {40, 320, 600})
            EXPECT_EQ(QColor(shot.pixel(int(x * s), int(200 * s))).name().toStdString(), "#e9eef5")
                << when << " at " << x;
    };
    noticeShown("at the start");
    // The tabs can be tapped once the bar has slid in.
    ASSERT_TRUE(w.until([&] { return w.run("tap \"Meteo\"").value("ok", false); }));
    ASSERT_TRUE(w.until([&] { return w.state().value("currentSection", std::string()) == "meteo"; }));
    w.run("tap \"Mappa\"");
    ASSERT_TRUE(w.until([&] { return w.state().value("currentSection", std::string()) == "mappa"; }));
    w.run("wait 1000");
    noticeShown("back from the weather");

    Host back(dir.filePath("back"), "window-map.json", portOf(url));
    ASSERT_EQ(back.url, url) << "the host back on its address";
    w.run("tap \"Riprova\"");
    std::string sent;
    EXPECT_TRUE(w.until([&] {
        sent += w.statements();
        return sent.find("new google.maps.FusionTablesLayer") != std::string::npos;
    })) << "the road network is not drawn";
    EXPECT_TRUE(w.until([&] { return w.texts().find("Mappa non disponibile") == std::string::npos; }));
    EXPECT_TRUE(w.until([&] { return !w.state().value("mapIsOnBitmapMode", true); })) << "the map is not live";
    EXPECT_FALSE(w.state().value("isOfflineMode", true));
    EXPECT_TRUE(w.until([&] { return w.texts().find("Tormello in servizio") != std::string::npos; }))
        << w.texts();
    // And on the screen: the main roads across the map area.
    int drawn = 0;
    EXPECT_TRUE(w.until([&] { return (drawn = mainRoadPixels(w.screenshot(shotFile))) > 2000; }))
        << "main roads on the screen: " << drawn << " pixels";
}

INSTANTIATE_TEST_SUITE_P(Devices, WindowOfflineE2E, ::testing::Values("", "iPhone OS 7.0.4 iPhone5,2"),
                         [](const auto& info) { return std::string(*info.param ? "IPhone" : "Desktop"); });

}  // namespace
