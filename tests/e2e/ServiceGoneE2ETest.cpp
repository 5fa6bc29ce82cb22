// The host going away while the app runs, all the way: the map drawn stays
// live; once a status request fails the strip over it says since when
// nothing came, with "Riprova", which takes it away once the host is back.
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

TEST(ServiceGoneE2E, TheMapStaysAndTheStripSaysSinceWhenUntilTheHostIsBack) {
    if (!fs::exists(e2e::binDir() / "tormello") || !fs::exists(e2e::binDir() / "tormello-host"))
        GTEST_SKIP() << "the programs are not built";
    auto host = std::make_unique<Host>("street-running.json");
    ASSERT_FALSE(host->url().empty());
    const std::string url = host->url();
    App app(url, "2015-02-05T11:00:00");
    app.skipRegistration();
    app.run("wait 3000");
    // Through the first start's legend to the map.
    app.run("tap \"Copertura del servizio\"");
    app.run("wait 1500");
    ASSERT_FALSE(app.run("state")["state"].value("mapIsOnBitmapMode", true)) << "the live map";
    auto texts = app.texts();
    ASSERT_TRUE(anyContains(texts, "Tormello in servizio")) << joined(texts);
    EXPECT_FALSE(anyContains(texts, "Ultimo dato noto")) << joined(texts);

    host->kill();
    host.reset();
    app.run("wait 600000");
    app.run("activate");
    app.run("wait 1000");
    texts = app.texts();
    EXPECT_TRUE(anyContains(texts, "Ultimo dato noto: oggi alle 11:00")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "Riprova")) << joined(texts);
    EXPECT_FALSE(anyContains(texts, "Mappa non disponibile")) << "the map drawn stays: " << joined(texts);
    auto state = app.run("state")["state"];
    EXPECT_FALSE(state.value("isOfflineMode", true));
    EXPECT_FALSE(state.value("mapIsOnBitmapMode", true)) << "the map stays live";
    EXPECT_TRUE(app.run("screenshot " + (fs::temp_directory_path() / "tormello-service-gone.png").string())
                    .value("ok", false));

    // Still down: the strip stays.
    ASSERT_TRUE(app.run("tap \"Riprova\"").value("ok", false));
    app.run("wait 1000");
    EXPECT_TRUE(anyContains(app.texts(), "Ultimo dato noto: oggi alle 11:00")) << joined(app.texts());

    Host back("street-running.json", portOf(url));
    ASSERT_EQ(back.url(), url) << "the host back on its address";
    ASSERT_TRUE(app.run("tap \"Riprova\"").value("ok", false));
    app.run("wait 1000");
    texts = app.texts();
    EXPECT_FALSE(anyContains(texts, "Ultimo dato noto")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "Tormello in servizio")) << joined(texts);
    EXPECT_FALSE(app.run("state")["state"].value("mapIsOnBitmapMode", true));
    // And the map works: a tapped road opens its card.
    app.run("page layer_clicked_event_T12%7CRoma%7Cx%7C1.5%7CVia%7CZ3");
    app.run("wait 1000");
    EXPECT_TRUE(anyContains(app.texts(), "Informazioni sul")) << joined(app.texts());
}

}  // namespace
