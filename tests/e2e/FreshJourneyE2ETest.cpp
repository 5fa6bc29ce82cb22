// How fresh, all the way: the headless app against the local host tells
// the passes of the day and the data's time; with the host gone, a later
// run shows the stored values with their age, and the saved streets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "E2EProcesses.h"

namespace fs = std::filesystem;

namespace {

using e2e::anyContains;
using e2e::App;
using e2e::binDir;
using e2e::Host;
using e2e::joined;

const char* const ROMA = "T12%7CRoma%7Cx%7C1.5%7CVia%7CZ3";

using FreshJourneyE2E = e2e::JourneyWithStorage;

TEST_F(FreshJourneyE2E, PassesOfTheDayThenTheLastKnownStateWithoutTheHost) {
    {
        Host host("street-running.json");
        ASSERT_FALSE(host.url().empty());
        App app(host.url(), "2015-02-05T11:00:00", storage_);
        app.tapRoad(ROMA);
        auto starred = app.run("tap popupContainer/popupFusionCallOut/cont_mc/star_btn");
        ASSERT_TRUE(starred.value("ok", false)) << starred.dump() << joined(app.texts());
        ASSERT_TRUE(app.run("tap \"Informazioni sul\"").value("ok", false));
        app.run("wait 1000");
        auto panel = app.texts();
        // The host answers with the street's passes of the day, newest first.
        EXPECT_TRUE(anyContains(panel, "Passaggi di oggi: 10:30 \xC2\xB7\xC2\xA0" "08:10")) << joined(panel);
        // 2 h 20 min apart, to the half hour.
        EXPECT_TRUE(anyContains(panel, "circa ogni 2.5 ore")) << joined(panel);
        EXPECT_TRUE(anyContains(panel, "Dati aggiornati alle 11:00")) << joined(panel);
        EXPECT_TRUE(anyContains(panel, "30 min fa")) << joined(panel);
    }
    // Evening, no host: nothing answers on this port.
    App app("http://127.0.0.1:9/", "2015-02-05T21:40:00", storage_);
    app.run("wait 3000");
    app.run("tap \"OK\"");
    app.run("wait 3000");
    auto start = app.texts();
    EXPECT_TRUE(anyContains(start, "Tormello in servizio")) << joined(start);
    EXPECT_TRUE(anyContains(start, "Ultimo dato noto: oggi alle 11:00")) << joined(start);
    app.run("page layer_clicked_event_ " + std::string(ROMA));
    app.run("wait 1000");
    auto card = app.texts();
    EXPECT_TRUE(anyContains(card, "Informazioni sul \n passaggio")) << joined(card);
    EXPECT_FALSE(anyContains(card, "non disponibili")) << joined(card);
    ASSERT_TRUE(app.run("tap \"Informazioni sul\"").value("ok", false));
    app.run("wait 1000");
    auto panel = app.texts();
    EXPECT_TRUE(anyContains(panel, "Ultimo passaggio: \n05/02/2015 ore 10:30")) << joined(panel);
    EXPECT_TRUE(anyContains(panel, "11 ore fa")) << joined(panel);
    app.run("tap \"Indietro\"");
    app.run("wait 1000");
    app.run("tap \"Chiudi\"");
    app.run("wait 1000");
    // The saved street, from the toolbar.
    ASSERT_TRUE(app.run("tap toolbarContainer/toolbar/searchToolbar/mystreets_btn").value("ok", false))
        << joined(app.texts());
    app.run("wait 1000");
    auto mine = app.texts();
    EXPECT_TRUE(anyContains(mine, "Le mie strade")) << joined(mine);
    EXPECT_TRUE(anyContains(mine, "Via Roma")) << joined(mine);
    EXPECT_TRUE(anyContains(mine, "Ultimo passaggio: 05/02/2015 ore 10:30")) << joined(mine);
}

}  // namespace
