// The street search, the sections and follow-me end to end: the headless
// app against the local host's street list, road layer and map page events.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "E2EProcesses.h"

namespace {

using e2e::App;
using e2e::Host;
using nlohmann::json;
namespace fs = std::filesystem;

// Paths of nodes in the app's tree, joined into runner commands after a space. If a node is
// renamed or moved, the commands built on its path fail.
const std::string FIELD = "toolbarContainer/toolbar/searchToolbar/label_txt";
const std::string FOLLOW = "toolbarContainer/toolbar/searchToolbar/followme_btn";
// The start of a pan statement, including the space after "javascript:". The text must match
// exactly, because one test compares it with the first characters of a statement.
const std::string PAN = "javascript: mapinstance.panTo(";

// The helpers turn the runner's JSON replies into plain lists, so the tests can compare rows,
// state and page statements directly. They keep nothing between calls: each one asks the running
// app again.
class SearchFollowE2ETest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(e2e::binDir() / "tormello") || !fs::exists(e2e::binDir() / "tormello-host"))
            GTEST_SKIP() << "the programs are not built";
    }
    // A first start, on without registering, through the legend to the map.
    static void toTheMap(App& app) {
        // The order follows the screens of a first start. The replies are not checked here, so a
        // step that misses shows up in the test's own first expectations.
        app.run("wait 1500");
        app.run("tap \"Prosegui\"");
        app.run("tap \"Prosegui\"");
        app.run("wait 3000");
        app.run("tap \"Copertura del servizio\"");
        app.run("wait 1500");
        // Empties both logs, so that a test sees what its own steps sent and not the statements
        // and requests of the start.
        app.run("statements");
        app.run("requests");
    }
    // The street names of the result rows, top to bottom ("+" for the loading row).
    static std::vector<std::string> rows(App& app) {
        std::vector<std::string> out;
        json tree = app.run("tree toolbarContainer/toolbar/autocompList/autoCompContainer")["tree"];
        // With no list container in the tree the result is empty, the same as for a container with
        // no visible rows. Tests that need to tell a hidden list apart ask for its "visible"
        // value.
        if (!tree.is_object()) return out;
        for (const json& row : tree.value("children", json::array())) {
            // A row that is still in the tree but hidden does not count as listed.
            if (!row.value("visible", false)) continue;
            for (const json& part : row.value("children", json::array()))
                if (part.value("name", "") == "label2_txt") {
                    // The loading row has its caption in the same label as a street name, so it is
                    // told apart by its text. Twenty streets and that row give 21 entries, the
                    // last of them "+".
                    const std::string t = part.value("text", "");
                    out.push_back(t == "Carica altri risultati" ? "+" : t);
                }
        }
        return out;
    }
    static json state(App& app) { return app.run("state")["state"]; }
    // Reading takes the statements out of the app's log, so a second call returns just what was
    // sent in between. A test that checks one batch several times has to keep the result in a
    // variable.
    static std::vector<std::string> statements(App& app) {
        std::vector<std::string> out;
        for (const json& s : app.run("statements").value("statements", json::array()))
            out.push_back(s);
        return out;
    }
    static int count(const std::vector<std::string>& all,
                     const std::function<bool(const std::string&)>& pick) {
        int n = 0;
        // Each true answer adds 1 and each false one adds 0.
        for (const auto& s : all) n += pick(s);
        return n;
    }
    static bool has(const std::vector<std::string>& all, const std::string& piece) {
        return count(all,
                     [&](const std::string& s) { return s.find(piece) != std::string::npos; }) > 0;
    }
};

