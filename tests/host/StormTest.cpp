// The sample network through a storm, over loopback on the host's own
// clock: what a citizen tapping a street would be told, hour by hour.
#include <gtest/gtest.h>

#include <httplib.h>

#include <map>
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <thread>

#include "HostServer.h"
#include "HostTestData.h"
#include "RoadStore.h"
#include "SampleData.h"

using namespace host;

namespace {

TimeMs at(const char* text) {
    return parseLocalTime(text)->ms;
}

class StormHost {
  public:
    StormHost(TimeMs start, std::optional<double> stormHours) {
        HostSettings s;
        s.port = 0;
        s.dataDir = hosttest::sampleDataDir();
        s.stormHours = stormHours;
        clock = std::make_shared<ManualClock>(start);
        std::string error;
        server = HostServer::create(s, error, clock);
        if (!server) throw std::runtime_error(error);
        if (server->bind() <= 0) throw std::runtime_error("no port");
        thread = std::thread([this] { server->serve(); });
    }
    ~StormHost() {
        client.reset();
        server->stop();
        thread.join();
    }
    // The root of a reply of the fleet proxy. One kept connection for the
    // many questions: a connection each would, on a loaded machine, pile
    // closing connections past the host's share for one address.
    pugi::xml_node post(const char* path, const httplib::Params& form, pugi::xml_document& doc) {
        if (!client) {
            client = std::make_unique<httplib::Client>("127.0.0.1",
                                                       std::stoi(server->baseUrl().substr(17)));
            client->set_read_timeout(10, 0);
            client->set_keep_alive(true);
            client->set_tcp_nodelay(true);
        }
        auto res = client->Post(path, form);
        EXPECT_TRUE(res && res->status == 200);
        if (!res) return {};
        EXPECT_TRUE(doc.load_string(res->body.c_str())) << res->body;
        return doc.document_element();
    }

    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<HostServer> server;
    std::thread thread;
    std::unique_ptr<httplib::Client> client;
};

// What the street card makes of a last-passage reply: the next passage
// when it is still to come; the snowplow at work, or out of service, when it
// is not; nothing when there is no passage, or one over 12 hours old once
// the service has stopped.
enum class Outcome { NextPassage, InAction, NotInService, NoData };

struct Street {
    std::string name, type;
};

std::vector<Street> streetsOfProvinceOne(const char* frequency) {
    std::set<std::pair<std::string, std::string>> seen;
    std::vector<Street> out;
    for (const auto& t : generateRoadNetwork())
        if (provinceOfZone(t.zoneCode) == 1 && t.frequency == frequency &&
            seen.insert({t.street, t.streetType}).second)
            out.push_back({t.street, t.streetType});
    return out;
}

Outcome outcomeOf(pugi::xml_node root, TimeMs now, double frequency, bool running) {
    pugi::xml_node first = root.child("Event");
    if (!first) return Outcome::NoData;
    const TimeMs last = parseLocalTime(first.attribute("serviceEnd").value())->ms;
    EXPECT_LE(last, now);
    if (!running && now - last > 12 * HOUR_MS) return Outcome::NoData;
    if (last + std::llround(frequency * HOUR_MS) >= now) return Outcome::NextPassage;
    return running ? Outcome::InAction : Outcome::NotInService;
}

// What every street of a kind is told at `now`.
std::map<Outcome, size_t> told(StormHost& host, const std::vector<Street>& streets, TimeMs now,
                               double frequency) {
    host.clock->set(now);
    pugi::xml_document report;
    const bool running = !*host.post("/proxy/lastreport.php", {}, report).attribute("stop").value();
    std::map<Outcome, size_t> out;
    for (const Street& s : streets) {
        pugi::xml_document doc;
        auto root = host.post("/proxy/search.php", {{"via", s.name + ", " + s.type}}, doc);
        ++out[outcomeOf(root, now, frequency, running)];
    }
    return out;
}

TEST(StormTest, TheStormOptionPutsTheStatusInsideARunningService) {
    struct Case {
        const char* clock;
        std::optional<double> storm;
        const char* start;
        const char* stop;
        bool events;
    };
    const Case cases[] = {
        // The night after the day's service: stopped at 23:00.
        {"2015-02-05 03:50:00", std::nullopt, "2015-02-04 05:00:00", "2015-02-04 23:00:00", false},
        // A storm three hours old at the same hour, begun on the minute.
        {"2015-02-05 03:50:27", 3, "2015-02-05 00:50:00", "", true},
        {"2015-02-05 16:10:00", 0.5, "2015-02-05 15:40:00", "", true},
        {"2015-02-05 16:10:00", 0, "2015-02-05 16:10:00", "", true},
    };
    for (const Case& c : cases) {
        StormHost host(at(c.clock), c.storm);
        pugi::xml_document doc;
        pugi::xml_node root = host.post("/proxy/lastreport.php", {}, doc);
        EXPECT_STREQ(root.attribute("start").value(), c.start) << c.clock;
        EXPECT_STREQ(root.attribute("stop").value(), c.stop) << c.clock;
        EXPECT_EQ(static_cast<bool>(root.child("Event")), c.events) << c.clock;
    }
}

TEST(StormTest, TheStormEndsADayAfterItBegan) {
    StormHost host(at("2015-02-05 03:50:00"), 3);
    const TimeMs end = at("2015-02-06 00:50:00");
    for (TimeMs t : {end - 1, end}) {
        host.clock->set(t);
        pugi::xml_document doc;
        pugi::xml_node root = host.post("/proxy/lastreport.php", {}, doc);
        EXPECT_STREQ(root.attribute("stop").value(), t < end ? "" : "2015-02-06 00:50:00");
        EXPECT_EQ(static_cast<bool>(root.child("Event")), t < end);
    }
}

TEST(StormTest, MainRoadsHaveALastAndANextPassageThroughTheStorm) {
    const TimeMs began = at("2015-02-05 06:00:00");
    StormHost host(began, 0);
    const auto main = streetsOfProvinceOne("1.5");
    ASSERT_GT(main.size(), 50u);
    size_t late = 0;
    for (double hours : {2.0, 3.0, 4.5, 7.0, 11.0, 16.0, 23.5}) {
        auto t = told(host, main, began + std::llround(hours * HOUR_MS), 1.5);
        EXPECT_GE(t[Outcome::NextPassage], main.size() * 9 / 10) << hours;
        EXPECT_EQ(t[Outcome::NoData], 0u) << hours;
        late += t[Outcome::InAction];
    }
    // A round now and then takes longer than the frequency.
    EXPECT_GT(late, 0u);
}

TEST(StormTest, EveryOutcomeShowsOnSomeStreets) {
    const TimeMs began = at("2015-02-05 06:00:00");
    StormHost host(began, 0);
    const auto main = streetsOfProvinceOne("1.5"), low = streetsOfProvinceOne("7");
    struct Case {
        double hours;
        bool mainRoads;
        Outcome outcome;
        size_t least;  // streets told so, of every hundred
    };
    const Case cases[] = {
        // Early in the storm the side streets wait for their first pass.
        {2, false, Outcome::NoData, 10},
        {2, false, Outcome::NextPassage, 50},
        {8, false, Outcome::NextPassage, 100},
        // The storm over (after a day), the last passes are told for half a day.
        {26, true, Outcome::NotInService, 100},
        {37, true, Outcome::NoData, 100},
    };
    for (const Case& c : cases) {
        const auto& streets = c.mainRoads ? main : low;
        auto t = told(host, streets, began + std::llround(c.hours * HOUR_MS),
                      c.mainRoads ? 1.5 : 7);
        EXPECT_GE(t[c.outcome] * 100, streets.size() * c.least)
            << c.hours << " h, outcome " << static_cast<int>(c.outcome);
    }
}

TEST(StormTest, AStreetsRepliesHoldItsPassesOfTheStormNewestFirst) {
    const TimeMs began = at("2015-02-05 06:00:00");
    StormHost host(began, 0);
    const TimeMs now = began + 7 * HOUR_MS;
    host.clock->set(now);
    pugi::xml_document doc;
    auto root = host.post("/proxy/search.php", {{"via", "Roma, Via"}}, doc);
    std::vector<TimeMs> ends;
    for (auto e : root.children("Event")) {
        ends.push_back(parseLocalTime(e.attribute("serviceEnd").value())->ms);
        EXPECT_STREQ(e.attribute("address").value(), "Roma, Via");
    }
    // A main road comes round every hour and a half or so.
    ASSERT_GE(ends.size(), 4u);
    EXPECT_LE(ends.front(), now);
    EXPECT_GE(ends.front() + 90 * MINUTE_MS, now);
    EXPECT_GE(ends.back(), began);
    // One pass a round, not one a track: passes stand well apart.
    for (size_t k = 1; k < ends.size(); ++k)
        EXPECT_GE(ends[k - 1] - ends[k], Fleet::PASS_GAP) << k;
}

}  // namespace
