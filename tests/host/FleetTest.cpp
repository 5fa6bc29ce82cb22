#include "Fleet.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <set>

using namespace host;

namespace {

// 1000 m at the default 20 km/h take exactly 3 minutes; a main road is
// cleared on both sides, so its kilometre takes 6.
constexpr TimeMs THREE_MIN = 3 * MINUTE_MS;
constexpr TimeMs SIX_MIN = 6 * MINUTE_MS;

// Builds a track without points; the default length makes it last THREE_MIN, the unit in which the
// tests count.
RoadTrack track(std::string street, std::string type, std::string trunk, std::string freq,
                std::string zone, double metres = 1000) {
    RoadTrack t;
    t.street = std::move(street);
    t.streetType = std::move(type);
    t.trunkCode = std::move(trunk);
    t.frequency = std::move(freq);
    t.zoneCode = std::move(zone);
    t.lengthMeters = metres;
    return t;
}

// The text must be one that parseLocalTime accepts, since its result is dereferenced without a
// check.
TimeMs at(const char* text) {
    return parseLocalTime(text)->ms;
}

// Two zones mean two snowplows. Z3's round is Roma 77 (3 minutes), Roma 78 (6) and Verdi (3), 12
// minutes in all; Z4's is the single Emilia track, 3 minutes.
class FleetTest : public ::testing::Test {
  protected:
    // Zone Z3 drives Roma (1.5) first although the table lists Verdi (7)
    // first; the no-GPS lane is never driven.
    std::vector<RoadTrack> tracks = {
        track("Verdi", "Via", "10", "7", "Z3"),
        track("Roma", "Via", "77", "1.5", "Z3"),
        track("Roma", "Via", "78", "1.5", "Z3", 2000),
        track("dei Tigli", "Strada Vicinale", "5", "0", "Z3"),
        track("Emilia", "Via", "300", "1.5", "Z4"),
    };
    ManualClock clock{at("2015-02-05 05:00:00")};
};

// With the service fixed to start today, yesterday's rounds stay out of the
// way; without stops between rounds, every round takes its driving time.
FleetSetup startingAtFive() {
    FleetSetup s;
    s.service = std::make_pair(std::string("2015-02-05 05:00:00"), std::string(""));
    s.roundPause = 0;
    s.standBy = false;
    return s;
}

FleetSetup withoutStops() {
    FleetSetup s;
    s.roundPause = 0;
    s.standBy = false;
    return s;
}

TEST_F(FleetTest, FinishedTracksBecomePassagesOnTheDot) {
    Fleet fleet(tracks, clock, startingAtFive());
    const TimeMs start = at("2015-02-05 05:00:00");
    EXPECT_TRUE(fleet.passages("Roma", "Via", start + SIX_MIN - 1, 10).empty());
    auto first = fleet.passages("Roma", "Via", start + SIX_MIN, 10);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].serviceEnd, "2015-02-05 05:06:00.0");
    EXPECT_EQ(first[0].trunk, "77");
    EXPECT_EQ(first[0].zone, "Z3");
    EXPECT_EQ(first[0].address, "Roma, Via");

    // The second Roma track (2 km) ends 12 minutes later, in the same pass
    // along the street: one pass, told by its last track.
    EXPECT_EQ(fleet.passages("Roma", "Via", start + 3 * SIX_MIN - 1, 10)[0].trunk, "77");
    auto along = fleet.passages("roma ", " VIA", start + 3 * SIX_MIN, 10);
    ASSERT_EQ(along.size(), 1u);
    EXPECT_EQ(along[0].trunk, "78");
    EXPECT_EQ(along[0].serviceEnd, "2015-02-05 05:18:00.0");
    // The next round is a pass of its own.
    auto twice = fleet.passages("Roma", "Via", start + 4 * SIX_MIN, 10);
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0].serviceEnd, "2015-02-05 05:24:00.0");
    EXPECT_EQ(twice[1].serviceEnd, "2015-02-05 05:18:00.0");
    // Verdi, low priority and one-sided, has a snowplow of its own.
    EXPECT_TRUE(fleet.passages("Verdi", "Via", start + THREE_MIN - 1, 10).empty());
    EXPECT_EQ(fleet.passages("Verdi", "Via", start + THREE_MIN, 10).size(), 1u);
    EXPECT_TRUE(fleet.passages("dei Tigli", "Strada Vicinale", start + 10 * HOUR_MS, 10).empty());
    EXPECT_EQ(fleet.roundDurations("Z3"), (std::vector<TimeMs>{3 * SIX_MIN, THREE_MIN}));
    EXPECT_TRUE(fleet.roundDurations("Z99").empty());
}

