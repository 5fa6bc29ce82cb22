// The demo's morning at any hour: the headless app against the real host
// started as `make demo` starts it (the sample network, `--storm 3`), each on
// a clock of its own. A tapped main road tells its last passage, made in the
// storm, and its next one, still to come; the footer says the service is at
// work; "Localizza" finds the zone's snowplow and keeps it in view with the
// street.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "E2EProcesses.h"

namespace {

using e2e::anyContains;
using e2e::App;
using e2e::Host;
using e2e::joined;
namespace fs = std::filesystem;

// Minutes on a plain count from "YYYY-MM-DDTHH:MM" or "DD/MM/YYYY ore HH:MM";
// the clocks below stay clear of a change of summer time, so local minutes
// subtract as they read.
long minutes(int y, int mo, int d, int h, int mi) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    return static_cast<long>(timegm(&t) / 60);
}

long clockMinutes(const std::string& iso) {
    return minutes(std::stoi(iso.substr(0, 4)), std::stoi(iso.substr(5, 2)), std::stoi(iso.substr(8, 2)),
                   std::stoi(iso.substr(11, 2)), std::stoi(iso.substr(14, 2)));
}

// The date the panel gives under a heading ("Ultimo passaggio: "), if any.
std::optional<long> dateUnder(const std::vector<std::string>& texts, const std::string& heading) {
    const std::regex date(heading + "\\n(\\d\\d)/(\\d\\d)/(\\d{4}) ore (\\d\\d):(\\d\\d)");
    for (const auto& t : texts) {
        std::smatch m;
        if (std::regex_search(t, m, date))
            return minutes(std::stoi(m[3]), std::stoi(m[2]), std::stoi(m[1]), std::stoi(m[4]), std::stoi(m[5]));
    }
    return std::nullopt;
}

TEST(StormDemoE2E, AMainRoadTellsItsLastAndNextPassageAtAnyHour) {
    if (!fs::exists(e2e::binDir() / "tormello") || !fs::exists(e2e::binDir() / "tormello-host"))
        GTEST_SKIP() << "the programs are not built";
    // Hours a day's service would not cover, and one it would.
    const char* const clocks[] = {
        "2027-01-01T03:50:00",  // the night after a day's service
        "2015-02-05T08:30:00",
        "2026-12-24T23:40:00",  // after the day's service stopped; next passes past midnight
        "2026-07-14T14:05:00",  // summer time
    };
    // Main roads (every 1.5 hours) of the sample network, in both provinces.
    const char* const mainRoads[] = {
        "440%7CRoma%7C%7C1.5%7CVia%7CZ2",
        "1%7Cdei%20Mille%7C%7C1.5%7CViale%7CZ3",
        "50264%7CEmilia%20Est%7C%7C1.5%7CVia%7CZ21",
    };
    const long storm = 3 * 60, frequency = 90;
    // The road table made once, for every clock's host; gone with the test.
    struct Folder {
        fs::path path = fs::temp_directory_path() / ("tormello-storm-e2e-" + std::to_string(getpid()));
        ~Folder() { fs::remove_all(path); }
    } folder;
    const fs::path& data = folder.path;
    for (const char* clock : clocks) {
        Host host(Host::Options{data, {"--storm", "3", "--clock", clock}});
        ASSERT_FALSE(host.url().empty()) << clock;
        const long now = clockMinutes(clock);
        for (const char* road : mainRoads) {
            SCOPED_TRACE(std::string(clock) + " " + road);
            App app(host.url(), clock);
            app.tapRoad(road);
            ASSERT_TRUE(app.run("tap \"Informazioni sul\"").value("ok", false)) << joined(app.texts());
            app.run("wait 1000");
            const auto panel = app.texts();
            EXPECT_TRUE(anyContains(panel, "Tormello in servizio")) << joined(panel);
            const auto last = dateUnder(panel, "Ultimo passaggio: ");
            const auto next = dateUnder(panel, "Prossimo passaggio: ");
            ASSERT_TRUE(last) << joined(panel);
            ASSERT_TRUE(next) << "no next passage: " << joined(panel);
            EXPECT_GE(*last, now - storm) << "a pass of this storm";
            EXPECT_LE(*last, now + 1);
            EXPECT_EQ(*next, *last + frequency);
            EXPECT_GE(*next, now) << "still to come";
            EXPECT_TRUE(anyContains(panel, "Localizza \n Tormello")) << joined(panel);

            // The zone's snowplow at work: its marker placed, then the
            // street and the marker kept in view together.
            app.run("statements");
            ASSERT_TRUE(app.run("tap \"Localizza\"").value("ok", false)) << joined(app.texts());
            app.run("wait 1500");
            const std::string sent = app.run("statements").value("statements", e2e::json::array()).dump();
            const auto placed = sent.find("markerTormello.setPosition");
            EXPECT_NE(placed, std::string::npos) << "no snowplow: " << joined(app.texts());
            EXPECT_NE(sent.find("keepShown", placed == std::string::npos ? 0 : placed), std::string::npos)
                << "the view not kept on street and snowplow: " << sent.substr(0, 600);
        }
    }
}

}  // namespace
