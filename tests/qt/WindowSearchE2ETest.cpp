// A street chosen from the search in the real window, offscreen with the
// web engine, against the host as the demo runs it (the sample network, a
// storm): "Via XX Settembre" is a street of both provinces, and the screen
// shows the one in the town of the view close up, its highlight a long
// line across the map area, not dashes of a view of both provinces.
//
// Real time: every wait is for a condition, with a deadline.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <string>

#include "QtApp.h"
#include "WindowProcesses.h"

namespace {

using windowe2e::Host;
using windowe2e::Window;

// The chosen street's highlight (magenta, a little see-through) in the
// middle of the map area, clear of the toolbar and the footer on every
// screen: its pixels and how far it reaches, up or across.
struct Highlight {
    int pixels = 0;
    int reach = 0;
};

Highlight highlightOf(const QImage& shot) {
    Highlight h;
    int top = shot.height(), bottom = -1, left = shot.width(), right = -1;
    for (int y = shot.height() / 5; y < shot.height() * 3 / 4; ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y);
            if (qRed(c) > 200 && qBlue(c) > 200 && qGreen(c) < 120) {
                ++h.pixels;
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
        }
    if (h.pixels) h.reach = std::max(bottom - top, right - left);
    return h;
}

const std::string FIELD = "root/toolbarContainer/toolbar/searchToolbar/label_txt";

class WindowSearchE2E : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override { qtApp(); }
};

TEST_P(WindowSearchE2E, AStreetOfBothProvincesIsShownCloseUpInTheTownOfTheView) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Host host(Host::Options{{"--port", "0", "--data", dir.filePath("host"), "--storm", "3", "--clock",
                             "2015-02-05T11:00:00"}});
    ASSERT_FALSE(host.url.empty()) << "the host did not start";
    QStringList extra;
    if (*GetParam()) extra << "--device" << GetParam();
    Window w(host.url, dir.filePath("storage"), extra);
    const QString shot = dir.filePath("shot.png");
    std::string sent;
    ASSERT_NO_FATAL_FAILURE(windowe2e::toTheMap(w, sent));

    // The search starts from the opening view as a user sees it: on a loaded
    // machine the page may still be settling into it, and the town nearest
    // a passing centre is not the town of the view.
    QImage before;
    ASSERT_TRUE(w.until([&] {
        const QImage now = w.screenshot(shot);
        const bool still = !before.isNull() && now == before;
        before = now;
        return still;
    })) << "the opening view never held still";

    w.run("tap " + FIELD);
    w.run("type " + FIELD + " Settembre");
    ASSERT_TRUE(w.until([&] { return w.texts().find("|XX Settembre|") != std::string::npos; })) << w.texts();
    ASSERT_TRUE(w.run("tap \"XX Settembre\"").value("ok", false)) << w.texts();
    ASSERT_TRUE(w.until([&] {
        sent += w.statements();
        return sent.find("mapinstance.fitBounds(") != std::string::npos;
    })) << "the view is not fitted to the street";
    EXPECT_NE(sent.find("street like 'XX Settembre'"), std::string::npos) << "the street highlighted";

    // The fit and the highlight's drawing take their time, longest on a
    // loaded machine, where two pictures in a row can agree on a half-drawn
    // line: wait, with a deadline, for two pictures in a row that show the
    // street close up. A view of both provinces never does.
    auto closeUp = [](const Highlight& h) { return h.pixels > 1500 && h.reach > 200; };
    Highlight last;
    int inARow = 0;
    const bool shown = w.until([&] {
        last = highlightOf(w.screenshot(shot));
        inARow = closeUp(last) ? inARow + 1 : 0;
        return inARow == 2;
    });
    const QString kept = QDir::temp().filePath("window-search-e2e-last.png");
    if (!shown) QFile::remove(kept), QFile::copy(shot, kept);
    EXPECT_TRUE(shown) << "the street not shown close up: " << last.pixels << " pixels reaching "
                       << last.reach << "; see " << kept.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Devices, WindowSearchE2E, ::testing::Values("", "iPhone OS 7.0.4 iPhone5,2"),
                         [](const auto& info) { return std::string(*info.param ? "IPhone" : "Desktop"); });

}  // namespace