TEST_F(FleetTest, TheSnowplowGoesRoundItsZone) {
    Fleet fleet(tracks, clock, withoutStops());
    const TimeMs start = at("2015-02-05 05:00:00");
    struct Case {
        TimeMs offset;
        const char* trunk;
    };
    // The zone's own snowplow drives its high priority round.
    const Case cases[] = {{0, "77"},
                          {SIX_MIN - 1, "77"},
                          {SIX_MIN, "78"},
                          {3 * SIX_MIN - 1, "78"},
                          {3 * SIX_MIN, "77"},  // the next round
                          {7 * SIX_MIN, "78"}};
    for (const Case& c : cases) {
        auto pos = fleet.position("Z3", start + c.offset);
        ASSERT_TRUE(pos) << c.offset;
        EXPECT_EQ(pos->trunk, c.trunk) << c.offset;
    }
    EXPECT_FALSE(fleet.position("Z99", start));
    // With a stop at the end of the round, it waits on its last track.
    Fleet stopping(tracks, clock, FleetSetup{});
    EXPECT_EQ(stopping.position("Z3", start + 3 * SIX_MIN)->trunk, "78");
}

// A zone of `count` tracks of one kilometre in a row, all of one frequency.
std::vector<RoadTrack> rowOfTracks(const char* frequency, int count) {
    std::vector<RoadTrack> out;
    for (int k = 0; k < count; ++k) {
        RoadTrack t = track("Lunga", "Via", std::to_string(k), frequency, "Z1");
        t.points = {{10.0 + k * 0.0127, 44.7}, {10.0 + (k + 1) * 0.0127, 44.7}};
        out.push_back(std::move(t));
    }
    return out;
}

TEST(FleetRoundTest, EachPriorityIsSharedOutBySnowplowsAsItsFrequencyAsks) {
    struct Case {
        const char* frequency;
        int tracks;        // of one kilometre each
        size_t snowplows;  // rounds the zone's tracks are shared out in
        TimeMs longest;    // no round takes longer
    };
    const Case cases[] = {
        {"1.5", 10, 1, HOUR_MS},
        {"1.5", 16, 1, 96 * MINUTE_MS},
        {"1.5", 17, 2, 70 * MINUTE_MS},
        {"1.5", 100, 6, 150 * MINUTE_MS},
        {"7", 90, 1, 270 * MINUTE_MS},
        {"7", 91, 2, 185 * MINUTE_MS},
        {"7", 400, 5, 7 * HOUR_MS},
        {"0", 40, 0, 0},
    };
    ManualClock clock(parseLocalTime("2015-02-05 05:00")->ms);
    for (const Case& c : cases) {
        Fleet fleet(rowOfTracks(c.frequency, c.tracks), clock, FleetSetup{});
        const auto rounds = fleet.roundDurations("Z1");
        EXPECT_EQ(rounds.size(), c.snowplows) << c.frequency << " x" << c.tracks;
        TimeMs total = 0;
        for (TimeMs r : rounds) {
            EXPECT_LE(r, c.longest) << c.frequency << " x" << c.tracks;
            total += r;
        }
        // Every track in one round, main roads on both sides.
        const TimeMs each = std::string(c.frequency) == "1.5" ? SIX_MIN : THREE_MIN;
        if (c.snowplows) EXPECT_EQ(total, c.tracks * each) << c.frequency;
    }
}

TEST(FleetRoundTest, ASmallZonesSnowplowStandsByUntilItsRoundIsDue) {
    // Rounds of 30 minutes of driving: a main road's snowplow waits to the
    // hour, a side street's to two hours and a half.
    struct Case {
        const char* frequency;
        int tracks;
        TimeMs every;
    };
    const Case cases[] = {{"1.5", 5, HOUR_MS}, {"7", 10, 150 * MINUTE_MS}};
    ManualClock clock(parseLocalTime("2015-02-05 05:00")->ms);
    for (const Case& c : cases) {
        FleetSetup setup;
        setup.roundPause = 0;
        Fleet fleet(rowOfTracks(c.frequency, c.tracks), clock, setup);
        auto passes = fleet.passages("Lunga", "Via", parseLocalTime("2015-02-05 22:00")->ms, 64);
        ASSERT_GE(passes.size(), 5u) << c.frequency;
        for (size_t k = 1; k < passes.size(); ++k)
            EXPECT_EQ(passes[k - 1].end - passes[k].end, c.every) << c.frequency << " " << k;
    }
}

