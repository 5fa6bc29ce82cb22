// The real window as the phone its command line names, offscreen (a
// display far smaller than the phone's screen, so the window is shrunk to
// fit it): screenshots at the app's own size, the tab bar on the bottom
// edge, and the weather sized for the phone's density with every line of a
// forecast on one line of its own, clear of the right edge (real fonts).
//
// Real time: every wait is for a condition, with a deadline.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "QtApp.h"
#include "WindowProcesses.h"

namespace {

using nlohmann::json;
using windowe2e::Host;
using windowe2e::Window;

const std::string METEO = "contentContainer/Meteo_mc/";

TEST(WindowPhoneE2E, ThePhonesOwnSizeDensityAndAWeatherThatFits) {
    qtApp();
    struct Case {
        QStringList options;
        int width, height;
        double tabText;
    } cases[] = {
        // A desktop: the 20 pixels the app leaves to the system are no part of the window.
        {{"--screen", "1080x1920"}, 1080, 1900, 25},
        {{"--screen", "480x800", "--device", "Android 4.4"}, 480, 800, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(" ").toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        Host host(dir.filePath("host"));
        ASSERT_FALSE(host.url.empty()) << "the host did not start";
        Window w(host.url, dir.filePath("storage"), c.options);
        ASSERT_NO_FATAL_FAILURE(windowe2e::toTheLegend(w));

        const QString file = dir.filePath("legend.png");
        const json shot = w.run("screenshot " + file.toStdString());
        EXPECT_EQ(shot["width"], c.width) << shot.dump();
        EXPECT_EQ(shot["height"], c.height) << shot.dump();
        const QImage picture(file);
        EXPECT_EQ(picture.width(), c.width) << "not the shrunk window's size";
        EXPECT_EQ(picture.height(), c.height);
        const json bar = w.run("tree navbarContainer/navbar")["tree"];
        ASSERT_TRUE(bar.contains("bounds")) << bar.dump();
        EXPECT_NEAR(bar["bounds"][1].get<double>() + bar["bounds"][3].get<double>(), c.height,
                    0.5)
            << "no strip under the tab bar";

        ASSERT_EQ(w.run("tap \"Previsioni Meteo\"").value("ok", false), true);
        json label;
        ASSERT_TRUE(w.until([&] {
            label = w.run("tree " + METEO + "tabs/tabs_content/tab_0/label_txt")["tree"];
            return label.is_object();
        })) << "no weather tabs";
        EXPECT_EQ(label["size"], c.tabText) << label.dump();
        ASSERT_TRUE(w.until([&] {
            return w.run("tree " + METEO + "rows_list/rows/row_3/meteo_dati_txt")["tree"]
                .is_object();
        })) << "no fourth row";
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const json data = w.run("tree " + METEO + "rows_list/rows/row_" + std::to_string(i) +
                                    "/meteo_dati_txt")["tree"];
            ASSERT_TRUE(data.contains("bounds")) << data.dump();
            EXPECT_EQ(data["lines"], 4) << "a forecast line wrapped: " << data["text"];
            const auto& b = data["bounds"];
            // The lines stay in the box, and the box clear of the right edge.
            EXPECT_LE(b[0].get<double>() + b[2].get<double>(), c.width * (1 - 8.0 / 640))
                << "the text box reaches the screen's edge";
        }
    }
}

}  // namespace
