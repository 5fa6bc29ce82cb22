// The whole map journey in the real window: the app, the web engine and the
// local host, each a real process, on the offscreen platform. A scenario
// puts two streets of its own across the province's opening view: "Via
// Neve", a straight line at 45 degrees through the view's centre, with a
// recent passage, and "VIA GELO", where the zone's snowplow is. The test
// taps Via Neve where the screen shows no other street near, asks for the
// snowplow, and taps the marker where the screen shows it.
//
// Real time: every wait is for a condition, with a deadline.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "QtApp.h"
#include "WindowProcesses.h"

namespace {

using nlohmann::json;
using windowe2e::Host;
using windowe2e::Window;

// The map's view port in stage pixels: between the toolbar and the
// navigation bar.
struct Port {
    double top = 0, bottom = 0, width = 0;
};

std::optional<Port> viewPort(Window& w) {
    json tree = w.run("tree").value("tree", json::object());
    std::optional<double> top, bottom;
    double width = 0;
    std::function<void(const json&)> walk = [&](const json& n) {
        const auto name = n.value("name", std::string());
        const auto b = n.value("bounds", json::array());
        if (b.size() == 4) {
            if (name == "toolbar") top = b[1].get<double>() + b[3].get<double>();
            if (name == "navbar") bottom = b[1].get<double>();
            if (name == "root") width = b[2].get<double>();
        }
        for (const auto& c : n.value("children", json::array())) walk(c);
    };
    walk(tree);
    if (!top || !bottom || width <= 0) return std::nullopt;
    return Port{*top, *bottom, width};
}

// The snowplow marker's orange.
bool isMarker(QRgb c) {
    return std::abs(qRed(c) - 0xf2) < 24 && std::abs(qGreen(c) - 0x8c) < 30 && qBlue(c) < 60;
}

// A road drawn on the map: well saturated, unlike the light basemap.
bool isTrack(QRgb c) {
    int r = qRed(c), g = qGreen(c), b = qBlue(c);
    return std::max({r, g, b}) - std::min({r, g, b}) > 60 && !isMarker(c);
}

struct Point {
    double x, y;
};

// A point of Via Neve (the diagonal through the port's centre, rising to
// the right) away from crossings: the page gives a tap to the nearest road,
// so on the line itself no other road within a few pixels can take it.
std::optional<Point> lonelyPointOfNeve(const QImage& shot, const Port& port) {
    const double s = shot.width() / port.width;  // window pixels per stage pixel
    auto trackAt = [&](double x, double y) {
        int px = static_cast<int>(std::lround(x * s)), py = static_cast<int>(std::lround(y * s));
        return shot.valid(px, py) && isTrack(shot.pixel(px, py));
    };
    // Where the line lies exactly: the shift across it that finds road
    // pixels all along it (no street of the grid runs at 45 degrees).
    const double cx = port.width / 2, cy = (port.top + port.bottom) / 2;
    const double h = (port.bottom - port.top) / 2 - 20;
    std::vector<std::pair<double, int>> hitsAt;
    int bestHits = 0;
    for (double o = -24; o <= 24; o += 0.5) {
        int hits = 0;
        for (double d = -h; d <= h; d += 4) hits += trackAt(cx + d + o, cy - d);
        hitsAt.push_back({o, hits});
        bestHits = std::max(bestHits, hits);
    }
    // The middle of the shifts that find it: the line's width is several.
    double sum = 0;
    int n = 0;
    for (const auto& [o, hits] : hitsAt)
        if (hits >= bestHits * 9 / 10) sum += o, ++n;
    const double best = n ? sum / n : 0;
    if (bestHits < h / 4) return std::nullopt;  // not even half of it drawn
    // The grid of streets is dense: a few pixels clear of other roads is
    // all there is between crossings, and enough for the nearest to win.
    const double reach = 8;  // stage pixels
    // From the centre outwards, clear of the view's edges and controls.
    for (int step = 0; 2.0 * ((step + 1) / 2) < h - 60; ++step) {
        double d = (step % 2 ? -1 : 1) * 2.0 * ((step + 1) / 2);
        Point p{cx + best + d, cy - d};
        bool lonely = true;
        for (double dy = -reach; dy <= reach && lonely; dy += 1)
            for (double dx = -reach; dx <= reach && lonely; dx += 1)
                // Off the diagonal x + y = p.x + p.y, nothing may be drawn.
                if (std::abs(dx + dy) / std::sqrt(2.0) > 5 && trackAt(p.x + dx, p.y + dy))
                    lonely = false;
        if (lonely && trackAt(p.x, p.y)) return p;
    }
    return std::nullopt;
}

std::optional<Point> markerOnScreen(const QImage& shot, const Port& port) {
    const double s = shot.width() / port.width;
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = static_cast<int>(port.top * s); y < static_cast<int>(port.bottom * s); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (isMarker(shot.pixel(x, y))) {
                sx += x;
                sy += y;
                ++n;
            }
    if (n < 40) return std::nullopt;
    return Point{sx / n / s, sy / n / s};
}

// A point read off the screen once two pictures in a row agree on it. On a
// loaded machine the engine's zoom can reach the page after its first
// layout, and a picture taken while the page lays itself out again shows
// roads where they no longer are.
std::optional<Point> steady(Window& w, const std::function<std::optional<Point>()>& read) {
    std::optional<Point> last;
    return w.until<Point>([&]() -> std::optional<Point> {
        auto p = read();
        const bool same =
            p && last && std::abs(p->x - last->x) <= 1 && std::abs(p->y - last->y) <= 1;
        last = p;
        return same ? p : std::nullopt;
    });
}

std::string at(const Point& p) {
    return std::to_string(static_cast<int>(std::lround(p.x))) + " " +
           std::to_string(static_cast<int>(std::lround(p.y)));
}

class WindowMapE2E : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { qtApp(); }