TEST(FleetRoundTest, RoundsDifferByTheirStops) {
    // One round of an hour; each ends with a stop of up to 12% of it.
    ManualClock clock(parseLocalTime("2015-02-05 05:00")->ms);
    Fleet fleet(rowOfTracks("1.5", 10), clock, FleetSetup{});
    ASSERT_EQ(fleet.roundDurations("Z1"), std::vector<TimeMs>{HOUR_MS});
    auto passes = fleet.passages("Lunga", "Via", parseLocalTime("2015-02-05 22:00")->ms, 64);
    ASSERT_GE(passes.size(), 14u);
    std::set<TimeMs> intervals;
    for (size_t k = 1; k < passes.size(); ++k) {
        const TimeMs gap = passes[k - 1].end - passes[k].end;
        EXPECT_GE(gap, HOUR_MS) << k;
        EXPECT_LE(gap, HOUR_MS + 12 * HOUR_MS / 100) << k;
        intervals.insert(gap);
    }
    EXPECT_GE(intervals.size(), 6u);
}

TEST(FleetRoundTest, TheSnowplowTakesTheNearestTrackNext) {
    // Along a line of longitudes: A at 0..1, far C at 9..10, B at 2..1
    // (drawn backwards), D at 3..4. From A's end the nearest is B (by its
    // far end), then D, then C.
    auto at = [](std::string trunk, double from, double to) {
        RoadTrack t = track("Lunga", "Via", std::move(trunk), "7", "Z1");
        t.points = {{10.0 + from * 0.01, 44.7}, {10.0 + to * 0.01, 44.7}};
        return t;
    };
    ManualClock clock(parseLocalTime("2015-02-05 05:00")->ms);
    // The table lists C before B and D, so keeping table order would give A, C, B, D. From A's end
    // at 10.01, B's second point is at distance 0, D begins 0.02 away and C 0.08.
    Fleet fleet({at("A", 0, 1), at("C", 9, 10), at("B", 2, 1), at("D", 3, 4)}, clock, FleetSetup{});
    std::vector<std::string> order;
    // Samples the position at the start of each slot: 0, 3, 6 and 9 minutes.
    for (int k = 0; k < 4; ++k)
        order.push_back(fleet.position("Z1", clock.now() + k * THREE_MIN)->trunk);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "D", "C"}));
}

TEST_F(FleetTest, TheServiceFollowsItsSchedule) {
    Fleet fleet(tracks, clock, FleetSetup{});
    struct Case {
        const char* now;
        const char* start;
        const char* stop;  // "" while running
    };
    // Before 05:00 the report still tells of the day before, with its stop filled in. At 23:00
    // exactly the service already counts as stopped.
    const Case cases[] = {
        {"2015-02-05 04:59:59", "2015-02-04 05:00:00", "2015-02-04 23:00:00"},
        {"2015-02-05 05:00:00", "2015-02-05 05:00:00", ""},
        {"2015-02-05 22:59:59", "2015-02-05 05:00:00", ""},
        {"2015-02-05 23:00:00", "2015-02-05 05:00:00", "2015-02-05 23:00:00"},
        {"2015-03-01 12:00:00", "2015-03-01 05:00:00", ""},  // the day after 28 February
    };
    for (const Case& c : cases) {
        // The fleet is built once, before the loop, so it has to read the clock at each call for
        // these cases to differ.
        clock.set(at(c.now));
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(fleet.lastReportXml().c_str())) << c.now;
        pugi::xml_node root = doc.document_element();
        EXPECT_STREQ(root.attribute("start").value(), c.start) << c.now;
        EXPECT_STREQ(root.attribute("stop").value(), c.stop) << c.now;
        // One Event per snowplow at work, none once the service has stopped.
        const size_t events =
            std::distance(root.children("Event").begin(), root.children("Event").end());
        EXPECT_EQ(events, *c.stop ? 0u : 2u) << c.now;
        EXPECT_EQ(fleet.position("Z3", clock.now()).has_value(), !*c.stop) << c.now;
    }
}

