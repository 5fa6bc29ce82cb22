#include "Scenario.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace host;

namespace {

// The example in host/SCENARIOS.md is what other tests copy: it must read.
TEST(ScenarioTest, TheDocumentedExampleReads) {
    std::ifstream in(std::string(TORMELLO_SOURCE_DIR) + "/host/SCENARIOS.md");
    std::stringstream all;
    all << in.rdbuf();
    const std::string doc = all.str();
    const size_t open = doc.find("```json\n");
    ASSERT_NE(open, std::string::npos);
    // The opening fence is 8 characters long: three backticks, "json" and a newline. Searching
    // from open + 8 skips it, so the next backticks found are the closing fence.
    const size_t close = doc.find("```", open + 8);
    const std::string json = doc.substr(open + 8, close - open - 8);
    std::string error;
    auto s = parseScenario(json, error);
    // This must stop the test on failure, since the lines below dereference the result.
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(formatLocal(*s->clock), "2015-02-05 11:00:00");
    EXPECT_EQ(s->speed, 0.0);
    EXPECT_FALSE(s->simulate);
    EXPECT_EQ(s->stopDelayHours, 12);
    EXPECT_EQ(s->service->first, "2015-02-05 06:00:00");
    EXPECT_EQ(s->service->second, "");
    ASSERT_EQ(s->tracks.size(), 1u);
    EXPECT_EQ(s->tracks[0].trunkCode, "77");
    EXPECT_EQ(s->tracks[0].points.size(), 3u);
    EXPECT_DOUBLE_EQ(s->tracks[0].points[0].lng, 10.6312);
    ASSERT_EQ(s->passages.size(), 2u);
    // Passage ends are expected with a trailing ".0", unlike the service start above.
    EXPECT_EQ(s->passages[0].serviceEnd, "2015-02-05 10:30:00.0");
    EXPECT_EQ(s->passages[1].serviceEnd, "2015-02-05 08:10:00.0");
    ASSERT_EQ(s->positions.size(), 1u);
    EXPECT_EQ(s->positions[0].street, "ROMA");
    EXPECT_EQ(s->users, std::vector<std::string>{"mario.rossi@example.it"});
    EXPECT_EQ(s->failures.at("app-services/support.php"), 500);
}

// Scenario files written for the app's end-to-end runs must stay readable
// as the format grows.
TEST(ScenarioTest, EveryScenarioInTheTreeReads) {
    const std::filesystem::path dir = std::string(TORMELLO_SOURCE_DIR) + "/tests/e2e/scenarios";
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no scenarios yet";
    // The iterator does not enter subfolders, so a scenario placed deeper is not checked. A failed
    // expectation does not end the loop, which lets one run list every unreadable file.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        std::string error;
        EXPECT_TRUE(parseScenario(text.str(), error)) << entry.path() << ": " << error;
    }
}

TEST(ScenarioTest, AnEmptyObjectIsAScenario) {
    std::string error;
    auto s = parseScenario("{}", error);
    ASSERT_TRUE(s) << error;
    // Members left out stay unset, so code using a scenario has to test them before dereferencing.
    EXPECT_FALSE(s->clock);
    EXPECT_FALSE(s->service);
}

TEST(ScenarioTest, FaultsNameTheMember) {
    struct Case {
        const char* json;
        const char* mention;
    };
    const Case cases[] = {
        {"[1]", "not a JSON object"},
        {"{\"clock\": \"domani\"}", "clock"},
        {"{\"speed\": -1}", "speed"},
        {"{\"simulate\": \"yes\"}", "simulate"},
        {"{\"service\": {\"start\": \"2015-02-30 06:00\"}}", "service.start"},
        {"{\"passages\": [{\"street\": \"Roma\", \"type\": \"Via\"}]}", "passages[0].end"},
        {"{\"passages\": [{\"street\": \"Roma\", \"type\": \"Via\", \"end\": \"10:30\"}]}",
         "passages[0].end"},
        {"{\"passages\": [{\"street\": \"Roma\", \"type\": \"Via\", \"end\": \"2015-02-05 10:30\", "
         "\"fromSearch\": 0}]}",
         "passages[0].fromSearch"},
        {"{\"positions\": [{\"zone\": \"Z3\", \"street\": \"ROMA\", \"type\": \"VIA\"}]}",
         "positions[0].trunk"},
        {"{\"positions\": [{\"zone\": \"Z3\", \"street\": \"ROMA\", \"type\": \"VIA\", \"trunk\": \"7\", "
         "\"answers\": 0}]}",
         "positions[0].answers"},
        {"{\"tracks\": [{\"street\": \"A\", \"type\": \"Via\", \"trunk\": \"1\", \"zone\": \"Z1\", "
         "\"points\": [[10.6, 44.7]]}]}",
         "tracks[0].points"},
        {"{\"failures\": {\"proxy/search.php\": 200}}", "failures.proxy/search.php"},
        {"{\"users\": [3]}", "users"},
        {"{\"clock\": ", "not a JSON object"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parseScenario(c.json, error)) << c.json;
        EXPECT_NE(error.find(c.mention), std::string::npos) << c.json << " -> " << error;
    }
}

}  // namespace