TEST_F(SearchFollowE2ETest, TypingListsTheHostsStreetsAndChoosingOneHighlightsItByName) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00");
    toTheMap(app);
    EXPECT_TRUE(has(app.texts(), "Ricerca Strada"));
    ASSERT_TRUE(app.run("type " + FIELD + " r").value("ok", false));
    EXPECT_TRUE(rows(app).empty()) << "one character lists nothing";
    EXPECT_EQ(state(app)["mapIsOnBitmapMode"], true) << "the map's still picture while typing";
    app.run("type " + FIELD + " roma");
    const auto listed = rows(app);
    ASSERT_FALSE(listed.empty());
    // Twenty streets at most, plus the loading row when there are more.
    EXPECT_LE(listed.size(), 21u);
    for (const auto& name : listed)
        if (name != "+") EXPECT_NE(name.find("Roma"), std::string::npos) << name;
    // The first listed name and the row_0 tapped next must be the same street, as the highlighting
    // statement is checked against this name.
    const std::string chosen = listed.front();
    ASSERT_TRUE(app.run("tap toolbarContainer/toolbar/autocompList/autoCompContainer/row_0")
                    .value("ok", false));
    // Choosing a row empties the list. The drag test further down leans on this: there an
    // unchanged list means nothing was chosen.
    EXPECT_TRUE(rows(app).empty());
    EXPECT_EQ(state(app)["mapIsOnBitmapMode"], false) << "the live map is back";
    EXPECT_TRUE(has(app.texts(), " " + chosen)) << "the field shows the street's type and name";
    // Kept in a variable because this read removes the statements from the log.
    const auto sent = statements(app);
    EXPECT_TRUE(has(sent, "street like '" + chosen + "'")) << "the street highlighted by its name";
    // The fit waits for the host's answer to the track query.
    bool fitted = false;
    // Up to ten rounds of 500, 5000 in all, ending at the first batch that holds the fit. Each
    // round sees just the statements sent since the last read.
    for (int i = 0; i < 10 && !fitted; ++i) {
        app.run("wait 500");
        fitted = has(statements(app), "mapinstance.fitBounds(myBounds)");
    }
    EXPECT_TRUE(fitted) << "the map fitted to the street";

    ASSERT_TRUE(app.run("tap toolbarContainer/toolbar/searchToolbar/btn_cross").value("ok", false));
    EXPECT_TRUE(has(app.texts(), "Ricerca Strada"));
    // One batch for two checks: the map is cleared and the road layer is drawn again.
    const auto cleared = statements(app);
    EXPECT_TRUE(has(cleared, "javascript:clearMap();"));
    EXPECT_TRUE(has(cleared, "FusionTablesLayer")) << "the road network again";
}

TEST_F(SearchFollowE2ETest, ManyMatchesComeTwentyAtATime) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    // A screen tall enough to show a whole page of rows and the loading row.
    App app(host.url(), "2015-02-05T11:00:00", "", {"--screen", "640x2100"});
    toTheMap(app);
    app.run("type " + FIELD + " via");
    auto listed = rows(app);
    // 20 streets and the loading row make 21.
    ASSERT_EQ(listed.size(), 21u);
    EXPECT_EQ(listed.back(), "+");
    ASSERT_TRUE(app.run("tap \"Carica altri risultati\"").value("ok", false));
    listed = rows(app);
    // 20 + 20 streets and the loading row make 41. Index 20, where the loading row stood before,
    // must now hold a street.
    ASSERT_EQ(listed.size(), 41u) << "the next twenty and the loading row again";
    EXPECT_NE(listed[20], "+");
    EXPECT_EQ(listed.back(), "+");
    EXPECT_EQ(state(app)["currentSection"], "mappa");
    // Back: the list goes, the placeholder comes back, the map stays as it was.
    statements(app);
    // The log was emptied just before this tap, so the empty batch checked below proves that going
    // back sends nothing to the map page.
    ASSERT_TRUE(app.run("tap toolbarContainer/toolbar/searchToolbar/lente").value("ok", false));
    EXPECT_TRUE(rows(app).empty());
    EXPECT_TRUE(has(app.texts(), "Ricerca Strada"));
    EXPECT_TRUE(statements(app).empty());
}