    QStringList deviceArgs() const {
        QStringList extra;
        if (*GetParam()) extra << "--device" << GetParam();
        return extra;
    }
};

// From the opening view: a tap on Via Neve where it runs alone, its card,
// its passage panel, and "Localizza \n Tormello" until the marker is sent.
void locateFromNeve(Window& w, const Port& port, const QString& shotFile, std::string& sent) {
    auto neve = steady(w, [&] { return lonelyPointOfNeve(w.screenshot(shotFile), port); });
    const QString kept = QDir::temp().filePath("window-map-e2e-last.png");
    if (!neve) QFile::remove(kept), QFile::copy(shotFile, kept);
    ASSERT_TRUE(neve) << "Via Neve is not on the screen alone anywhere; see " << kept.toStdString();

    // A tap in the page: the street card with the host's data.
    const json tapped = w.run("tap " + at(*neve));
    ASSERT_TRUE(w.until([&] {
        std::string t = w.texts();
        return t.find("Via Neve") != std::string::npos &&
               t.find("Informazioni sul \n passaggio") != std::string::npos;
    })) << tapped.dump()
        << " " << w.texts();
    w.run("tap \"Informazioni sul\"");
    ASSERT_TRUE(w.until([&] {
        return w.texts().find("Localizza \n Tormello") != std::string::npos;
    })) << w.texts();

    // The snowplow: the street highlighted, the marker placed.
    w.run("tap \"Localizza\"");
    ASSERT_TRUE(w.until([&] {
        sent += w.statements();
        return sent.find("markerTormello.setPosition") != std::string::npos;
    }));
    EXPECT_NE(sent.find("street like 'Neve'"), std::string::npos);
}

TEST_P(WindowMapE2E, TapAStreetLocateTheSnowplowTapTheMarker) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Host host(dir.filePath("host"));
    ASSERT_FALSE(host.url.empty()) << "the host did not start";
    QStringList extra;
    if (*GetParam()) extra << "--device" << GetParam();
    Window w(host.url, dir.filePath("storage"), extra);
    const QString shotFile = dir.filePath("shot.png");

    // First start: on without registering, then the legend's way to the
    // map, until the road layer has been sent to the page.
    std::string sent;
    ASSERT_NO_FATAL_FAILURE(windowe2e::toTheMap(w, sent));
    auto port = viewPort(w);
    ASSERT_TRUE(port) << w.run("tree").dump().substr(0, 3000);
    ASSERT_NO_FATAL_FAILURE(locateFromNeve(w, *port, shotFile, sent));
    auto marker = steady(w, [&] { return markerOnScreen(w.screenshot(shotFile), *port); });
    ASSERT_TRUE(marker) << "no marker on the screen";
    w.run("tap " + at(*marker));
    EXPECT_TRUE(w.until([&] {
        return w.texts().find("Lo tormello si trova in: VIA GELO") != std::string::npos;
    })) << w.texts();
}

