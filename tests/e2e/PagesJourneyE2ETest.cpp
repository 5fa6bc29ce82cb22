// The weather and contacts sections end to end: the headless app against
// the local host's weather feed and configuration.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "E2EProcesses.h"

namespace {

using e2e::anyContains;
using e2e::App;
using e2e::joined;
using e2e::Host;
using nlohmann::json;
namespace fs = std::filesystem;

// Each test builds its own Host first and then an App on that host's url. As locals they go away
// in reverse order, so the app ends before the host it talks to.
class PagesJourneyTest : public ::testing::Test {
  protected:
    // A skip raised in SetUp keeps the test body from running, so a tree without the two programs
    // reports skipped tests instead of failed ones.
    void SetUp() override {
        if (!fs::exists(e2e::binDir() / "tormello") || !fs::exists(e2e::binDir() / "tormello-host"))
            GTEST_SKIP() << "the programs are not built";
    }
    // A first start, on without registering, up to the legend over the map.
    static void toTheLegend(App& app) {
        // The replies of these steps are not looked at. If one of the taps misses, the failure
        // shows at the first checked tap of the calling test.
        app.run("wait 1500");
        app.run("tap \"Prosegui\"");
        app.run("tap \"Prosegui\"");
        app.run("wait 3000");
    }
};

TEST_F(PagesJourneyTest, WeatherFromTheLegendShowsTheHostsFeed) {
    Host host("street-running.json");
    // Without a url the app would have no host to ask, so the test stops before starting it.
    ASSERT_FALSE(host.url().empty());
    // 5 February 2015 was a Thursday, which agrees with the day labels "Giovedi 5" and "Venerdi 6"
    // looked for below.
    App app(host.url(), "2015-02-05T11:00:00");
    toTheLegend(app);
    // A reply without an "ok" key counts as a failed tap, because value() falls back to false.
    ASSERT_TRUE(app.run("tap \"Previsioni Meteo\"").value("ok", false)) << joined(app.texts());
    app.run("wait 500");
    auto texts = app.texts();
    EXPECT_EQ(app.run("state")["state"]["currentSection"], "meteo");
    EXPECT_TRUE(anyContains(texts, "Previsioni meteo Reggio Emilia")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "Giovedi 5")) << "the host's first day: " << joined(texts);
    EXPECT_TRUE(anyContains(texts, "Mattina")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "Temperatura: ")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "Zero termico: ")) << joined(texts);
    // The loading text must be gone by now. The next test relies on the same text staying when the
    // host cannot answer.
    EXPECT_FALSE(anyContains(texts, "caricamento...")) << joined(texts);
    // The second day.
    ASSERT_TRUE(app.run("tap \"Venerdi 6\"").value("ok", false));
    // The texts are read again, since the copy taken above dates from before the tap on the second
    // day.
    EXPECT_TRUE(anyContains(app.texts(), "Pomeriggio"));
}

// No host and no copy: the screen says the forecast cannot be had, and
// loads no more.
TEST_F(PagesJourneyTest, WeatherWithTheHostGoneAndNoCopySaysItIsNotAvailable) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00");
    toTheLegend(app);
    host.kill();
    ASSERT_TRUE(app.run("tap \"Previsioni Meteo\"").value("ok", false));
    app.run("wait 2000");
    auto texts = app.texts();
    EXPECT_TRUE(anyContains(texts, "Previsioni non disponibili")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "Controlla la connessione")) << joined(texts);
    EXPECT_FALSE(anyContains(texts, "caricamento...")) << joined(texts);
    EXPECT_FALSE(anyContains(texts, "Mattina")) << joined(texts);
    const json tree = app.run("tree root/contentContainer/Meteo_mc")["tree"];
    for (const auto& child : tree.value("children", json::array()))
        EXPECT_NE(child["name"], "spinner") << "the spinner is gone";
}

TEST_F(PagesJourneyTest, ContactsHoursAndTheCallWarning) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00");
    toTheLegend(app);
    ASSERT_TRUE(app.run("tap \"Contattaci\"").value("ok", false));
    app.run("wait 500");
    auto texts = app.texts();
    EXPECT_TRUE(anyContains(texts, "Contatti in caso di neve")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "call center")) << "the hours of the configuration: " << joined(texts);
    // The tap opens a warning with a way out. "Annulla" must bring the count of open popups back
    // to 0 before the journey goes on to the next button.
    ASSERT_TRUE(app.run("tap \"Chiama il numero verde\"").value("ok", false));
    texts = app.texts();
    EXPECT_TRUE(anyContains(texts, "è attivo solo in occasione di precipitazioni nevose")) << joined(texts);
    ASSERT_TRUE(app.run("tap \"Annulla\"").value("ok", false));
    EXPECT_EQ(app.run("state")["state"]["popupsOpen"], 0);
    ASSERT_TRUE(app.run("tap \"Indicazioni utili\"").value("ok", false));
    app.run("wait 500");
    EXPECT_EQ(app.run("state")["state"]["currentSection"], "faq");
    EXPECT_TRUE(anyContains(app.texts(), "Domande frequenti"));
}

TEST_F(PagesJourneyTest, RatingSentToTheHostsFeedbackService) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    // A tall screen: the whole info menu fits without scrolling.
    App app(host.url(), "2015-02-05T11:00:00", "", {"--screen", "1080x1920"});
    toTheLegend(app);
    ASSERT_TRUE(app.run("tap \"Informazioni e settaggi\"").value("ok", false)) << joined(app.texts());
    app.run("wait 500");
    ASSERT_TRUE(app.run("tap \"Invia un commento\"").value("ok", false)) << joined(app.texts());
    // The star is addressed by its path in the tree. Tapping star4 is what the form must later
    // report as vote "4".
    EXPECT_TRUE(app.run("tap popupContainer/RatingPopup/cont/star4").value("ok", false));
    EXPECT_TRUE(
        app.run("type popupContainer/RatingPopup/cont/label3_txt Utile").value("ok", false));
    // Reads and discards the requests logged so far, so that the loop below looks at what follows
    // the tap on btn_ok.
    app.run("requests");
    ASSERT_TRUE(app.run("tap popupContainer/RatingPopup/cont/btn_ok").value("ok", false));
    app.run("wait 500");
    // The checks inside the loop run just for a matching request. Without this flag the test would
    // pass when no rating was sent at all.
    bool sent = false;
    for (const auto& r : app.requests())
        if (r["url"].get<std::string>().rfind(host.url() + "app-services/support.php", 0) == 0) {
            // The match is on the start of the url, so anything after support.php, such as a query
            // string, does not matter.
            sent = true;
            EXPECT_EQ(r["method"], "GET");
            EXPECT_EQ(r["form"]["vote"], "4");
            EXPECT_EQ(r["form"]["descrizione"], "Utile");
            EXPECT_EQ(r["form"]["device_type"], "android");
        }
    EXPECT_TRUE(sent);
    auto texts = app.texts();
    EXPECT_TRUE(anyContains(texts, "Valutazione inviata correttamente")) << joined(texts);
    // The confirmation is closed through a button of the same RatingPopup, after which no popup
    // may be left open.
    ASSERT_TRUE(app.run("tap popupContainer/RatingPopup/cont/btn_inviato").value("ok", false));
    EXPECT_EQ(app.run("state")["state"]["popupsOpen"], 0);
}

}  // namespace
