// A start while the host is down, all the way: the headless app says in
// the map area that the service cannot be reached, "Riprova" says so again
// while it is still down, and brings the map once the host is back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "E2EProcesses.h"

namespace {

using e2e::anyContains;
using e2e::App;
using e2e::Host;
using e2e::joined;
using e2e::portOf;
namespace fs = std::filesystem;

TEST(OfflineMapE2E, TheMapAreaSaysSoAndRecoversWhenTheHostReturns) {
    if (!fs::exists(e2e::binDir() / "tormello") || !fs::exists(e2e::binDir() / "tormello-host"))
        GTEST_SKIP() << "the programs are not built";
    // A host's address with no host behind it.
    Host gone("street-running.json");
    ASSERT_FALSE(gone.url().empty());
    const std::string url = gone.url();
    gone.kill();

    App app(url, "2015-02-05T11:00:00");
    app.run("wait 1000");
    ASSERT_TRUE(app.run("tap \"OK\"").value("ok", false)) << joined(app.texts());
    app.run("wait 3000");
    auto texts = app.texts();
    EXPECT_TRUE(anyContains(texts, "Mappa non disponibile")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "controlla la connessione")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "Dati non disponibili")) << joined(texts);
    EXPECT_TRUE(app.run("state")["state"].value("mapIsOnBitmapMode", false)) << "no empty page over it";
    EXPECT_TRUE(app.run("screenshot " + (fs::temp_directory_path() / "tormello-offline-map.png").string())
                    .value("ok", false));

    ASSERT_TRUE(app.run("tap \"Riprova\"").value("ok", false));
    app.run("wait 1000");
    EXPECT_TRUE(anyContains(app.texts(), "non risponde ancora")) << joined(app.texts());

    app.run("statements");
    Host back("street-running.json", portOf(url));
    ASSERT_EQ(back.url(), url) << "the host back on its address";
    ASSERT_TRUE(app.run("tap \"Riprova\"").value("ok", false));
    app.run("wait 3000");
    texts = app.texts();
    EXPECT_FALSE(anyContains(texts, "Mappa non disponibile")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "Tormello in servizio")) << "the footer from the host: " << joined(texts);
    auto state = app.run("state")["state"];
    EXPECT_FALSE(state.value("isOfflineMode", true));
    EXPECT_FALSE(state.value("mapIsOnBitmapMode", true)) << "the map is live";
    bool layer = false;
    const auto sent = app.run("statements");
    for (const auto& s : sent.value("statements", nlohmann::json::array()))
        if (s.get<std::string>().find("new google.maps.FusionTablesLayer") != std::string::npos) layer = true;
    EXPECT_TRUE(layer) << "the road network drawn";

    // And the map works: a tapped road opens its card.
    app.run("page layer_clicked_event_T12%7CRoma%7Cx%7C1.5%7CVia%7CZ3");
    app.run("wait 1000");
    EXPECT_TRUE(anyContains(app.texts(), "Informazioni sul")) << joined(app.texts());
}

}  // namespace