TEST_F(SearchFollowE2ETest, TabsSwitchSectionsAndLeavingTheMapEndsFollowMe) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00");
    toTheMap(app);
    ASSERT_TRUE(app.run("tap " + FOLLOW).value("ok", false));
    EXPECT_EQ(state(app)["isFollowing"], true);
    ASSERT_TRUE(app.run("tap navbarContainer/navbar/bottom/btn_2").value("ok", false));
    // One snapshot, so the section, the tab and follow-me are all checked for the same moment.
    json s = state(app);
    EXPECT_EQ(s["currentSection"], "meteo");
    EXPECT_EQ(s["currentTab"], "btn_2");
    EXPECT_EQ(s["isFollowing"], false);
    app.run("tap navbarContainer/navbar/bottom/btn_4");
    EXPECT_EQ(state(app)["currentSection"], "Info");
    app.run("tap navbarContainer/navbar/bottom/btn_0");
    s = state(app);
    EXPECT_EQ(s["currentSection"], "mappa");
    EXPECT_EQ(s["navbarClosed"], false);
    // This read also covers the statements sent while the other sections were open, since nothing
    // has emptied the log since the start of the test.
    EXPECT_TRUE(has(statements(app), "FusionTablesLayer"))
        << "back on the map: the road layer redrawn";
    EXPECT_TRUE(has(app.texts(), "Ricerca Strada"));
}

TEST_F(SearchFollowE2ETest, FollowMeKeepsPanningInTheBackgroundAndStopsWhenTurnedOff) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00");
    toTheMap(app);
    app.run("tap " + FOLLOW);
    // This read empties the log as well, so the count at the end covers what comes after the first
    // tap.
    EXPECT_TRUE(statements(app).empty()) << "no position yet: nothing to pan to";
    app.run("deactivate");
    EXPECT_EQ(state(app)["isFollowing"], true) << "the background leaves follow-me on";
    app.run("activate");
    EXPECT_EQ(state(app)["isFollowing"], true);
    // The same button turns follow-me off when it is on.
    app.run("tap " + FOLLOW);
    EXPECT_EQ(state(app)["isFollowing"], false);
    // 4000 spans two of the two-second follow ticks, so a timer still running would have had its
    // chance to pan.
    app.run("wait 4000");
    EXPECT_EQ(count(statements(app), [](const std::string& s) { return s.rfind(PAN, 0) == 0; }), 0);
}

TEST_F(SearchFollowE2ETest, PositionsFromTheSourceMoveTheMarkerAndThePanFollowsEveryTwoSeconds) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00");
    toTheMap(app);
    app.run("tap " + FOLLOW);
    statements(app);
    // A position that is not a number is dropped: no marker, nothing to pan to.
    ASSERT_TRUE(app.run("position NaN 10.6").value("ok", false));
    EXPECT_TRUE(statements(app).empty());
    EXPECT_EQ(state(app)["lastPoint"], nullptr);
    ASSERT_TRUE(app.run("position 44.7 10.6 3").value("ok", false));
    json s = state(app);
    EXPECT_EQ(s["geoActive"], true);
    EXPECT_EQ(s["lastPoint"], json::array({44.7, 10.6}));
    EXPECT_DOUBLE_EQ(s["lastSpeed"].get<double>(), 3 * 3.6) << "m/s in, km/h kept";
    EXPECT_TRUE(statements(app).empty()) << "the marker made at the first position sends nothing";
    // The follow timer counts from the tap.
    app.run("wait 1999");
    EXPECT_FALSE(has(statements(app), PAN + "new google.maps.LatLng(44.7, 10.6"))
        << "not before the first tick";
    app.run("wait 1");
    EXPECT_TRUE(has(statements(app), PAN + "new google.maps.LatLng(44.7, 10.6"));
    app.run("position 44.71 10.61 0");
    EXPECT_EQ(statements(app),
              std::vector<std::string>{
                  "javascript: marker1.setPosition(new google.maps.LatLng(44.71, 10.61, false)); "})
        << "the next position moves the marker";
    app.run("wait 1999");
    EXPECT_FALSE(has(statements(app), PAN + "new google.maps.LatLng(44.71, 10.61"))
        << "not before the next tick";
    app.run("wait 1");
    EXPECT_TRUE(has(statements(app), PAN + "new google.maps.LatLng(44.71, 10.61"));
}

