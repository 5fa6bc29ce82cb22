// The map without the host, all the way: a start against the local host
// keeps its road network; the next start, host down, on the same storage,
// loads the page's copy from the application directory, hands it those
// rows and says their age over the map; "Riprova" with the host back brings
// the live page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "E2EProcesses.h"

namespace {

namespace fs = std::filesystem;
using e2e::anyContains;
using e2e::App;
using e2e::binDir;
using e2e::Host;
using e2e::joined;
using e2e::portOf;

const std::string FEED = "javascript: google.maps.feedStoredRows(";

using StoredMapE2E = e2e::JourneyWithStorage;

TEST_F(StoredMapE2E, TheStoredNetworkOnTheLocalPageUntilTheHostIsBack) {
    std::string hostUrl;
    {
        Host host("street-running.json");
        ASSERT_FALSE(host.url().empty());
        hostUrl = host.url();
        App app(host.url(), "2015-02-05T11:00:00", storage_);
        app.skipRegistration();
        app.run("wait 3000");
        const std::string page = app.run("state")["state"].value("mapPageUrl", "");
        EXPECT_EQ(page.rfind(hostUrl, 0), 0u) << page;
    }

    App app(hostUrl, "2015-02-05T21:40:00", storage_);
    app.run("wait 1000");
    ASSERT_TRUE(app.run("tap \"OK\"").value("ok", false)) << joined(app.texts());
    app.run("wait 3000");
    auto state = app.run("state")["state"];
    const std::string page = state.value("mapPageUrl", "");
    EXPECT_EQ(page.rfind("file:///", 0), 0u) << page;
    EXPECT_NE(page.find("/map/index.html?idprov="), std::string::npos) << page;
    EXPECT_FALSE(state.value("mapIsOnBitmapMode", true)) << "the page is on the screen";

    auto texts = app.texts();
    EXPECT_TRUE(anyContains(texts, "Ultimo dato noto: oggi alle 11:00")) << joined(texts);
    EXPECT_TRUE(anyContains(texts, "Riprova")) << joined(texts);
    EXPECT_FALSE(anyContains(texts, "Mappa non disponibile")) << joined(texts);

    int fedAt = -1, layerAt = -1, i = 0;
    std::size_t rows = 0;
    for (const auto& s : app.run("statements").value("statements", nlohmann::json::array())) {
        const std::string text = s.get<std::string>();
        if (text.rfind(FEED, 0) == 0) {
            fedAt = i;
            auto doc = nlohmann::json::parse(text.substr(FEED.size(), text.size() - FEED.size() - 2), nullptr, false);
            ASSERT_TRUE(doc.is_object()) << text.substr(0, 200);
            EXPECT_EQ(doc["columns"][0], "location");
            rows = doc["rows"].size();
        }
        if (layerAt < 0 && text.find("new google.maps.FusionTablesLayer") != std::string::npos) layerAt = i;
        ++i;
    }
    ASSERT_GE(fedAt, 0) << "the stored rows handed to the page";
    EXPECT_GT(rows, 100u) << "the host's whole network";
    EXPECT_LT(fedAt, layerAt) << "before the layer that draws them";

    Host back("street-running.json", portOf(hostUrl));
    ASSERT_EQ(back.url(), hostUrl);
    ASSERT_TRUE(app.run("tap \"Riprova\"").value("ok", false));
    app.run("wait 3000");
    state = app.run("state")["state"];
    const std::string live = state.value("mapPageUrl", "");
    EXPECT_EQ(live.rfind(hostUrl, 0), 0u) << live;
    EXPECT_FALSE(state.value("isOfflineMode", true));
    EXPECT_FALSE(anyContains(app.texts(), "Ultimo dato noto: oggi alle 11:00")) << joined(app.texts());
    for (const auto& s : app.run("statements").value("statements", nlohmann::json::array()))
        EXPECT_NE(s.get<std::string>().rfind(FEED, 0), 0u) << "the live page asks the host itself";
}

}  // namespace