// The zone's snowplow 5 km east of the opening view, out of sight: after
// "Localizza" the view holds it with the street, and the marker can be
// tapped where the screen shows it.
TEST_P(WindowMapE2E, LocateBringsAFarSnowplowIntoView) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Host host(dir.filePath("host"), "window-far-snowplow.json");
    ASSERT_FALSE(host.url.empty()) << "the host did not start";
    Window w(host.url, dir.filePath("storage"), deviceArgs());
    const QString shotFile = dir.filePath("shot.png");
    std::string sent;
    ASSERT_NO_FATAL_FAILURE(windowe2e::toTheMap(w, sent));
    auto port = viewPort(w);
    ASSERT_TRUE(port);
    ASSERT_NO_FATAL_FAILURE(locateFromNeve(w, *port, shotFile, sent));
    ASSERT_TRUE(w.until([&] {
        sent += w.statements();
        return sent.find("keepShown") != std::string::npos;
    })) << "street and snowplow not brought into view";
    auto marker = steady(w, [&] { return markerOnScreen(w.screenshot(shotFile), *port); });
    const QString kept = QDir::temp().filePath("window-far-snowplow-last.png");
    if (!marker) QFile::remove(kept), QFile::copy(shotFile, kept);
    ASSERT_TRUE(marker) << "the marker is out of sight; see " << kept.toStdString();
    w.run("tap " + at(*marker));
    EXPECT_TRUE(w.until([&] {
        return w.texts().find("Lo tormello si trova in: VIA BRINA") != std::string::npos;
    })) << w.texts();
}

// The map's terms link leads to the provider's site, off the map; the
// navigation bar's way back reloads the page and draws the roads again.
TEST_P(WindowMapE2E, TheProvidersTermsAndBackToTheMap) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Host host(dir.filePath("host"));
    ASSERT_FALSE(host.url.empty()) << "the host did not start";
    Window w(host.url, dir.filePath("storage"), deviceArgs());
    const QString shotFile = dir.filePath("shot.png");
    std::string sent;
    ASSERT_NO_FATAL_FAILURE(windowe2e::toTheMap(w, sent));
    auto port = viewPort(w);
    ASSERT_TRUE(port);
    ASSERT_TRUE(steady(w, [&] { return lonelyPointOfNeve(w.screenshot(shotFile), *port); }));

    // The attribution's first link, at the page's bottom left. On a loaded
    // machine the page may still be laying out its corner when the roads
    // show, so a tap that lands before the link is tried again.
    const std::string link = "tap 60 " + std::to_string(static_cast<int>(port->bottom - 14));
    bool left = false;
    for (int i = 0; i < 5 && !left; ++i) {
        w.run(link);
        left = w.until([&] { return w.texts().find("Torna alla mappa") != std::string::npos; }, 3000);
    }
    ASSERT_TRUE(left) << w.texts();
    sent.clear();
    w.run("tap \"Torna alla mappa\"");
    EXPECT_TRUE(w.until([&] { return w.texts().find("Torna alla mappa") == std::string::npos; }));
    EXPECT_TRUE(w.until([&] {
        sent += w.statements();
        return sent.find("new google.maps.FusionTablesLayer") != std::string::npos;
    }));
    EXPECT_TRUE(w.until<Point>([&] { return lonelyPointOfNeve(w.screenshot(shotFile), *port); }))
        << "the roads are not drawn again";
}

INSTANTIATE_TEST_SUITE_P(Devices, WindowMapE2E, ::testing::Values("", "iPhone OS 7.0.4 iPhone5,2"),
                         [](const auto& info) {
                             return std::string(*info.param ? "IPhone" : "Desktop");
                         });

}  // namespace