TEST_F(SearchFollowE2ETest, WithoutAPositionSourceTheFixedPointIsShownAtOnce) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00", "", {"--no-position-source"});
    toTheMap(app);
    app.run("tap " + FOLLOW);
    const auto sent = statements(app);
    EXPECT_EQ(sent, std::vector<std::string>{PAN + "new google.maps.LatLng(44.69277931, 10.62931454, false));"})
        << "the marker sends nothing when made: the first tick pans only";
    EXPECT_FALSE(app.run("position 44.7 10.6").value("ok", true)) << "no source to feed";
    json s = state(app);
    EXPECT_EQ(s["geoActive"], false);
    EXPECT_EQ(s["lastPoint"], json::array({44.69277931, 10.62931454}));
}

TEST_F(SearchFollowE2ETest, KeysAndBackspaceInTheFieldAndADragThatChoosesNothing) {
    Host host("street-running.json");
    ASSERT_FALSE(host.url().empty());
    App app(host.url(), "2015-02-05T11:00:00");
    toTheMap(app);
    ASSERT_TRUE(app.run("type " + FIELD + " v").value("ok", false));
    EXPECT_TRUE(rows(app).empty()) << "one letter lists nothing";
    // The keys are added to the text already in the field, so "v" and "ia" give "via".
    ASSERT_TRUE(app.run("key ia").value("ok", false));
    const auto listed = rows(app);
    // More than five rows also means that the row_2 dragged below exists.
    ASSERT_GT(listed.size(), 5u) << "\"via\" typed key by key lists streets";
    // Asks for the list's own visibility, which rows() does not tell: it would also be empty for a
    // shown list without rows.
    auto listShown = [&] {
        return app.run("tree toolbarContainer/toolbar/autocompList")["tree"].value("visible",
                                                                                   false);
    };
    EXPECT_TRUE(listShown());
    // In the command this is a backslash and a "b", twice, which the runner turns into backspaces.
    // "via" becomes "v", too short for a list.
    app.run("key \\b\\b");
    EXPECT_FALSE(listShown()) << "two backspaces leave one letter: the list hides";
    EXPECT_EQ(app.run("tree " + FIELD)["tree"].value("text", ""), "v");
    app.run("key ia");
    EXPECT_TRUE(listShown());
    ASSERT_EQ(rows(app), listed);

    const std::string row2 = "toolbarContainer/toolbar/autocompList/autoCompContainer/row_2";
    // Four numbers: left, top, width and height, as the centre worked out below uses them. The row
    // is looked up anew at each call, so the last check sees where the drag has taken it.
    auto bounds = [&] { return app.run("tree " + row2)["tree"].value("bounds", json::array()); };
    const json before = bounds();
    // The four entries are read by index below, so the test stops here if the row was not found.
    ASSERT_EQ(before.size(), 4u);
    // The middle of the row: a left edge of 10 and a width of 200, for example, give 110.
    const double x = before[0].get<double>() + before[2].get<double>() / 2;
    const double y = before[1].get<double>() + before[3].get<double>() / 2;
    ASSERT_TRUE(app.run("press " + row2).value("ok", false));
    // The finger goes up 30 and then 150 from the middle of the row, staying at the same x.
    // Smaller y values are higher on the screen.
    app.run("move " + std::to_string(int(x)) + " " + std::to_string(int(y - 30)));
    app.run("move " + std::to_string(int(x)) + " " + std::to_string(int(y - 150)));
    ASSERT_TRUE(app.run("release").value("ok", false));
    EXPECT_EQ(rows(app), listed) << "a drag chooses nothing";
    // Row 2 now sits higher than before, which proves that the drag reached the list and was taken
    // as scrolling.
    EXPECT_LT(bounds()[1].get<double>(), before[1].get<double>()) << "the list scrolled up";
}

}  // namespace