TEST_F(FleetTest, TheServiceTurnsOnTheMillisecond) {
    Fleet fleet(tracks, clock, FleetSetup{});
    // The period is half open: the start instant belongs to the new service, and the stop instant
    // no longer has a snowplow at work.
    const TimeMs start = at("2015-02-05 05:00:00"), stop = at("2015-02-05 23:00:00");
    EXPECT_EQ(fleet.period(start - 1)->start, at("2015-02-04 05:00:00"));
    EXPECT_EQ(fleet.period(start)->start, start);
    EXPECT_FALSE(fleet.period(start)->stop);
    EXPECT_FALSE(fleet.period(stop - 1)->stop);
    EXPECT_EQ(fleet.period(stop)->stop, stop);
    EXPECT_TRUE(fleet.position("Z3", stop - 1));
    EXPECT_FALSE(fleet.position("Z3", stop));
}

TEST_F(FleetTest, NoPassagesAfterTheStop) {
    Fleet fleet(tracks, clock, withoutStops());
    // The last round that starts before 23:00 is cut at the stop.
    const TimeMs stop = at("2015-02-05 23:00:00");
    auto evening = fleet.passages("Emilia", "Via", stop - 1, 1);
    auto night = fleet.passages("Emilia", "Via", stop + 5 * HOUR_MS, 1);
    auto atStop = fleet.passages("Emilia", "Via", stop, 1);
    ASSERT_EQ(night.size(), 1u);
    EXPECT_EQ(night[0].end, atStop[0].end);
    EXPECT_LE(night[0].end, stop);
    EXPECT_GT(night[0].end, stop - SIX_MIN);
    EXPECT_LE(evening[0].end, night[0].end);
    // Before today's start the day before's passages are still told.
    auto early = fleet.passages("Emilia", "Via", at("2015-02-06 04:00:00"), 1);
    ASSERT_EQ(early.size(), 1u);
    EXPECT_EQ(early[0].end, night[0].end);
}

TEST_F(FleetTest, AStreetTellsItsPassesOfTheDay) {
    // Emilia's round takes six minutes, from 05:00 every day.
    Fleet fleet(tracks, clock, withoutStops());
    struct Case {
        const char* now;
        std::vector<std::string> ends;
    };
    const Case cases[] = {
        // Before today's first pass: yesterday's last one only.
        {"2015-02-05 05:05:59", {"2015-02-04 23:00:00.0"}},
        {"2015-02-05 05:06:00", {"2015-02-05 05:06:00.0"}},
        {"2015-02-05 05:30:00",
         {"2015-02-05 05:30:00.0", "2015-02-05 05:24:00.0", "2015-02-05 05:18:00.0",
          "2015-02-05 05:12:00.0", "2015-02-05 05:06:00.0"}},
    };
    for (const Case& c : cases) {
        clock.set(at(c.now));
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(fleet.searchByStreetXml("Emilia, Via").c_str()));
        std::vector<std::string> ends;
        for (auto e : doc.document_element().children("Event"))
            ends.push_back(e.attribute("serviceEnd").value());
        EXPECT_EQ(ends, c.ends) << c.now;
    }
}

TEST_F(FleetTest, TwoSnowplowsMinutesApartAreOnePass) {
    // Roma's two tracks in zones of their own, each at the end of its
    // zone's round: every 60 minutes in Z1, every 54 in Z2.
    std::vector<RoadTrack> split = {
        track("Piave", "Via", "1", "1.5", "Z1", 9000), track("Roma", "Via", "2", "1.5", "Z1"),
        track("Isonzo", "Via", "3", "1.5", "Z2", 8000), track("Roma", "Via", "4", "1.5", "Z2")};
    Fleet fleet(split, clock, startingAtFive());
    const TimeMs start = at("2015-02-05 05:00:00");
    auto minutes = [&](TimeMs now) {
        std::vector<TimeMs> out;
        for (const auto& p : fleet.passages("Roma", "Via", start + now * MINUTE_MS, 64))
            out.push_back((p.end - start) / MINUTE_MS);
        return out;
    };
    EXPECT_EQ(minutes(59), std::vector<TimeMs>{54});
    EXPECT_EQ(minutes(60), std::vector<TimeMs>{60});
    // 216 is 24 minutes from 240: two passes; 162 is 18 from 180: one.
    EXPECT_EQ(minutes(240), (std::vector<TimeMs>{240, 216, 180, 120, 60}));
}

TEST_F(FleetTest, AStormIsOneServicePeriod) {
    FleetSetup setup = withoutStops();
    const TimeMs began = at("2015-02-05 00:50:00");
    setup.stormStart = began;
    Fleet fleet(tracks, clock, setup);
    EXPECT_FALSE(fleet.period(began - 1));
    EXPECT_TRUE(fleet.passages("Emilia", "Via", began - 1, 10).empty());
    EXPECT_FALSE(fleet.position("Z4", began - 1));
    EXPECT_EQ(fleet.period(began)->start, began);
    EXPECT_FALSE(fleet.period(began + DAY_MS - 1)->stop);
    EXPECT_TRUE(fleet.position("Z4", began + DAY_MS - 1));
    EXPECT_EQ(fleet.period(began + DAY_MS)->stop, began + DAY_MS);
    EXPECT_FALSE(fleet.position("Z4", began + DAY_MS));
    // Nothing of the day before a storm: its first pass is its own.
    EXPECT_TRUE(fleet.passages("Emilia", "Via", began + SIX_MIN - 1, 10).empty());
    EXPECT_EQ(fleet.passages("Emilia", "Via", began + SIX_MIN, 10).size(), 1u);
    // Long after it, its last pass is still told.
    auto after = fleet.passages("Emilia", "Via", began + 3 * DAY_MS, 10);
    ASSERT_FALSE(after.empty());
    EXPECT_LE(after[0].end, began + DAY_MS);
    EXPECT_GT(after[0].end, began + DAY_MS - SIX_MIN);
}

TEST_F(FleetTest, FixedPositionsThatGiveWayMoveTheSnowplowSearchBySearch) {
    FleetSetup setup;
    setup.simulate = false;
    setup.positions = {{"Z3", "ROMA", "VIA", "77", 2}, {"Z4", "VERDI", "VIA", "90"},
                       {"Z3", "PO", "VIA", "78", 1}, {"Z3", "GARIBALDI", "CORSO", "79"}};
    Fleet fleet(tracks, clock, setup);
    std::vector<std::string> z3, z4;
    for (int i = 0; i < 5; ++i) {
        z3.push_back(fleet.position("Z3", 0)->trunk);
        z4.push_back(fleet.position("Z4", 0)->trunk);
    }
    EXPECT_EQ(z3, (std::vector<std::string>{"77", "77", "78", "79", "79"})) << "the last one stays";
    EXPECT_EQ(z4, (std::vector<std::string>(5, "90"))) << "a zone of its own count";
}

TEST_F(FleetTest, AFixedPassageAppearsFromTheSearchItNames) {
    FleetSetup setup;
    setup.simulate = false;
    setup.passages = {{"Roma", "Via", at("2015-02-05 10:30:00"), "2015-02-05 10:30:00.0"},
                      {"Roma", "Via", at("2015-02-05 11:05:00"), "2015-02-05 11:05:00.0", 3},
                      {"Po", "Via", at("2015-02-05 09:00:00"), "2015-02-05 09:00:00.0", 2}};
    Fleet fleet(tracks, clock, setup);
    auto ends = [&](const char* via) {
        pugi::xml_document doc;
        doc.load_string(fleet.searchByStreetXml(via).c_str());
        std::string out;
        for (auto e : doc.document_element().children("Event")) out += std::string(e.attribute("serviceEnd").value()) + ";";
        return out;
    };
    EXPECT_EQ(ends("Roma, Via"), "2015-02-05 10:30:00.0;");
    EXPECT_EQ(ends("Po, Via"), "") << "each street counts its own searches";
    EXPECT_EQ(ends("Roma, Via"), "2015-02-05 10:30:00.0;");
    EXPECT_EQ(ends("Roma, Via"), "2015-02-05 11:05:00.0;2015-02-05 10:30:00.0;") << "from the third on";
    EXPECT_EQ(ends("ROMA , Via"), "2015-02-05 11:05:00.0;2015-02-05 10:30:00.0;") << "and stays";
    EXPECT_EQ(ends("Po, Via"), "2015-02-05 09:00:00.0;");
}

TEST_F(FleetTest, FixedStateWinsAndNeedsNoSimulator) {
    FleetSetup setup;
    // With the simulation off, the answers come from the lists below and no rounds are computed
    // from the tracks.
    setup.simulate = false;
    setup.service = std::make_pair(std::string("2015-02-05 06:00:00"), std::string(""));
    // The passages are listed oldest first, so the order expected below has to come from sorting
    // on the time in milliseconds. The text beside it is what appears as serviceEnd.
    setup.passages = {{"Roma", "Via", at("2015-02-05 08:10:00"), "2015-02-05 08:10:00.0"},
                      {"Roma", "Via", at("2015-02-05 10:30:00"), "2015-02-05 10:30:00.0"},
                      {"Roma", "Via", at("2015-02-06 10:30:00"), "2015-02-06 10:30:00.0"}};
    setup.positions = {{"Z3", "ROMA", "VIA", "77"}};
    Fleet fleet(tracks, clock, setup);
    clock.set(at("2015-02-05 11:00:00"));

    pugi::xml_document street;
    ASSERT_TRUE(street.load_string(fleet.searchByStreetXml("Roma, Via").c_str()));
    std::vector<std::string> ends;
    for (auto e : street.document_element().children("Event"))
        ends.push_back(e.attribute("serviceEnd").value());
    // Latest first, one in the future too: a scenario says what it wants.
    EXPECT_EQ(ends, (std::vector<std::string>{"2015-02-06 10:30:00.0", "2015-02-05 10:30:00.0",
                                              "2015-02-05 08:10:00.0"}));

    pugi::xml_document zone;
    ASSERT_TRUE(zone.load_string(fleet.searchByZoneXml("Z3").c_str()));
    // The address keeps the capitals of the setup, not the spelling in the track table, and
    // idAddress carries the trunk code.
    EXPECT_STREQ(zone.document_element().child("Event").attribute("address").value(), "ROMA, VIA");
    EXPECT_STREQ(zone.document_element().child("Event").attribute("idAddress").value(), "77");

    pugi::xml_document empty;
    // Z4 has a track but no fixed position. The answer must still be a well-formed document with a
    // root element, just without an Event; the same goes for a street without passages.
    ASSERT_TRUE(empty.load_string(fleet.searchByZoneXml("Z4").c_str()));
    EXPECT_TRUE(empty.document_element());
    EXPECT_FALSE(empty.document_element().child("Event"));
    ASSERT_TRUE(empty.load_string(fleet.searchByStreetXml("Verdi, Via").c_str()));
    EXPECT_FALSE(empty.document_element().child("Event"));

    pugi::xml_document report;
    ASSERT_TRUE(report.load_string(fleet.lastReportXml().c_str()));
    // The start comes from the setup's service, not from the daily schedule, which would give
    // 05:00.
    EXPECT_STREQ(report.document_element().attribute("start").value(), "2015-02-05 06:00:00");
    EXPECT_STREQ(report.document_element().attribute("stop").value(), "");
    // One Event for the one fixed position, although the table has two zones.
    EXPECT_EQ(std::distance(report.document_element().children("Event").begin(),
                            report.document_element().children("Event").end()),
              1);
}

TEST_F(FleetTest, NamesFullOfQuotesComeBackEscaped) {
    FleetSetup setup;
    setup.simulate = false;
    setup.passages = {
        {"Dell'Orto \"<&>\"", "Via", at("2015-02-05 08:10:00"), "2015-02-05 08:10:00.0"}};
    Fleet fleet(tracks, clock, setup);
    pugi::xml_document doc;
    // The street name holds both kinds of quote, angle brackets and an ampersand. Unescaped, the
    // double quote would end the attribute early; parsing the answer and comparing the decoded
    // value proves the round trip.
    ASSERT_TRUE(doc.load_string(fleet.searchByStreetXml("Dell'Orto \"<&>\", Via").c_str()));
    EXPECT_STREQ(doc.document_element().child("Event").attribute("address").value(),
                 "Dell'Orto \"<&>\", Via");
}

TEST(ScheduleTest, Reads) {
    EXPECT_EQ(parseSchedule("05:00-23:00")->startOfDay, 5 * HOUR_MS);
    // 24:00 is valid as a stop and means the end of the day.
    EXPECT_EQ(parseSchedule("05:30-24:00")->stopOfDay, 24 * HOUR_MS);
    // Refused in turn: nothing at all, a missing stop, a stop before the start, a one-digit hour,
    // an hour past 24 and a minute of 60.
    for (const char* bad : {"", "05:00", "23:00-05:00", "5:00-23:00", "05:00-25:00", "05:60-23:00"})
        EXPECT_FALSE(parseSchedule(bad)) << bad;
}

}  // namespace
